/*
 * Checks and steps through JSON text with one shared cursor, pos_, which every routine leaves just
 * past what it accepted. Strings are copied in runs between stop bytes, keys are viewed in place
 * where they can be, and skip_value drives the other routines to pass over whole values. A false
 * result can leave the cursor in the middle of a token, so a caller has to give up the scan and
 * not try another reading.
 */
#include "json_scan.hpp"

#include <array>

#include "quelt/unicode.hpp"

namespace quelt::detail {
namespace {

// Bytes that end a run of plain string content: the quote, the backslash, control bytes.
constexpr std::array<bool, 256> make_stop() {
  std::array<bool, 256> t{};
  // Bytes from 0x80 up are not stops, so multi-byte UTF-8 characters are copied within a run,
  // unchecked.
  for (int i = 0; i < 0x20; ++i) t[i] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}
constexpr std::array<bool, 256> STOP = make_stop();

}  // namespace

// Needs four hex digits at the cursor and shifts each into v: "00e9" gives 0, 0, 0xE, 0xE9. On a
// bad digit the cursor has already moved.
bool JsonScanner::hex4(unsigned& v) {
  if (s_.size() - pos_ < 4) return false;
  v = 0;
  for (int k = 0; k < 4; ++k) {
    char c = s_[pos_++];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
  }
  return true;
}

bool JsonScanner::unicode_escape(std::string& out) {
  unsigned hi;
  if (!hex4(hi)) return false;
  if (hi >= 0xDC00 && hi <= 0xDFFF) return false;  // a trailing surrogate alone
  if (hi >= 0xD800 && hi <= 0xDBFF) {
    if (s_.size() - pos_ < 2 || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') return false;
    pos_ += 2;
    unsigned lo;
    if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
    append_utf8(out, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
    return true;
  }
  append_utf8(out, hi);
  return true;
}

// On failure out keeps the part decoded so far, so it is of use only after true.
bool JsonScanner::string(std::string& out) {
  out.clear();
  if (!eat('"')) return false;
  const std::size_t n = s_.size();
  for (;;) {
    std::size_t start = pos_;
    while (pos_ < n && !STOP[static_cast<unsigned char>(s_[pos_])]) ++pos_;
    out.append(s_.data() + start, pos_ - start);
    if (pos_ >= n) return false;
    char c = s_[pos_++];
    if (c == '"') return true;
    if (c != '\\') return false;  // raw control character
    if (pos_ >= n) return false;
    char e = s_[pos_++];
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u':
        if (!unicode_escape(out)) return false;
        break;
      default:
        return false;
    }
  }
}

// The view points into the scanned text, or into scratch when the key has an escape; in that case
// it lasts only until scratch is changed again.
bool JsonScanner::key(std::string& scratch, std::string_view& view) {
  skip_ws();
  if (pos_ >= s_.size() || s_[pos_] != '"') return false;
  // Plain keys (no escapes) are viewed in place.
  std::size_t k = pos_ + 1;
  const std::size_t n = s_.size();
  while (k < n && !STOP[static_cast<unsigned char>(s_[k])]) ++k;
  if (k < n && s_[k] == '"') {
    view = s_.substr(pos_ + 1, k - pos_ - 1);
    pos_ = k + 1;
    return true;
  }
  // The cursor still stands on the opening quote here, so string() reads the key again from its
  // start.
  if (!string(scratch)) return false;
  view = scratch;
  return true;
}

// What follows the word is not looked at: "truex" passes here and leaves the x for the caller to
// refuse.
bool JsonScanner::literal(std::string_view word) {
  if (s_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

bool JsonScanner::number() {
  const std::size_t n = s_.size();
  auto digit = [&] { return pos_ < n && s_[pos_] >= '0' && s_[pos_] <= '9'; };
  if (pos_ < n && s_[pos_] == '-') ++pos_;
  if (!digit()) return false;
  // A leading zero ends the integer part. In "[012]" the 0 is taken, and the 1 is then refused
  // because neither a comma nor a bracket follows.
  if (s_[pos_] == '0') {
    ++pos_;
  } else {
    while (digit()) ++pos_;
  }
  if (pos_ < n && s_[pos_] == '.') {
    ++pos_;
    if (!digit()) return false;
    while (digit()) ++pos_;
  }
  if (pos_ < n && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
    if (!digit()) return false;
    while (digit()) ++pos_;
  }
  return true;
}

bool JsonScanner::skip_value() {
  // Iterative: the stack holds '[' or '{' for every open container.
  stack_.clear();
  std::string scratch;
  for (;;) {
    // Expect a value.
    char c = peek();
    switch (c) {
      case '"': {
        std::string_view v;
        if (!key(scratch, v)) return false;
        break;
      }
      case 't':
        if (!literal("true")) return false;
        break;
      case 'f':
        if (!literal("false")) return false;
        break;
      case 'n':
        if (!literal("null")) return false;
        break;
      case '[':
        ++pos_;
        // An empty container is a complete value and is never pushed. This is the one place where
        // "]" may follow without a value: in "[1,]" the comma leads back to the value switch,
        // which refuses the bracket.
        if (eat(']')) break;
        stack_.push_back('[');
        continue;
      case '{': {
        ++pos_;
        if (eat('}')) break;
        std::string_view k;
        if (!key(scratch, k) || !eat(':')) return false;
        stack_.push_back('{');
        continue;
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (!number()) return false;
          break;
        }
        return false;
    }
    // A value is complete: close containers or move to the next element.
    for (;;) {
      // Text after the outermost value is left unread; a caller that wants nothing more there has
      // to ask at_end().
      if (stack_.empty()) return true;
      char open = stack_.back();
      if (eat(',')) {
        if (open == '{') {
          std::string_view k;
          if (!key(scratch, k) || !eat(':')) return false;
        }
        // Leaves only the inner loop, so the outer one expects the next element's value.
        break;
      }
      if (!eat(open == '[' ? ']' : '}')) return false;
      stack_.pop_back();
    }
  }
}

}  // namespace quelt::detail
