// Reading Bible files made elsewhere into a Translation: the program's own translation file,
// JSON laid out by book/chapter/verse, Zefania, OpenSong and OSIS XML.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quelt/translation_file.hpp"

namespace quelt {

// Recognises the format and reads it; none when the file cannot be read. default_name is the
// picked file's name without its last extension ("imported" when there is none).
std::optional<Translation> parse_translation_any(std::string_view content, std::string_view default_name);

// What parse_translation_any reads, and whether its id is the file's own: the "id" member of
// a translation file in the program's format, where it differs from the id the name gives.
// Every other id is made from a name (the file's or the picked file's).
struct ReadImport {
  Translation translation;
  bool id_stated = false;
};
std::optional<ReadImport> read_import(std::string_view content, std::string_view default_name);

// The XML readers alone (Zefania, OpenSong, OSIS by the root element); name is the display
// name used when the file gives none. Verses are placed by their numbers (gaps stay empty);
// chapter and verse numbers above 200 are skipped; OSIS verses may enclose their text or be
// sID/eID milestones.
std::optional<Translation> parse_translation_xml(std::string_view content, std::string_view name);

// Display name of a JSON import from its default name ("kjv_bible-2020" -> "kjv 2020").
std::string clean_translation_name(std::string_view default_name);

// Id of a JSON import from its display name: lower-cased ASCII letters and digits, at most
// 24, "imported" when none, and "-imported" appended to a built-in id.
std::string translation_id(std::string_view display_name);

// Book index of a full English book name in the forms JSON files use ("1 Samuel",
// "I Samuel", "First Samuel", "Song of Songs", "Psalm"); abbreviations give none.
std::optional<std::size_t> book_index_from_name(std::string_view name);

// Key of a book name for the alias map: lower-cased, ASCII letters and digits only.
std::string normalize_book_name(std::string_view name);

// Book index of any alias of the alias table ("Gen", "1 Sam", "Rev"), in any case/spacing.
std::optional<std::size_t> book_index_by_name(std::string_view name);

}  // namespace quelt
