// Cost of one streaming-engine step against the age of the stream, in speech that never pauses
// for a second. The recognizer is scripted as the library behaves: its result holds every token
// of the stream so far (one every quarter second), so reading and rebuilding it costs more the
// older the stream. With the long-stream reset the stream stays under a bound and so does the
// step; without it (the long-stream limit set to infinity) the step keeps growing.
//
// Each benchmark runs `minutes` of ticks (100 ms each) and reports the mean time of the steps of
// the last simulated minute.
#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <mutex>

#include "base/json.hpp"
#include "listening/engines/nemotron.hpp"

namespace {

using listening::engines::nemotron::Engine;
using listening::engines::nemotron::Recognizer;
using listening::engines::nemotron::Stream;

class GrowingStream : public Stream {
 public:
  void accept(const std::vector<float>& s) override {
    fed_ += s.size();
    pending_ = !s.empty();
  }
  bool ready() override { return pending_; }
  void decode() override { pending_ = false; }
  std::optional<std::string> result_json() override {
    nlohmann::json j;
    auto& tokens = j["tokens"] = nlohmann::json::array();
    auto& times = j["timestamps"] = nlohmann::json::array();
    for (std::uint64_t i = 0; (i + 1) * 4000 <= fed_; ++i) {
      tokens.push_back("\xE2\x96\x81word");
      times.push_back(static_cast<float>(i) * 0.25f);
    }
    return j.dump();
  }

 private:
  std::uint64_t fed_ = 0;
  bool pending_ = false;
};

class GrowingRecognizer : public Recognizer {
 public:
  std::unique_ptr<Stream> new_stream() override { return std::make_unique<GrowingStream>(); }
};

void BM_StepAfterMinutesOfSpeech(benchmark::State& st) {
  const bool reset = st.range(0) != 0;
  const int minutes = static_cast<int>(st.range(1));
  double last_minute_s = 0;
  std::uint64_t longest_stream = 0;
  for (auto _ : st) {
    auto state = listening::ListenState::create();
    Engine engine(std::make_shared<GrowingRecognizer>(), 0,
                  reset ? Engine::kLongStream : std::numeric_limits<float>::infinity());
    const int ticks = minutes * 600;
    last_minute_s = 0;
    for (int t = 1; t <= ticks; ++t) {
      {
        std::lock_guard l(state.samples->m);
        auto& buf = state.samples->value;
        buf.insert(buf.end(), 1600, 0.01f);
        while (buf.size() > listening::kMaxSamples) buf.pop_front();
        state.sample_clock->fetch_add(1600);
      }
      const std::uint64_t clock = state.sample_clock->load();
      const auto t0 = std::chrono::steady_clock::now();
      auto r = engine.step(clock, clock > listening::kMaxSamples ? clock - listening::kMaxSamples : 0, state);
      const auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(r);
      if (t > ticks - 600) last_minute_s += std::chrono::duration<double>(t1 - t0).count();
      longest_stream = std::max(longest_stream, engine.fed() - engine.base());
    }
  }
  st.counters["us_per_step_last_min"] = last_minute_s / 600 * 1e6;
  st.counters["longest_stream_s"] = static_cast<double>(longest_stream) / 16000.0;
}
BENCHMARK(BM_StepAfterMinutesOfSpeech)
    ->ArgNames({"reset", "minutes"})
    ->ArgsProduct({{1, 0}, {1, 2, 5, 10}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
