/*
 * Checks, decodes and encodes UTF-8, changes letter case and classifies characters. Strict
 * decoding sits in decode_strict, which valid_utf8, map_case and decode_utf8 share; they differ in
 * what they do when it fails: reject the text, copy the byte unchanged, or return U+FFFD. Case
 * changes and the alphanumeric test use binary searches over the included tables, which must
 * therefore stay sorted. There is no mutable shared state, and positions are passed by reference
 * and moved forward by the decoders.
 */
#include "quelt/unicode.hpp"

#include <algorithm>
#include <cstdint>

namespace quelt {
namespace {

// One scalar can map to as many as three. Unused places in to are zero, which map_case skips.
struct CaseEntry {
  char32_t from;
  char32_t to[3];
};
// Both ends are inclusive. The search in is_alphanumeric needs the ranges sorted and not
// overlapping.
struct CodeRange {
  char32_t lo, hi;
};

#include "unicode_tables.inc"

// Binary search on from, so the table must ascend by it. Null means the scalar has no entry and
// maps to itself.
template <std::size_t N>
const CaseEntry* find_case(const CaseEntry (&table)[N], char32_t c) {
  auto it = std::lower_bound(std::begin(table), std::end(table), c,
                             [](const CaseEntry& e, char32_t v) { return e.from < v; });
  return (it != std::end(table) && it->from == c) ? it : nullptr;
}

// A letter that has case: either mapping changes it.
bool is_cased(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return find_case(LOWER_MAP, c) || find_case(UPPER_MAP, c);
}

// Decodes without consuming invalid bytes as scalars: returns false for an invalid sequence.
bool decode_strict(std::string_view s, std::size_t& i, char32_t& out) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const std::size_t n = s.size();
  unsigned char c0 = b(i);
  if (c0 < 0x80) {
    out = c0;
    ++i;
    return true;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only start overlong forms of ASCII, and F5 and up would pass U+10FFFF, so
  // neither is accepted as a first byte.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2, cp = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3, cp = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    len = 4, cp = c0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (n - i < len) return false;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char ck = b(i + k);
    if ((ck & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (ck & 0x3F);
  }
  // The shape alone is not enough: E0 80 80 decodes to 0, below the three-byte minimum of 0x800,
  // and ED A0 80 gives the surrogate D800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  out = cp;
  i += len;
  return true;
}

// The bytes of the maximal invalid subpart at s[i]: the longest start of a sequence that could
// still have become valid, or the one byte that cannot start one. The program's core repairs
// text by the same rule (one U+FFFD per subpart), so a text reads alike wherever it was cleaned.
std::size_t invalid_len(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
  std::size_t k = 1;
  while (k < n && i + k < s.size()) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) break;
    // The second byte decides overlongs, surrogates and values past U+10FFFF.
    if (k == 1 &&
        ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F)))
      break;
    ++k;
  }
  return k;
}

template <std::size_t N>
std::string map_case(std::string_view s, const CaseEntry (&table)[N], bool lower) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  char32_t prev = 0;
  while (i < s.size()) {
    unsigned char c0 = static_cast<unsigned char>(s[i]);
    if (c0 < 0x80) {
      char c = static_cast<char>(c0);
      if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      out.push_back(c);
      prev = c0;
      ++i;
      continue;
    }
    std::size_t start = i;
    char32_t cp;
    if (!decode_strict(s, i, cp)) {
      // An invalid byte is kept as it is and the scan resumes one byte later. Clearing prev makes
      // a sigma after it count as having no letter before.
      out.push_back(s[start]);
      i = start + 1;
      prev = 0;
      continue;
    }
    if (lower && cp == 0x03A3) {
      // Capital sigma ends a word as the final form.
      std::size_t j = i;
      char32_t next = 0;
      // Looks ahead with the copy j, so the next scalar is still mapped on its own turn. Only the
      // direct neighbours count: a sigma after a cased letter and before a space or the end
      // becomes U+03C2, one with no cased letter before it U+03C3.
      bool has_next = j < s.size() && decode_strict(s, j, next);
      bool final_form = is_cased(prev) && !(has_next && is_cased(next));
      append_utf8(out, final_form ? 0x03C2 : 0x03C3);
      prev = cp;
      continue;
    }
    if (const CaseEntry* e = find_case(table, cp)) {
      for (char32_t t : e->to)
        if (t) append_utf8(out, t);
    } else {
      out.append(s.substr(start, i - start));
    }
    prev = cp;
  }
  return out;
}

}  // namespace

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // ASCII runs are the common case: check eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      __builtin_memcpy(&w, s.data() + i, 8);
      // Tests the top bit of all eight bytes at once, so byte order does not matter. After a
      // break, single steps lead up to the non-ASCII byte.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    if (!decode_strict(s, i, cp)) return false;
  }
  return true;
}

std::string to_lower(std::string_view s) { return map_case(s, LOWER_MAP, true); }
std::string to_upper(std::string_view s) { return map_case(s, UPPER_MAP, false); }

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Finds the first range starting after c; the one before it is the only candidate. With ranges
  // 10-20 and 30-40, 25 steps back to 10-20 and fails the upper bound.
  auto it = std::upper_bound(std::begin(ALNUM_RANGES), std::end(ALNUM_RANGES), c,
                             [](char32_t v, const CodeRange& r) { return v < r.lo; });
  if (it == std::begin(ALNUM_RANGES)) return false;
  --it;
  return c >= it->lo && c <= it->hi;
}

// Takes a scalar, not a byte: 0x85 and 0xA0 also occur as continuation bytes inside other
// characters.
bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char32_t decode_utf8(std::string_view s, std::size_t& i) {
  char32_t cp;
  std::size_t start = i;
  if (decode_strict(s, i, cp)) return cp;
  // Moves at least one byte, so a loop over damaged text still ends. A real U+FFFD in the text
  // returns the same value.
  i = start + invalid_len(s, start);
  return 0xFFFD;
}

// Does no checking, so c must be a valid scalar; a surrogate would be written as three bytes that
// decode_strict refuses. U+20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace quelt
