// Invariants the fuzz targets hold the engine to: every reference and hit it hands out lies
// inside the books, chapters and verses of the translation it was checked against.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quelt/engine.hpp"
#include "quelt/live.hpp"

namespace fuzzcheck {

[[noreturn]] inline void fail(const char* what, const quelt::BibleRef& r) {
  std::fprintf(stderr, "invariant broken: %s (book %u chapter %u verse %d end %d)\n", what, r.book, r.chapter,
               r.verse ? static_cast<int>(*r.verse) : -1, r.end_verse ? static_cast<int>(*r.end_verse) : -1);
  std::abort();
}

// A reference inside `books`; verse and end optional as the record allows.
inline void check_ref(const std::vector<quelt::RawBook>& books, const quelt::BibleRef& r, bool end_may_exceed = false) {
  if (r.book >= books.size()) fail("book out of range", r);
  const auto& chapters = books[r.book].c;
  if (r.chapter < 1 || r.chapter > chapters.size()) fail("chapter out of range", r);
  const std::size_t verses = chapters[r.chapter - 1].size();
  if (r.verse) {
    if (*r.verse < 1 || *r.verse > verses) fail("verse out of range", r);
    if (r.end_verse && (*r.end_verse <= *r.verse || (!end_may_exceed && *r.end_verse > verses)))
      fail("end out of range", r);
  } else if (r.end_verse) {
    fail("end without verse", r);
  }
}

inline void check_hits(const std::vector<quelt::RawBook>& books, const std::vector<quelt::VerseHit>& hits) {
  for (const auto& h : hits) {
    if (h.label.empty()) std::abort();
    if (h.reference) check_ref(books, *h.reference);
  }
}

}  // namespace fuzzcheck
