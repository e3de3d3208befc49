// Small text helpers shared by the modules: UTF-8 checks and repair, trimming, character-based
// cutting. Texts in the core are UTF-8 std::strings.
#pragma once

#include <string>
#include <string_view>

namespace base::text {

bool valid_utf8(std::string_view s);
// Replaces every invalid sequence by U+FFFD (one per maximal invalid subpart).
std::string to_valid_utf8(std::string_view s);
// Trims Unicode white space (ASCII and the common Unicode spaces) from both ends.
std::string_view trim(std::string_view s);
// The first n Unicode scalar values of valid UTF-8 text.
std::string_view take_chars(std::string_view s, std::size_t n);
// A-Z to a-z, every other byte as it is (schemes, file extensions, header names).
std::string ascii_lower(std::string_view s);

}  // namespace base::text
