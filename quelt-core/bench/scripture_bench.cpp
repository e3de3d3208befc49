// Speed and memory of the scripture engine: building it from the built-in texts, the
// reference parser over sermon text with few references, one transcript piece of 20 and 60
// words (parse, full lookup, live lookup).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quelt/engine.hpp"
#include "quelt/live.hpp"

namespace {

namespace fs = std::filesystem;

fs::path data_dir() {
  if (const char* d = std::getenv("QUELT_BENCH_DATA")) return d;
  return fs::path(__FILE__).parent_path() / "data";
}

const std::string& sermons() {
  static const std::string text = [] {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(data_dir()))
      if (e.path().extension() == ".txt") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      if (!all.empty()) all += "\n";
      all += ss.str();
    }
    if (all.empty()) throw std::runtime_error("no sermon texts in " + data_dir().string());
    return all;
  }();
  return text;
}

// The sermons cut into pieces of `words` words, as a speech engine would deliver them.
std::vector<std::string> pieces(std::size_t words) {
  std::istringstream in(sermons());
  std::vector<std::string> out;
  std::string w, cur;
  std::size_t n = 0;
  while (in >> w) {
    if (n) cur += ' ';
    cur += w;
    if (++n == words) {
      out.push_back(cur);
      cur.clear();
      n = 0;
    }
  }
  return out;
}

const quelt::Engine& shared_engine() {
  static const std::unique_ptr<quelt::Engine> e = quelt::Engine::load(std::nullopt);
  return *e;
}

std::size_t heap_in_use() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

long max_rss_kb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

std::size_t texts_size() {
  std::size_t n = 0;
  for (const auto& t : quelt::builtin_texts()) n += t.text.size();
  return n;
}

// Registered first so the peak-memory figure is not hidden by what later runs allocate.
void BM_EngineLoad(benchmark::State& state) {
  const long rss_before = max_rss_kb();
  std::size_t heap = 0;
  for (auto _ : state) {
    const std::size_t before = heap_in_use();
    auto e = quelt::Engine::load(std::nullopt);
    heap = heap_in_use() - before;
    benchmark::DoNotOptimize(e.get());
    state.PauseTiming();  // dropping an engine is not part of building one
    e.reset();
    state.ResumeTiming();
  }
  const double texts = static_cast<double>(texts_size());
  state.counters["texts_MB"] = texts / 1e6;
  state.counters["heap_MB"] = static_cast<double>(heap) / 1e6;
  state.counters["heap_per_text_byte"] = static_cast<double>(heap) / texts;
  state.counters["peak_rss_delta_MB"] = static_cast<double>(max_rss_kb() - rss_before) / 1e3;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texts_size()));
}
BENCHMARK(BM_EngineLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ParseRefsSermons(benchmark::State& state) {
  const quelt::Engine& e = shared_engine();
  const std::string& text = sermons();
  std::size_t refs = 0;
  for (auto _ : state) {
    auto r = e.parse_refs(text);
    refs = r.size();
    benchmark::DoNotOptimize(r.data());
  }
  state.counters["refs"] = static_cast<double>(refs);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseRefsSermons)->Unit(benchmark::kMicrosecond);

// Per piece: parse_refs (arg 0), Engine::lookup with its name correction (arg 1).
void BM_Piece(benchmark::State& state) {
  const quelt::Engine& e = shared_engine();
  const auto ps = pieces(static_cast<std::size_t>(state.range(0)));
  const bool full = state.range(1) == 1;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& p = ps[i++ % ps.size()];
    if (full) {
      auto h = e.lookup(p);
      benchmark::DoNotOptimize(h.data());
    } else {
      auto r = e.parse_refs(p);
      benchmark::DoNotOptimize(r.data());
    }
  }
  state.SetLabel(full ? "lookup" : "parse_refs");
}
BENCHMARK(BM_Piece)
    ->ArgNames({"words", "lookup"})
    ->Args({20, 0})
    ->Args({60, 0})
    ->Args({20, 1})
    ->Args({60, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_LivePiece(benchmark::State& state) {
  const quelt::Engine& e = shared_engine();
  const auto ps = pieces(static_cast<std::size_t>(state.range(0)));
  quelt::LiveLookup live(&e);
  std::size_t i = 0;
  double now = 1000;
  for (auto _ : state) {
    auto h = live.lookup(ps[i++ % ps.size()], std::nullopt, true, now);
    now += 3;
    benchmark::DoNotOptimize(h.data());
  }
}
BENCHMARK(BM_LivePiece)->ArgName("words")->Arg(20)->Arg(60)->Unit(benchmark::kMicrosecond);

// A long paste without any reference but full of near-miss book names: the worst case of the
// name correction, which should grow with the length of the text, not its square.
void BM_LookupLongPasteNoReference(benchmark::State& state) {
  const quelt::Engine& e = shared_engine();
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0)))
    text += "grace upon grace and jhon said nothing of mercy ";
  for (auto _ : state) {
    auto h = e.lookup(text);
    benchmark::DoNotOptimize(h.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LookupLongPasteNoReference)
    ->ArgName("bytes")
    ->Arg(32 << 10)
    ->Arg(256 << 10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
