// The media area's figures: listing a library of 10,000 entries (read, check and path-fill the
// index, every file present), and the peak memory while one own background of 1 GiB is imported
// (the copy must stream: the peak stays near the program's own size, not the file's).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "media/backgrounds.hpp"
#include "media/store.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;

namespace {

// Peak resident memory in KiB since the last reset_peak() (Linux: VmHWM).
long peak_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}
long rss_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_ListMedia(benchmark::State& state) {
  testing_support::FakeApp app;
  Context ctx{app};
  const auto n = static_cast<std::size_t>(state.range(0));
  auto media = media::media_dir(app);
  fs::create_directories(*media / "song-audio");
  std::vector<media::MediaItem> items;
  for (std::size_t i = 0; i < n; ++i) {
    media::MediaItem m;
    m.id = media::new_id(*ctx.services.clock);
    m.folder = "song-audio";
    m.kind = "audio";
    m.title = "Song number " + std::to_string(i);
    m.file = m.id + ".mp3";
    m.channel = "A channel";
    m.added = 1700000000 + i;
    std::ofstream(*media / m.folder / m.file).close();
    items.push_back(std::move(m));
  }
  if (!media::save(*media, items)) state.SkipWithError("save failed");
  // 0: the command; 1: reading the index alone; 2: the path filling alone.
  const auto part = state.range(1);
  for (auto _ : state) {
    if (part == 1) {
      auto loaded = media::load(*media);
      if (loaded.items.size() != n) state.SkipWithError("load failed");
      benchmark::DoNotOptimize(loaded);
    } else if (part == 2) {
      auto filled = media::with_paths(*media, items);
      if (filled.size() != n) state.SkipWithError("path filling failed");
      benchmark::DoNotOptimize(filled);
    } else {
      auto r = media::list_media(ctx);
      if (!r || r->size() != n) state.SkipWithError("list failed");
      benchmark::DoNotOptimize(r);
    }
  }
  state.counters["entries"] = static_cast<double>(n);
  state.counters["index_KiB"] = static_cast<double>(fs::file_size(*media / "index.json")) / 1024;
}
BENCHMARK(BM_ListMedia)
    ->ArgNames({"entries", "part"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Unit(benchmark::kMillisecond);

void BM_ImportOneGibBackground(benchmark::State& state) {
  testing_support::FakeApp app;
  Context ctx{app};
  testing_support::TempDir src;
  const fs::path file = src.path() / "big.mp4";
  std::ofstream(file).close();
  fs::resize_file(file, media::backgrounds::kMaxOwn);
  long peak_over = 0, base = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(app.data / "backgrounds");
    base = rss_kib();
    reset_peak();
    state.ResumeTiming();
    auto r = media::backgrounds::import_user_backgrounds(ctx, {file.string()});
    if (!r || r->size() != 1) state.SkipWithError("import failed");
    peak_over = std::max(peak_over, peak_kib() - base);
  }
  // The measurement itself: 64 MiB touched after a reset must show as such.
  reset_peak();
  const long control_base = rss_kib();
  {
    std::vector<char> touched(64u << 20, 1);
    benchmark::DoNotOptimize(touched.data());
  }
  state.counters["control_64MiB_seen_MiB"] = static_cast<double>(peak_kib() - control_base) / 1024;
  state.counters["file_MiB"] = static_cast<double>(media::backgrounds::kMaxOwn >> 20);
  state.counters["rss_before_MiB"] = static_cast<double>(base) / 1024;
  state.counters["peak_over_MiB"] = static_cast<double>(peak_over) / 1024;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(media::backgrounds::kMaxOwn));
}
BENCHMARK(BM_ImportOneGibBackground)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
