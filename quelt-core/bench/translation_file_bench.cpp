// Reading the built-in translation files (all of them are parsed at start-up) and writing one.
#include <benchmark/benchmark.h>

#include "quelt/builtin.hpp"
#include "quelt/translation_file.hpp"

namespace {

// Each translation is dropped before the next is read, so the time includes freeing it.
void BM_ReadAllBuiltin(benchmark::State& state) {
  std::size_t bytes = 0;
  // Summed once outside the loop; the rate is this total times the number of passes.
  for (const auto& b : quelt::builtin_texts()) bytes += b.text.size();
  for (auto _ : state) {
    for (const auto& b : quelt::builtin_texts()) {
      auto t = quelt::parse_translation(b.text, b.id, b.name);
      benchmark::DoNotOptimize(t);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadAllBuiltin)->Unit(benchmark::kMillisecond);

// Index 0 is the KJV because the built-in texts keep their load order.
void BM_ReadKjv(benchmark::State& state) {
  const auto& b = quelt::builtin_texts()[0];
  for (auto _ : state) {
    auto t = quelt::parse_translation(b.text, b.id, b.name);
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.text.size()));
}
BENCHMARK(BM_ReadKjv)->Unit(benchmark::kMillisecond);

// Parsing happens before the loop, so only writing is timed. The rate is measured against the
// embedded text, whose length may differ from that of the written one.
void BM_WriteKjv(benchmark::State& state) {
  const auto& b = quelt::builtin_texts()[0];
  auto t = *quelt::parse_translation(b.text, b.id, b.name);
  for (auto _ : state) {
    auto s = quelt::write_translation(t);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.text.size()));
}
BENCHMARK(BM_WriteKjv)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
