// Reading Bible files made elsewhere into a Translation: the program's own translation file,
// JSON laid out by book/chapter/verse, Zefania, OpenSong and OSIS XML.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/translation_file.hpp"

namespace quelt {

// Recognises the format and reads it; none when the file cannot be read. default_name is the
// picked file's name without its last extension ("imported" when there is none).
std::optional<Translation> parse_translation_any(std::string_view content, std::string_view default_name);

// The longest id a made id may have (ids become file names, and the shell accepts ids of up to
// 40 characters).
inline constexpr std::size_t MAX_MADE_ID = 40;

// A chapter in which the file gives one verse number more than once. Each such verse holds the
// texts given for its number, in file order, one space between them.
struct RepeatedVerses {
  std::size_t book = 0;
  std::uint64_t chapter = 0;
  std::vector<std::uint64_t> verses;  // ascending, each once
};

// What an import read but could not keep as the file has it, for the operator to be told.
struct ImportReport {
  // The books the import left out because no book of the 66 is known by their number or name,
  // each once, in file order, as "Psalms (numbered 89)" or "Psalmen (unknown name)". At most
  // MAX_LISTED are listed; skipped_count counts them all. A book is counted only when it holds
  // a verse the reader would otherwise have kept.
  static constexpr std::size_t MAX_LISTED = 100;
  std::vector<std::string> skipped_books;
  std::size_t skipped_count = 0;
  // Chapters that give a verse number more than once, in book and chapter order.
  std::vector<RepeatedVerses> repeated;
};

// What parse_translation_any reads, and whether its id is the file's own: the "id" member of
// a translation file in the program's format, where it differs from the id the name gives.
// Every other id is made from a name (the file's or the picked file's).
struct ReadImport {
  Translation translation;
  bool id_stated = false;
  ImportReport report;
};

// read_import's answer: what it read, or none. `refused` then tells why when the file was refused
// for what it is, unread; it is empty for a file that merely does not read.
struct ImportAttempt {
  std::optional<ReadImport> read;
  std::string refused;
};
ImportAttempt read_import(std::string_view content, std::string_view default_name);

// JSON text with each number too large for a double (1e400), and each NaN, Infinity or -Infinity
// that some writers put for a number, outside strings, written over with null (NaN: an empty
// list) and blanks, so that every other byte stays where it was; none when the text holds no
// such number (the usual case, which copies nothing). Only one with an exponent or more than 308
// digits can be that large.
std::optional<std::string> json_without_huge_numbers(std::string_view text);

// Why an XML text is refused before it is parsed, or none: a document type declaration with an
// internal subset (where entities are declared) in its prolog. Such a file has no place among
// Bible files, and entities that expand into one another make a few bytes grow without end.
std::optional<std::string> untrusted_xml_refusal(std::string_view content);

// An id made from a display name: its ASCII letters and digits, lower-cased, "imported" when
// there are none. Longer than `limit`, it keeps the whole words (runs of letters and digits
// between blanks or ASCII punctuation) that fit, or the first `limit` characters when not
// even the first word fits.
std::string made_id(std::string_view display_name, std::size_t limit = MAX_MADE_ID);

// The XML readers alone (Zefania, OpenSong, OSIS by the root element); name is the display
// name used when the file gives none. Verses are placed by their numbers (gaps stay empty), and
// a number given twice joins the second text to the first; chapter and verse numbers above 200
// are skipped; OSIS verses may enclose their text or be sID/eID milestones. A text that
// untrusted_xml_refusal refuses gives none.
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
