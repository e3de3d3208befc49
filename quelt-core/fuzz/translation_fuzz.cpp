// Fuzzes the translation readers (the program's own file and the import formats). A text that
// reads must hold 66 books, write back to a file that reads the same, and serve as the first
// translation of an engine without any reference falling outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "check.hpp"
#include "quelt/import.hpp"

namespace {

void exercise(quelt::Translation t) {
  if (t.books.size() != 66) std::abort();
  const std::string written = quelt::write_translation(t);
  auto back = quelt::parse_translation(written, "x", "x");
  if (!back || back->id != t.id || back->name != t.name) std::abort();
  for (std::size_t b = 0; b < 66; ++b)
    if (back->books[b].n != t.books[b].n || back->books[b].c != t.books[b].c) std::abort();

  const std::vector<quelt::RawBook> books = t.books;
  std::vector<quelt::Translation> list;
  list.push_back(std::move(t));
  auto e = quelt::Engine::from_translations(std::move(list));
  static constexpr std::string_view texts[] = {
      "john 3 16",  "psalm 119 176 to 180", "jude 3",   "genesis 1",       "the third chapter of john",
      "jude 1 3 5", "revelation 22 21",     "john 316", "obadiah verse 4", "the book of ruth chapter 2",
  };
  quelt::LiveLookup live(e.get());
  live.set_context(42, 3, 0);
  for (std::string_view s : texts) {
    for (const auto& r : e->parse_refs(s)) fuzzcheck::check_ref(books, r);
    fuzzcheck::check_hits(books, e->lookup(s));
    fuzzcheck::check_hits(books, live.lookup(s, std::nullopt, true, 0));
  }
  fuzzcheck::check_hits(books, live.lookup("verse 2 to 9 chapter 1 verse 1", std::nullopt, false, 0));
  for (std::size_t b = 0; b < 66; ++b) fuzzcheck::check_hits(books, e->verse_range(std::nullopt, b, 1, 1, 1000));
  if (e->structure().size() != 66) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto t = quelt::parse_translation(text, "Fuzz", "Fuzz")) exercise(std::move(*t));
  if (auto t = quelt::parse_translation_any(text, "fuzz")) exercise(std::move(*t));
  return 0;
}
