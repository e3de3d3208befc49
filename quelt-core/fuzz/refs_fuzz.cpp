// Fuzzes the reference parser, the name correction, the lookups and the live lookup over the
// real built-in texts: no crash, and every reference inside the first translation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "check.hpp"

namespace {

const quelt::Engine* g_engine = nullptr;
std::vector<quelt::RawBook> g_books;  // the first translation, as the parser sees it

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static std::unique_ptr<quelt::Engine> e = quelt::Engine::load(std::nullopt);
  g_engine = e.get();
  auto t = quelt::Engine::parse_translation(quelt::builtin_texts()[0].text, "kjv", "King James Version");
  if (!t) std::abort();
  g_books = std::move(t->books);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const quelt::Engine& e = *g_engine;

  for (const auto& r : e.parse_refs(text)) fuzzcheck::check_ref(g_books, r);
  const std::string corrected = e.correct_book_names(text);
  for (const auto& r : e.parse_refs(corrected)) fuzzcheck::check_ref(g_books, r);
  fuzzcheck::check_hits(g_books, e.lookup(text));

  // The text as a stream of transcript pieces, one a line, a few seconds apart; the first
  // byte also sets a context, as a verse shown on screen would.
  quelt::LiveLookup live(&e);
  if (size > 0) live.set_context(data[0] % 70, data[0] % 30, 0);
  double now = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view piece = text.substr(start, nl - start);
    fuzzcheck::check_hits(g_books, live.lookup(piece, std::nullopt, (nl - start) % 2 == 0, now));
    now += static_cast<double>(piece.size() % 40);
    start = nl + 1;
  }
  return 0;
}
