// Finished recordings with the real ffmpeg: compression time per hour of audio, reopening a
// one-hour "audio.m4a" (time and peak memory, of this process and of the converter, beside a
// reopening that reads the whole decoded file into memory as the first design did), and how long
// a start that continues a folder waits right after that folder's stop (its compression, then
// its reopening). Audio: a tone with noise, so the coder has real work.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/fileio.hpp"
#include "base/paths.hpp"
#include "listening/pcm.hpp"
#include "recording/compress.hpp"
#include "recording/session.hpp"

namespace fs = std::filesystem;
using recording::session::Converter;

namespace {

const fs::path& root() {
  static const fs::path r = [] {
    auto p = fs::temp_directory_path() / "orvane-recording-bench" / "sessions";
    fs::remove_all(p.parent_path());
    fs::create_directories(p);
    return p;
  }();
  return r;
}

Converter ffmpeg() {
  auto p = base::paths::find_ffmpeg(std::nullopt);
  if (!p) {
    std::fprintf(stderr, "ffmpeg is not installed\n");
    std::abort();
  }
  return Converter{app::system_processes(), *p};
}

// Writes "audio.wav" of `seconds` of audio in our layout, a block at a time.
void write_wav(const fs::path& dir, double seconds) {
  fs::create_directories(dir);
  const auto n = static_cast<std::uint32_t>(seconds * 16000);
  const int fd = ::open((dir / "audio.wav").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !recording::session::write_header(fd, n)) std::abort();
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.f, 0.05f);
  std::vector<std::int16_t> block(16000);
  for (std::uint32_t done = 0; done < n;) {
    const std::uint32_t k = std::min<std::uint32_t>(16000, n - done);
    for (std::uint32_t i = 0; i < k; ++i) {
      const double t = static_cast<double>(done + i) / 16000;
      const float v = 0.2f * static_cast<float>(std::sin(2 * M_PI * 220 * t) * std::sin(2 * M_PI * 3 * t)) + noise(rng);
      block[i] = listening::to_pcm16(v);
    }
    if (!base::fileio::pwrite_all(fd, block.data(), 2 * k, 44 + 2ll * done)) std::abort();
    done += k;
  }
  ::close(fd);
  std::ofstream(dir / "session.json") << "{\"audio_s\":" << static_cast<double>(n) / 16000 << "}";
}

void BM_CompressOneHour(benchmark::State& state) {
  const fs::path dir = root() / "compress";
  const Converter conv = ffmpeg();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    write_wav(dir, 3600);
    state.ResumeTiming();
    if (!recording::session::compress(dir, conv)) state.SkipWithError("compression failed");
  }
  state.counters["s_per_audio_hour"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["m4a_MB"] = static_cast<double>(fs::file_size(dir / "audio.m4a")) / 1e6;
}

// The first design's reopening: the converter's whole output read into memory and written again.
bool reopen_whole(const fs::path& dir, const Converter& c) {
  const fs::path out = dir / "audio.decoded.wav";
  auto child = c.processes->start({c.program.string(), "-nostdin", "-loglevel", "error", "-y", "-i",
                                   (dir / "audio.m4a").string(), "-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le", "-f",
                                   "wav", out.string()});
  if (!child) return false;
  auto st = (*child)->wait_for(std::chrono::minutes(10));
  if (!st || !st->success()) return false;
  auto whole = base::fileio::read_file(out);
  if (!whole || whole->size() < 44) return false;
  const std::size_t d = whole->find("data") + 8;
  std::string rebuilt(44, '\0');
  auto h = recording::session::wav_header(static_cast<std::uint32_t>((whole->size() - d) / 2));
  std::memcpy(rebuilt.data(), h.data(), 44);
  rebuilt.append(*whole, d);
  return base::fileio::write_file(dir / "audio.wav", rebuilt).ok();
}

// Runs `work` in a child process and reports its wall time and the peak resident memory of the
// child itself and of the converter it ran.
void measure_reopen(benchmark::State& state, bool streaming) {
  const fs::path source = root() / "compress" / "audio.m4a";
  if (!fs::exists(source)) {
    state.SkipWithError("run BM_CompressOneHour first");
    return;
  }
  const Converter conv = ffmpeg();
  const fs::path dir = root() / (streaming ? "reopen" : "reopen_whole");
  double self_mb = 0, converter_mb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(source, dir / "audio.m4a");
    std::ofstream(dir / "session.json") << "{\"audio_s\":3600.0}";
    state.ResumeTiming();
    int pipefd[2];
    if (::pipe(pipefd) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
      rusage before{};
      ::getrusage(RUSAGE_SELF, &before);
      bool ok = streaming ? recording::session::reopen(dir, conv).ok() : reopen_whole(dir, conv);
      rusage self{}, kids{};
      ::getrusage(RUSAGE_SELF, &self);
      ::getrusage(RUSAGE_CHILDREN, &kids);
      long out[3] = {ok ? 1 : 0, self.ru_maxrss, kids.ru_maxrss};
      (void)!::write(pipefd[1], out, sizeof out);
      ::_exit(0);
    }
    ::close(pipefd[1]);
    long got[3] = {0, 0, 0};
    (void)!::read(pipefd[0], got, sizeof got);
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!got[0]) state.SkipWithError("reopening failed");
    self_mb = static_cast<double>(got[1]) / 1024;
    converter_mb = static_cast<double>(got[2]) / 1024;
  }
  state.counters["peak_self_MB"] = self_mb;
  state.counters["peak_ffmpeg_MB"] = converter_mb;
}

void BM_ReopenOneHour(benchmark::State& state) { measure_reopen(state, true); }
void BM_ReopenOneHour_WholeFileInMemory(benchmark::State& state) { measure_reopen(state, false); }

// Stop, then at once a start that continues the same folder: it waits for the folder's
// compression and then reopens the compressed audio.
void BM_ContinueRightAfterStop(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  const Converter conv = ffmpeg();
  const fs::path dir = root() / ("continue" + std::to_string(state.range(0)));
  for (auto _ : state) {
    fs::remove_all(dir);
    write_wav(dir, seconds);
    auto first = recording::session::start(root(), "x", 0, dir.string(), {}, {}, conv);
    if (!first) {
      state.SkipWithError(first.error().c_str());
      break;
    }
    (void)recording::session::stop(std::nullopt);
    const auto began = std::chrono::steady_clock::now();
    auto again = recording::session::start(root(), "x", 0, dir.string(), {}, {}, conv);
    const auto waited = std::chrono::steady_clock::now() - began;
    if (!again) {
      state.SkipWithError(again.error().c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(waited).count());
    // Closed (and compressed again) before the next round.
    (void)recording::session::stop(std::nullopt);
    std::lock_guard l(recording::session::compression_lock());
  }
}

}  // namespace

BENCHMARK(BM_CompressOneHour)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ReopenOneHour)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ReopenOneHour_WholeFileInMemory)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ContinueRightAfterStop)->Arg(600)->Arg(3600)->Iterations(2)->Unit(benchmark::kSecond)->UseManualTime();
