// Cost of one segmenter tick: the level over the newest half second of the buffer, and the
// segmenter's step, over quiet, continuous speech and speech with pauses.
#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>

#include "listening/segmenter.hpp"

namespace {

float level_at(std::uint64_t p, int pattern) {
  switch (pattern) {
    case 0:
      return 0.001f;  // quiet
    case 1:
      return 0.05f + 0.01f * static_cast<float>((p / 1600) % 7);  // continuous speech (forced cuts)
    default:
      return ((p / 16000) % 4 == 3) ? 0.001f : 0.05f;  // 3 s of speech, 1 s of pause
  }
}

void BM_SegmenterStep(benchmark::State& st) {
  const int pattern = static_cast<int>(st.range(0));
  listening::segmenter::Segmenter s({}, 0.002f);
  std::uint64_t p = 0;
  for (auto _ : st) {
    p += 1600;
    benchmark::DoNotOptimize(s.step(p, level_at(p, pattern)));
  }
  st.SetLabel(pattern == 0 ? "quiet" : pattern == 1 ? "continuous speech" : "speech with pauses");
}
BENCHMARK(BM_SegmenterStep)->Arg(0)->Arg(1)->Arg(2);

// The level measurement of a tick: root mean square of the newest 8000 samples of a full buffer.
void BM_TickLevel(benchmark::State& st) {
  std::deque<float> buf(960000);
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = 0.1f * std::sin(static_cast<float>(i) * 0.01f);
  for (auto _ : st) {
    double sum = 0;
    for (auto it = buf.end() - 8000; it != buf.end(); ++it) sum += static_cast<double>(*it) * *it;
    benchmark::DoNotOptimize(static_cast<float>(std::sqrt(sum / 8000.0)));
  }
}
BENCHMARK(BM_TickLevel);

}  // namespace
