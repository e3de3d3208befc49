// Reading Bible references out of typed and spoken text: normalising, tokens, number words and
// spoken digits, and what follows a book name. The scan over a whole text lives in the Engine
// (it needs the first translation's chapter and verse counts); these pieces are pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/books.hpp"

namespace quelt {

// Words never taken for a misheard book name.
extern const std::array<std::string_view, 98> STOP_WORDS;

// One alias of one book, split into its words.
struct AliasEntry {
  std::vector<std::string> words;
  std::uint32_t book = 0;
};

// Lower-case ASCII words of a-z and 0-9 separated by single blanks; every other character
// separates ("John 3:16-18" -> "john 3 16 18").
std::string normalize(std::string_view text);

// The tokens of a normalised text, with "1st" -> "first", "3a" -> "3" "8", "number" after a
// keyword dropped and the spoken form of the book Numbers. The views point into `normalized`
// or into static storage, so `normalized` must outlive them. An empty text gives one empty token.
std::vector<std::string_view> rewrite_tokens(std::string_view normalized);

// Per-token marks read by parse_ref_after_book.
inline constexpr std::uint8_t MARK_PUNCT = 1;    // punctuation separated it from the token before ("1:1-2")
inline constexpr std::uint8_t MARK_ORDINAL = 2;  // the first word of a book name of more ("2" of "2 kings")

// The same, also telling for each token whether punctuation (anything but blanks) stood
// before it in the original text (MARK_PUNCT). `word_marks` holds that for each word of `normalized`.
std::vector<std::string_view> rewrite_tokens(std::string_view normalized, std::span<const std::uint8_t> word_marks,
                                             std::vector<std::uint8_t>& token_marks);

// Tokens of any text: normalize, then rewrite_tokens; owns its storage.
class TokenList {
 public:
  explicit TokenList(std::string_view text);
  TokenList(const TokenList&) = delete;
  TokenList& operator=(const TokenList&) = delete;

  std::span<const std::string_view> tokens() const { return tokens_; }
  // MARK_PUNCT where punctuation separated the token from the one before ("1:1-2"), and
  // whatever the caller added with mark().
  std::span<const std::uint8_t> marks() const { return marks_; }
  void mark(std::size_t i, std::uint8_t m) { marks_[i] |= m; }
  std::size_t size() const { return tokens_.size(); }
  std::string_view operator[](std::size_t i) const { return tokens_[i]; }
  bool empty_text() const { return normalized_.empty(); }

 private:
  std::string normalized_;
  std::vector<std::string_view> tokens_;
  std::vector<std::uint8_t> marks_;
};

// The value of one of the 39 number words ("one" … "hundreds", "first" … "twelfth").
std::optional<std::uint64_t> word_value(std::string_view word);

// A token's number: decimal digits that fit in 64 bits, "16th", a number word, "twentieth",
// "tenth". Everything else (also "zero", "o", "oh") has none.
std::optional<std::uint64_t> word_to_number(std::string_view token);

struct NumSeq {
  std::uint64_t value = 0;
  std::size_t used = 0;  // tokens consumed
};

// One number of at most four tokens from `start` ("one hundred and nineteen" -> 119, 4).
// Reading stops before a token that would overflow the value, so a long digit string never
// wraps around into a small number.
std::optional<NumSeq> parse_num_seq(std::span<const std::string_view> tokens, std::size_t start);

// parse_num_seq, but the number ends before a token marked MARK_ORDINAL: that token belongs
// to the book it starts ("psalm 23 2 kings" holds no verse 2 of Psalm 23).
std::optional<NumSeq> parse_num_seq(std::span<const std::string_view> tokens, std::size_t start,
                                    std::span<const std::uint8_t> marks);

// What follows a book name.
struct AfterBook {
  enum class Kind { nothing, chapter, verse };
  Kind kind = Kind::nothing;
  std::uint64_t chapter = 0;
  std::uint64_t verse = 0;
  std::optional<std::uint64_t> end;
  std::size_t next = 0;  // first token not used
};

// Chapter, verse and range after a book name; `start` is the first token after the name,
// `chapter_count` that of the book (used only to accept spoken digits such as "one one nine").
// With `marks` (TokenList::marks), digits written with punctuation between them are never
// read digit by digit: typed "Psalm 1:1-2" is 1:1-2, where "psalm 1 1 2" said aloud is 112;
// and no number, chapter, verse or end, takes in a token marked MARK_ORDINAL.
AfterBook parse_ref_after_book(std::span<const std::string_view> tokens, std::size_t start, std::uint64_t chapter_count,
                               std::span<const std::uint8_t> marks = {});

// The alias list: BOOK_ALIASES with each book's name in `first_names` (lower-cased) put in
// front of its row when missing, sorted by word count, most words first (stable).
// `first_names` may be shorter than 66 or empty.
std::vector<AliasEntry> build_alias_list(std::span<const std::string> first_names);

// Optimal string alignment distance (edits and adjacent transpositions cost 1), or a value
// above `limit` as soon as the distance is certain to exceed it.
std::size_t osa_distance(std::string_view a, std::string_view b, std::size_t limit);

// The set of characters a word holds, one bit each for a-z and 0-9 (bit 63: anything else).
// A letter that one word holds and the other lacks costs at least one edit per letter, so
// two words whose sets differ by more than k letters on either side are more than k apart.
std::uint64_t letter_set(std::string_view word);

}  // namespace quelt
