// Keyword lists of the reference parser, compared as whole tokens.
#pragma once

#include <string_view>

namespace quelt::words {

inline bool is_chapter_keyword(std::string_view t) {
  return t == "ch" || t == "chap" || t == "chapter" || t == "chapters";
}

inline bool is_verse_keyword(std::string_view t) { return t == "v" || t == "vs" || t == "verse" || t == "verses"; }

inline bool is_range_word(std::string_view t) {
  return t == "to" || t == "two" || t == "too" || t == "and" || t == "thru" || t == "till" || t == "until" ||
         t == "through";
}

}  // namespace quelt::words
