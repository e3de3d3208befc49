// The records the scripture engine hands out: a reference into the 66 books, and a verse hit
// (label, text, reference, translation name) as the console shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quelt {

// One reference. `pos` is the token index where the parser found it; it orders the references
// of one text and tells the live lookup where a reference begins. It is not part of the JSON
// form and is 0 for references made any other way.
struct BibleRef {
  std::uint32_t book = 0;                  // 0-based book index, 0 (Genesis) to 65 (Revelation)
  std::uint32_t chapter = 0;               // 1-based
  std::optional<std::uint32_t> verse;      // absent for a whole chapter
  std::optional<std::uint32_t> end_verse;  // present only for a range, then > verse
  std::uint32_t pos = 0;

  // Equality of what the reference names; `pos` is where it was found, not what it is.
  bool same_place(const BibleRef& o) const {
    return book == o.book && chapter == o.chapter && verse == o.verse && end_verse == o.end_verse;
  }
};

// One found verse, range or chapter.
struct VerseHit {
  std::string label;
  std::string text;
  std::optional<BibleRef> reference;
  std::string translation;  // display name of the translation that supplied the text
};

// What the Bibles page lists for one installed translation.
struct TranslationMeta {
  std::string id, name, abbrev, edition, copyright;
  bool bundled = false;
};

}  // namespace quelt
