// A minimal forward-only JSON scanner over UTF-8 text: strings with every escape, value
// validation without building anything, and no recursion (nesting depth is bounded only
// by memory), so hostile input can neither overflow the stack nor be read out of bounds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quelt::detail {

class JsonScanner {
 public:
  explicit JsonScanner(std::string_view text) : s_(text) {}

  void skip_ws() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++pos_;
    }
  }
  // Skips whitespace and reports the next byte, or 0 at the end.
  char peek() {
    skip_ws();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }
  // Consumes c (after whitespace) when it is next.
  bool eat(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool at_end() {
    skip_ws();
    return pos_ == s_.size();
  }
  std::size_t pos() const { return pos_; }

  // Reads a string (the opening quote next after whitespace) into out, replacing it.
  // The text must already be known to be valid UTF-8.
  bool string(std::string& out);
  // Reads a string and compares it, without allocating for plain keys.
  bool key(std::string& scratch, std::string_view& view);
  // Validates one value of any kind and moves past it.
  bool skip_value();

 private:
  bool literal(std::string_view word);
  bool number();
  bool unicode_escape(std::string& out);
  bool hex4(unsigned& v);

  std::string_view s_;
  std::size_t pos_ = 0;
  std::vector<char> stack_;
};

}  // namespace quelt::detail
