// Decode latency against span length on the tiny generated Whisper-shaped model: what the speech
// library's feature extraction, padding and the decode loop cost around a model (not the cost
// of a real Whisper model's layers). Partials use the shrunk tail padding, finals the default.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "listening/engines/sherpa_whisper.hpp"
#include "listening/engines/stt_decoder.hpp"

namespace fs = std::filesystem;

namespace {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the benchmark functions take no state
std::unique_ptr<listening::engines::Decoder> g_decoder;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the benchmark functions take no state
std::shared_ptr<listening::engines::LoadedModel> g_model;

bool setup() {
  const fs::path dir = fs::temp_directory_path() / ("orvane-decode-bench-" + std::to_string(getpid()));
  const fs::path script = fs::path(__FILE__).parent_path().parent_path() / "tests" / "listening" / "engines" / "data" /
                          "make_tiny_whisper.py";
  std::string py = "/usr/bin/python3", s = script.string(), d = dir.string();
  char* argv[] = {py.data(), s.data(), d.data(), nullptr};
  pid_t pid;
  int status = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "could not generate the model\n");
    return false;
  }
  auto m = listening::engines::sherpa::load_whisper("tiny.en", dir);
  std::error_code ec;
  if (!m) {
    std::fprintf(stderr, "%s\n", m.error().c_str());
    return false;
  }
  g_model = *m;
  auto st = g_model->new_state();
  if (!st) return false;
  g_decoder = std::move(*st);
  fs::remove_all(dir, ec);  // the library has read the files
  return true;
}

void BM_Decode(benchmark::State& st, bool partial) {
  if (!g_decoder && !setup()) {
    st.SkipWithError("no model");
    return;
  }
  const std::size_t n = static_cast<std::size_t>(st.range(0)) * 1600;  // tenths of a second
  std::vector<float> samples(n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = 0.1f * std::sin(static_cast<float>(i) * 0.2f);
  for (auto _ : st) {
    auto r = listening::engines::run_whisper_checked(*g_decoder, samples, partial, true);
    if (!r) {
      st.SkipWithError(r.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->text);
  }
  st.counters["span_s"] = static_cast<double>(n) / 16000.0;
}

void BM_DecodePartial(benchmark::State& st) { BM_Decode(st, true); }
void BM_DecodeFinal(benchmark::State& st) { BM_Decode(st, false); }
BENCHMARK(BM_DecodePartial)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFinal)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Arg(150)->Arg(290)->Unit(benchmark::kMillisecond);

}  // namespace
