#include "scripture/file_text.hpp"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <quelt/unicode.hpp>

#include "base/fd.hpp"
#include "base/fileio.hpp"
#include "base/text.hpp"

namespace scripture::file_text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// UTF-16 in either byte order; a lone surrogate or an odd last byte is U+FFFD.
std::string from_utf16(std::string_view b, bool little) {
  std::string out;
  out.reserve(b.size());
  auto unit = [&](std::size_t i) -> char32_t {
    const auto lo = static_cast<unsigned char>(b[i + (little ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(b[i + (little ? 1 : 0)]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  std::size_t i = 0;
  for (; i + 1 < b.size(); i += 2) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      const char32_t v = unit(i + 2);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        quelt::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF)
      out += kReplacement;
    else
      quelt::append_utf8(out, u);
  }
  if (i < b.size()) out += kReplacement;
  return out;
}

bool starts(std::string_view b, std::string_view head) { return b.substr(0, head.size()) == head; }

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool label_char(char c) { return word_char(c) || c == '.' || c == ':' || c == '-'; }

// The encoding an XML declaration at the start names ("<?xml version="1.0" encoding="...""), read
// byte by byte: the declaration is ASCII in every encoding that can name itself so.
std::optional<std::string> declared_encoding(std::string_view head) {
  std::size_t i = 0;
  while (i < head.size() && space(head[i])) ++i;
  if (!starts(head.substr(i), "<?xml") || i + 5 >= head.size() || !space(head[i + 5])) return std::nullopt;
  const std::size_t from = i + 5;
  const std::size_t end = std::min(head.find_first_of("?>", from), head.size());
  const std::string_view decl = head.substr(from, end - from);
  for (std::size_t at = decl.find("encoding"); at != std::string_view::npos; at = decl.find("encoding", at + 1)) {
    if (at > 0 && word_char(decl[at - 1])) continue;
    std::size_t k = at + 8;
    while (k < decl.size() && space(decl[k])) ++k;
    if (k >= decl.size() || decl[k] != '=') continue;
    ++k;
    while (k < decl.size() && space(decl[k])) ++k;
    if (k >= decl.size() || (decl[k] != '"' && decl[k] != '\'')) continue;
    const char quote = decl[k++];
    const std::size_t start = k;
    while (k < decl.size() && label_char(decl[k])) ++k;
    const std::size_t len = k - start;
    if (len == 0 || len > 40 || k >= decl.size() || decl[k] != quote) continue;
    return std::string(decl.substr(start, len));
  }
  return std::nullopt;
}

enum class Family { Utf8, Utf16, Other, None };

// How a label is decoded, as web browsers read labels: several name one encoding, and the Latin
// labels (latin1, us-ascii, iso-8859-9, ...) name the Windows code pages that extend them.
Family family(const std::string& label, std::string& codec) {
  auto any = [&](std::initializer_list<std::string_view> names) {
    for (auto n : names)
      if (label == n) return true;
    return false;
  };
  if (any({"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "x-unicode20utf8"}))
    return Family::Utf8;
  if (any({"utf-16", "utf-16le", "utf-16be", "unicode", "ucs-2", "csunicode", "iso-10646-ucs-2", "unicodefeff",
           "unicodefffe"}))
    return Family::Utf16;
  if (any({"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement",
           "x-user-defined"}))
    return Family::None;
  if (any({"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
           "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
           "x-cp1252"}))
    codec = "WINDOWS-1252";
  else if (any({"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
                "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}))
    codec = "WINDOWS-1254";
  else if (any({"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58",
                "x-gbk"}))
    codec = "GBK";
  else
    codec = label;
  return Family::Other;
}

// Through iconv; a byte sequence the encoding does not have is U+FFFD.
std::optional<std::string> through_iconv(const std::string& codec, std::string_view bytes) {
  iconv_t cd = ::iconv_open("UTF-8", codec.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  std::array<char, 1 << 16> buf;
  char* in = const_cast<char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    char* to = buf.data();
    std::size_t room = buf.size();
    const std::size_t r = ::iconv(cd, &in, &left, &to, &room);
    out.append(buf.data(), static_cast<std::size_t>(to - buf.data()));
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or a sequence cut short at the end: one replacement, then on from the next byte.
    out += kReplacement;
    ++in;
    --left;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* to = buf.data();
  std::size_t room = buf.size();
  ::iconv(cd, nullptr, nullptr, &to, &room);
  out.append(buf.data(), static_cast<std::size_t>(to - buf.data()));
  ::iconv_close(cd);
  return base::text::to_valid_utf8(out);
}

std::string unknown(const std::string& label) {
  return "The file is written in the encoding \u201c" + label + "\u201d, which this program cannot read.";
}

}  // namespace

std::string too_large(std::uint64_t bytes) {
  // Rounded up, so that a file just over the bound never reads as the bound itself.
  char size[32];
  std::snprintf(size, sizeof size, "%.1f MiB", std::ceil(static_cast<double>(bytes) * 10 / (1 << 20)) / 10);
  return "This file is too large to be a Bible: " + std::string(size) + ", where a Bible file is at most " +
         std::to_string(kMaxBibleFile >> 20) + " MiB (the largest real ones are about 30 MiB).";
}

Result<std::string> decode(std::string_view b) {
  if (starts(b, "\xEF\xBB\xBF")) return base::text::to_valid_utf8(b.substr(3));
  if (starts(b, "\xFF\xFE")) return from_utf16(b.substr(2), true);
  if (starts(b, "\xFE\xFF")) return from_utf16(b.substr(2), false);
  // Without a mark, UTF-16 shows itself by its first unit: an ASCII character (the "<" of XML, the
  // "[" or "{" of JSON, a blank) has a zero byte beside it, which no text in one byte per
  // character has at its start.
  if (b.size() >= 2 && b[0] != '\0' && b[1] == '\0') return from_utf16(b, true);
  if (b.size() >= 2 && b[0] == '\0' && b[1] != '\0') return from_utf16(b, false);
  const auto declared = declared_encoding(b.substr(0, 256));
  if (!declared) return base::text::to_valid_utf8(b);
  const std::string label = base::text::ascii_lower(*declared);
  std::string codec;
  switch (family(label, codec)) {
    case Family::Utf8:
    // A declaration read byte by byte cannot be UTF-16: such a file was re-saved without changing it.
    case Family::Utf16:
      return base::text::to_valid_utf8(b);
    case Family::None:
      return err(unknown(*declared));
    case Family::Other:
      break;
  }
  auto text = through_iconv(codec, b);
  if (!text) return err(unknown(*declared));
  return std::move(*text);
}

Result<std::string> read(const std::filesystem::path& path, std::uint64_t limit) {
  // Non-blocking, so that a fifo picked by mistake never holds the import.
  base::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return err(base::fileio::os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(base::fileio::os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err("This is not a file: " + base::text::to_valid_utf8(path.filename().native()));
  if (static_cast<std::uint64_t>(st.st_size) > limit) return err(too_large(static_cast<std::uint64_t>(st.st_size)));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 1 << 16> buf;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(base::fileio::os_error_text(errno));
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same bound.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return err(too_large(bytes.size() + n));
    bytes.append(buf.data(), static_cast<std::size_t>(n));
  }
  return decode(bytes);
}

}  // namespace scripture::file_text
