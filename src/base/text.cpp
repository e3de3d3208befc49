/*
 * Checks, repairs, trims and cuts UTF-8 text by walking it byte by byte. Validation and repair
 * share one strict decoder: validation stops at the first sequence it rejects, while repair writes
 * U+FFFD there and asks a second helper how far to skip. Trimming and cutting do not validate;
 * they find character starts by looking for bytes that are not of the form 10xxxxxx. Both return
 * views into the caller's bytes, which must outlive the result.
 */
#include "base/text.hpp"

#include <cstdint>

namespace base::text {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid there.
std::size_t valid_seq(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  std::uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to s[i + n - 1]; a character cut off by the end of
  // the text is invalid.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Refuses overlong forms and values past Unicode's end: E0 80 80 decodes to 0, below 0x800, and
  // F4 90 80 80 to 0x110000.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

// How many bytes of an invalid sequence at s[i] form one maximal subpart (replaced by one U+FFFD).
std::size_t invalid_len(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // Bytes F5..FF and C0, C1 never start a character: one byte each.
  std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
  if (n == 1) return 1;
  std::size_t k = 1;
  // Stops at the first byte that cannot continue the character, so that byte is examined afresh:
  // for E2 82 41 the result is 2 and the "A" survives.
  while (k < n && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80) {
    // Reject continuation bytes the lead cannot take (overlongs, surrogates, > U+10FFFF).
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if (k == 1 &&
        ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F)))
      break;
    ++k;
  }
  return k;
}

// Needs i < s.size(); len is written only when the result is true.
bool is_space_at(std::string_view s, std::size_t i, std::size_t& len) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
    len = 1;
    return true;
  }
  auto starts = [&](std::string_view p) { return s.substr(i, p.size()) == p; };
  static constexpr std::string_view two[] = {"\xC2\x85", "\xC2\xA0"};
  for (auto p : two)
    if (starts(p)) {
      len = 2;
      return true;
    }
  if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") || starts("\xE2\x80\xAF") ||
      starts("\xE2\x81\x9F") || starts("\xE3\x80\x80")) {
    len = 3;
    return true;
  }
  if (i + 2 < s.size() && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      static_cast<unsigned char>(s[i + 2]) <= 0x8A) {
    len = 3;
    return true;
  }
  return false;
}

}  // namespace

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = valid_seq(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = valid_seq(s, i);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // At least 1, so the loop always advances.
      i += invalid_len(s, i);
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && is_space_at(s, 0, len)) s.remove_prefix(len);
  // From the end: step back to each character start and test it.
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    // The space must reach the very end: in 20 80 the step back lands on the space, but 0 + 1 is
    // not 2, so the stray byte stays and trimming ends.
    if (is_space_at(s, start, len) && start + len == s.size())
      s.remove_suffix(len);
    else
      break;
  }
  return s;
}

std::string_view take_chars(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Cuts only when the next character starts, which keeps the last one whole: "aéb" with n = 2
      // is cut at byte 3, after both bytes of "é".
      if (count == n) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace base::text
