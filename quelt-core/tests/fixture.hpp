// A small stand-in for the built-in texts: the chapter and verse counts of the first built-in
// translation, each verse's text being its own reference ("John 3:16"). Keeps tests off the
// 4 MB texts while the parser sees the real book shapes.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "quelt/books.hpp"
#include "quelt/engine.hpp"

namespace fixture {

// The hits' labels in order ("John 3:16"), for comparing a result with a list.
inline std::vector<std::string> labels(const std::vector<quelt::VerseHit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.label);
  return out;
}

inline const std::vector<std::vector<unsigned>>& kjv_counts() {
  static const std::vector<std::vector<unsigned>> counts = [] {
    std::ifstream in(std::string(QUELT_TEST_DATA) + "/kjv_counts.txt");
    if (!in) throw std::runtime_error("missing tests/data/kjv_counts.txt");
    std::vector<std::vector<unsigned>> out;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::vector<unsigned> row;
      unsigned v;
      while (ls >> v) row.push_back(v);
      out.push_back(std::move(row));
    }
    return out;
  }();
  return counts;
}

// Verse texts are "<prefix><Book> c:v", e.g. "John 3:16".
inline quelt::Translation translation(std::string id, std::string name, const std::string& prefix = "") {
  quelt::Translation t;
  t.id = std::move(id);
  t.name = std::move(name);
  const auto& counts = kjv_counts();
  for (std::size_t b = 0; b < quelt::BOOK_COUNT; ++b) {
    quelt::RawBook book;
    book.n = std::string(quelt::BOOK_NAMES[b]);
    for (std::size_t c = 0; c < counts[b].size(); ++c) {
      std::vector<std::string> verses;
      verses.reserve(counts[b][c]);
      for (unsigned v = 1; v <= counts[b][c]; ++v)
        verses.push_back(prefix + book.n + " " + std::to_string(c + 1) + ":" + std::to_string(v));
      book.c.push_back(std::move(verses));
    }
    t.books.push_back(std::move(book));
  }
  return t;
}

inline std::unique_ptr<quelt::Engine> engine() {
  std::vector<quelt::Translation> ts;
  ts.push_back(translation("kjv", "King James Version"));
  return quelt::Engine::from_translations(std::move(ts));
}

// One shared engine per test program: building it is the slow part of a test.
inline const quelt::Engine& shared() {
  static const std::unique_ptr<quelt::Engine> e = engine();
  return *e;
}

}  // namespace fixture
