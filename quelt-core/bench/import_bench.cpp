// Importing a whole Bible as OSIS and as Zefania XML (made from the built-in KJV at start):
// time per import and the peak heap the import takes, reported as counters.
#include <benchmark/benchmark.h>

// The replaced global operator new/delete below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <pugixml.hpp>

#include "quelt/books.hpp"
#include "quelt/builtin.hpp"
#include "quelt/import.hpp"

namespace {

// Heap accounting through the global allocation functions.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the allocation functions count here
std::atomic<std::int64_t> g_live{0}, g_peak{0};

// Counts a new block by its usable size, which can exceed the size asked for, and lifts g_peak
// when the live total passes it. The freeing functions subtract the same measure, so a block
// leaves the count exactly as it entered and no size needs storing beside it.
void note_alloc(void* p) {
  if (!p) return;
  // fetch_add returns the total before the addition, so the size is added once more: 1000 live
  // bytes and a block of 24 make now 1024.
  auto now = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
             static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has stored one at least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

// The XML reader allocates through its own hooks; count those too.
void* xml_alloc(std::size_t n) {
  void* p = std::malloc(n);
  note_alloc(p);
  return p;
}
void xml_free(void* p) {
  // The size has to be read before the free, while the block still exists.
  if (p) g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
// The initializer registers both hooks before main starts, so a document is not allocated by one
// pair of functions and released by another.
const bool g_hooks = (pugi::set_memory_management_functions(xml_alloc, xml_free), true);

// Enough for text between tags, where quotes may stand as they are; an attribute value would need
// them escaped too.
std::string escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else
      out.push_back(c);
  }
  return out;
}

// Parsed on the first call and kept, so both sample files come from the same verses. The first
// built-in text must parse, since the result is dereferenced at once.
const quelt::Translation& kjv() {
  static const auto t = [] {
    const auto& b = quelt::builtin_texts()[0];
    return *quelt::parse_translation(b.text, b.id, b.name);
  }();
  return t;
}

const std::string& osis_text() {
  static const auto s = [] {
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osis "
        "xmlns=\"http://www.bibletechnologies.net/2003/OSIS/namespace\"><osisText osisIDWork=\"kjv\">\n";
    const auto& t = kjv();
    for (std::size_t b = 0; b < 66; ++b) {
      std::string code(quelt::OSIS_BOOKS[b]);
      x += "<div type=\"book\" osisID=\"" + code + "\">\n";
      // Ids count from one while the indexes count from zero: b = 42, c = 2, v = 15 writes
      // John.3.16.
      for (std::size_t c = 0; c < t.books[b].c.size(); ++c) {
        x += "<chapter osisID=\"" + code + "." + std::to_string(c + 1) + "\">\n";
        for (std::size_t v = 0; v < t.books[b].c[c].size(); ++v)
          x += "<verse osisID=\"" + code + "." + std::to_string(c + 1) + "." + std::to_string(v + 1) + "\">" +
               escape(t.books[b].c[c][v]) + "</verse>\n";
        x += "</chapter>\n";
      }
      x += "</div>\n";
    }
    return x + "</osisText></osis>\n";
  }();
  return s;
}

const std::string& zefania_text() {
  static const auto s = [] {
    // The sample opens with a UTF-8 byte order mark, which the OSIS one does not have, so this
    // import must also cope with that.
    std::string x =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<XMLBIBLE biblename=\"King James Version\">\n";
    const auto& t = kjv();
    for (std::size_t b = 0; b < 66; ++b) {
      x += "<BIBLEBOOK bnumber=\"" + std::to_string(b + 1) + "\">\n";
      for (std::size_t c = 0; c < t.books[b].c.size(); ++c) {
        x += "<CHAPTER cnumber=\"" + std::to_string(c + 1) + "\">\n";
        for (std::size_t v = 0; v < t.books[b].c[c].size(); ++v)
          x += "<VERS vnumber=\"" + std::to_string(v + 1) + "\">" + escape(t.books[b].c[c][v]) + "</VERS>\n";
        x += "</CHAPTER>\n";
      }
      x += "</BIBLEBOOK>\n";
    }
    return x + "</XMLBIBLE>\n";
  }();
  return s;
}

void run(benchmark::State& state, const std::string& text) {
  std::int64_t peak = 0;
  for (auto _ : state) {
    // Whatever is already live, such as the sample text and the parsed KJV, is taken as the base,
    // so the peak shows only what the import adds.
    auto base = g_live.load();
    g_peak.store(base);
    // The result lives to the end of the pass, so the peak covers it together with the reader's
    // working memory, and it is gone before the next base is read.
    auto t = quelt::parse_translation_any(text, "bench");
    benchmark::DoNotOptimize(t);
    if (!t) state.SkipWithError("import failed");
    peak = std::max(peak, g_peak.load() - base);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["file_MB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}

// The argument is built before run starts its loop, so making the sample is not timed.
void BM_ImportOsis(benchmark::State& state) { run(state, osis_text()); }
void BM_ImportZefania(benchmark::State& state) { run(state, zefania_text()); }
BENCHMARK(BM_ImportOsis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportZefania)->Unit(benchmark::kMillisecond);

}  // namespace

// Must stand outside the namespace to replace the global one. The standard array and nothrow forms
// forward here by default, so they are counted too. Zero bytes become one because malloc(0) may
// return null, which would be taken for a failure.
void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p) g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
// The size passed in is ignored, because the count works with usable sizes.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

BENCHMARK_MAIN();
