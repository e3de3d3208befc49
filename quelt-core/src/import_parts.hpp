// What the import readers (JSON bibles in import_json.cpp, XML bibles in import_xml.cpp, the
// dispatch and the names in import.cpp) share: text helpers, the bound on numbers, and the
// translation they build.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// A JSON bible in one of the common layouts (a nested map of books, verse rows, book rows); none
// when `text` is not JSON or fills fewer than 27 books.
std::optional<Translation> read_json_bible(std::string_view text, std::string id, std::string name);

}  // namespace quelt::import_parts
