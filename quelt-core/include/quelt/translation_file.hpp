// The translation file: one Bible translation as a compact JSON object.
// A strict single-pass reader (it runs over ~29 MB of built-in text at start-up, so no DOM)
// and the writer that produces the exact member order the file format fixes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelt {

// One book of one translation: its name as the translation gives it and its chapters;
// chapter k is c[k-1], verse v of it is c[k-1][v-1]. An empty verse text is a verse the
// translation does not have at that position.
struct RawBook {
  std::string n;
  std::vector<std::vector<std::string>> c;
};

// One installed translation: always 66 books in English Bible order.
struct Translation {
  std::string id, name;
  std::vector<RawBook> books;
  std::string abbrev, edition, copyright;
};

// Reads a translation file. Gives none when the text is not JSON, the top level is not an
// object, "books" is missing, not an array or not exactly 66 entries, or a book entry lacks
// "n"/"c", repeats one of them or has a value of the wrong type. The id is lower-cased
// (the file's own, else default_id); the name is the file's own, else default_name.
std::optional<Translation> parse_translation(std::string_view text, std::string_view default_id,
                                             std::string_view default_name);

// Writes the file compact: id, name, books ({"n":…,"c":[[…]]}), abbrev, edition, copyright.
std::string write_translation(const Translation& t);

// Appends s as a JSON string literal (quotes included). Non-ASCII stays UTF-8; control
// characters are escaped. s must be valid UTF-8.
void append_json_string(std::string& out, std::string_view s);

}  // namespace quelt
