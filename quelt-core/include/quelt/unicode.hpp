// UTF-8 helpers shared by the readers and the parser: validation, full Unicode case
// mapping (multi-character mappings and the final sigma included) and character classes.
#pragma once

#include <string>
#include <string_view>

namespace quelt {

// Whether s is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view s);

// Full Unicode lower-/upper-casing of valid UTF-8; invalid bytes are copied unchanged.
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// Unicode Alphabetic or Numeric (the letters and digits of any script).
bool is_alphanumeric(char32_t c);

// Unicode White_Space.
bool is_whitespace(char32_t c);

// Decodes one scalar value at s[i] and advances i. Invalid input gives U+FFFD and advances over
// its maximal invalid subpart (a torn sequence as a whole, otherwise one byte).
char32_t decode_utf8(std::string_view s, std::size_t& i);

// Appends c as UTF-8.
void append_utf8(std::string& out, char32_t c);

}  // namespace quelt
