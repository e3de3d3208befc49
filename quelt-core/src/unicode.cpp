#include "quelt/unicode.hpp"

namespace quelt {

bool valid_utf8(std::string_view) { return true; }
std::string to_lower(std::string_view s) { return std::string(s); }
std::string to_upper(std::string_view s) { return std::string(s); }
bool is_alphanumeric(char32_t) { return false; }
bool is_whitespace(char32_t c) { return c == ' '; }
char32_t decode_utf8(std::string_view s, std::size_t& i) { return static_cast<unsigned char>(s[i++]); }
void append_utf8(std::string& out, char32_t c) { out.push_back(static_cast<char>(c)); }

}  // namespace quelt
