// The text of a Bible file the operator picked, read here rather than in the page: a file of tens
// of megabytes read, decoded and handed over in the console would hold its window. The file's
// size is checked before a byte is read, and its bytes are decoded as the file says it is
// written: a byte-order mark, else the two-byte units of UTF-16 "<?", else an XML declaration's
// encoding, else UTF-8 (invalid bytes become U+FFFD). An encoding that cannot be decoded is an
// error that names it: guessing would put wrong letters on the wall.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace scripture::file_text {

// Every real Bible file is far under this: the largest ones, whole Bibles with Strong's numbers
// or notes, are about 30 MB, and this leaves room for twice that (a UTF-16 copy of one). Anything
// larger is some other file picked by mistake, refused before it is read.
inline constexpr std::uint64_t kMaxBibleFile = 64ull * 1024 * 1024;

// "This file is too large to be a Bible: <size> MiB, where ...".
std::string too_large(std::uint64_t bytes);

// The file's bytes as UTF-8 text.
Result<std::string> decode(std::string_view bytes);

// Reads a regular file of at most `limit` bytes (checked before it is read) and decodes it.
Result<std::string> read(const std::filesystem::path& path, std::uint64_t limit = kMaxBibleFile);

}  // namespace scripture::file_text
