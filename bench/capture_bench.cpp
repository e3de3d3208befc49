// Capture cost per second of audio: the block handler (format conversion, downmix, 16 kHz
// resampling, level, shared buffer) as the audio system's callback thread runs it, for common
// device formats, alone and with a recording open. "rtf" is CPU seconds per second of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "listening/audio.hpp"
#include "listening/resampler.hpp"
#include "recording/session.hpp"

namespace {

// Samples are interleaved frame by frame in the machine's own byte order, so 512 stereo F32 frames
// give 512 * 2 * 4 = 4096 bytes.
std::vector<unsigned char> block_bytes(listening::StreamConfig c, std::size_t frames) {
  std::vector<unsigned char> out;
  for (std::size_t f = 0; f < frames; ++f)
    for (std::uint16_t ch = 0; ch < c.channels; ++ch) {
      // The channel index shifts the phase by one radian per channel, so a stereo downmix gets two
      // different signals.
      const float v = 0.3f * std::sin(0.01f * static_cast<float>(f) + ch);
      if (c.format == listening::SampleFormat::F32) {
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
      } else {
        // Every format other than F32 is written as 16-bit integers; the peak of 0.3 * 32767,
        // about 9830, stays well inside the range.
        auto s = static_cast<std::int16_t>(v * 32767);
        unsigned char b[2];
        std::memcpy(b, &s, 2);
        out.insert(out.end(), b, b + 2);
      }
    }
  return out;
}

// The state, the handler and the input bytes are built once before the timed loop, so their setup
// is not measured and one handler takes the same block on every iteration.
void run_handler(benchmark::State& state, listening::StreamConfig c, std::size_t frames) {
  auto ls = listening::ListenState::create();
  listening::BlockHandler h(ls, c, std::make_shared<std::atomic<bool>>(false));
  const auto bytes = block_bytes(c, frames);
  for (auto _ : state) h.on_raw(bytes.data(), bytes.size());
  const double audio_s = static_cast<double>(state.iterations()) * static_cast<double>(frames) / c.rate;
  // The rate divides audio seconds by CPU seconds and the inversion turns that over. For 1000
  // blocks of 512 frames at 48 kHz, audio_s is 10.67; if they took 0.1 s of CPU, rtf is about
  // 0.0094 and x_realtime about 107.
  state.counters["rtf"] = benchmark::Counter(audio_s, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["x_realtime"] = benchmark::Counter(audio_s, benchmark::Counter::kIsRate);
}

void BM_Handler_48k_stereo_f32_512(benchmark::State& s) {
  run_handler(s, {2, 48000, listening::SampleFormat::F32}, 512);
}
void BM_Handler_44k1_stereo_s16_441(benchmark::State& s) {
  run_handler(s, {2, 44100, listening::SampleFormat::S16}, 441);
}
void BM_Handler_48k_mono_s16_960(benchmark::State& s) { run_handler(s, {1, 48000, listening::SampleFormat::S16}, 960); }
void BM_Handler_16k_mono_f32_320(benchmark::State& s) { run_handler(s, {1, 16000, listening::SampleFormat::F32}, 320); }

void BM_Handler_48k_stereo_f32_512_recording(benchmark::State& s) {
  auto root = std::filesystem::temp_directory_path() / "orvane-capture-bench";
  std::filesystem::create_directories(root);
  app::recording_feed::install(&recording::session::subscriber());
  auto dir = recording::session::start(root, "bench", 0, std::nullopt);
  // Runs between start and stop, so the loop is timed while the session is open; the folder is
  // removed only after the stop.
  run_handler(s, {2, 48000, listening::SampleFormat::F32}, 512);
  (void)recording::session::stop(std::nullopt);
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing out of the benchmark.
  std::filesystem::remove_all(root, ec);
}

void BM_Resampler_48k_to_16k(benchmark::State& state) {
  listening::Resampler r(48000);
  std::vector<float> in(512), out;
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.01f * static_cast<float>(i));
  for (auto _ : state) {
    // Clearing keeps the vector's capacity, so later iterations can reuse the memory.
    out.clear();
    r.process(in, out);
    benchmark::DoNotOptimize(out.data());
  }
  const double audio_s = static_cast<double>(state.iterations()) * 512.0 / 48000.0;
  state.counters["rtf"] = benchmark::Counter(audio_s, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Handler_48k_stereo_f32_512);
BENCHMARK(BM_Handler_44k1_stereo_s16_441);
BENCHMARK(BM_Handler_48k_mono_s16_960);
BENCHMARK(BM_Handler_16k_mono_f32_320);
// This case installs a feed subscriber and does not remove it itself; registered here, it runs
// after the plain handler cases in the default order.
BENCHMARK(BM_Handler_48k_stereo_f32_512_recording);
BENCHMARK(BM_Resampler_48k_to_16k);
