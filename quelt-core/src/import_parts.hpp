// What the import readers (JSON bibles in import_json.cpp, XML bibles in import_xml.cpp, the
// dispatch and the names in import.cpp) share: text helpers, the bound on numbers, and the
// translation they build.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quelt/import.hpp"

namespace quelt::import_parts {

using Chapters = std::vector<std::vector<std::string>>;

// Chapter and verse numbers above this are skipped in every format: no book has more than
// 150 chapters or 176 verses, and the bound keeps a hostile file from making huge lists.
inline constexpr std::uint64_t MAX_NUMBER = 200;

// The ASCII letters and digits of `s`, in order.
std::string ascii_alnum_only(std::string_view s);
// Removes Unicode whitespace at both ends.
std::string_view trim(std::string_view s);
// Splits at runs of Unicode whitespace and joins the pieces with one space.
std::string squash(std::string_view s);
// An optional "+" and one or more ASCII digits, the value fitting 64 bits.
std::optional<std::uint64_t> parse_digits(std::string_view s);
// The translation of the 66 books, named by the engine's book table.
Translation make_translation(std::string id, std::string name, std::array<Chapters, 66>&& books);

// Stores `text` as verse n (1-based) of `verses`, growing the list with empty verses. A verse
// that already holds text keeps it and gets the new text after one space, so a number the file
// gives twice loses neither; true when that happened. An empty text stores nothing.
bool place_verse(std::vector<std::string>& verses, std::uint64_t n, std::string text);

// What the readers tell the operator about: books left out, verse numbers given twice.
class Notes {
 public:
  // A book left out: its name or number as the file gives it (cut to a readable length) and why
  // ("numbered 89", "unknown name"). Each label is kept once.
  void skipped_book(std::string_view name, std::string_view why);
  void repeated(std::size_t book, std::uint64_t chapter, std::uint64_t verse);
  ImportReport take() &&;

 private:
  std::unordered_set<std::string> seen_;
  ImportReport report_;
  std::map<std::pair<std::size_t, std::uint64_t>, std::set<std::uint64_t>> repeats_;
};

// A JSON bible in one of the common layouts (a nested map of books, verse rows, book rows); none
// when `text` is not JSON or fills fewer than 27 books.
std::optional<Translation> read_json_bible(std::string_view text, std::string id, std::string name, Notes& notes);

// The XML readers with their notes (parse_translation_xml without them).
std::optional<Translation> read_xml_bible(std::string_view content, std::string_view name, Notes& notes);

}  // namespace quelt::import_parts
