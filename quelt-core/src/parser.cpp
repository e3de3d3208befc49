// Tokens, numbers and what follows a book name. Everything here works on string views of
// a-z0-9 tokens and allocates only the token vector.
#include "quelt/parser.hpp"

#include <algorithm>
#include <limits>

#include "parser_words.hpp"
#include "quelt/unicode.hpp"

namespace quelt {

const std::array<std::string_view, 98> STOP_WORDS = {
    "that",  "this",  "with",   "have",     "from",    "they",   "will",   "would", "there", "their", "about",
    "which", "when",  "what",   "been",     "were",    "said",   "then",   "them",  "than",  "some",  "come",
    "over",  "into",  "only",   "also",     "back",    "like",   "make",   "made",  "much",  "many",  "most",
    "next",  "name",  "book",   "going",    "because", "people", "before", "after", "again", "where", "these",
    "those", "still", "under",  "never",    "every",   "shall",  "unto",   "thee",  "thou",  "hath",  "mine",
    "your",  "yours", "ours",   "him",      "her",     "she",    "his",    "you",   "are",   "was",   "the",
    "and",   "for",   "not",    "but",      "all",     "out",    "who",    "has",   "had",   "did",   "does",
    "its",   "our",   "two",    "one",      "chapter", "verse",  "today",  "truth", "world", "heart", "soul",
    "life",  "love",  "number", "numbered", "palm",    "king",   "games",  "arts",  "part",  "parts"};

namespace {

// Each byte as a word of the normalised text holds it: ASCII letters lower-cased, digits as
// they are, and 0 for every byte that separates words.
constexpr std::array<char, 256> WORD_BYTE = [] {
  std::array<char, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<char>(c - 'A' + 'a');
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<char>(c);
  return t;
}();

inline char word_byte(char ch) { return WORD_BYTE[static_cast<unsigned char>(ch)]; }

// One walk over the text: its normalized form.
void normalize_into(std::string_view text, std::string& out) {
  // The output is never longer than the text, so it is written through a pointer into a
  // buffer of that size and cut to length at the end.
  out.resize(text.size());
  char* const begin = out.data();
  char* w = begin;
  bool pending_blank = false;
  for (char ch : text) {
    // Bytes of multi-byte UTF-8 sequences are all >= 0x80, so a byte walk separates at
    // exactly the characters a walk over scalar values would.
    if (const char c = word_byte(ch)) {
      if (pending_blank) *w++ = ' ';
      pending_blank = false;
      *w++ = c;
    } else if (w != begin) {
      pending_blank = true;
    }
  }
  out.resize(static_cast<std::size_t>(w - begin));
}

}  // namespace

std::string normalize(std::string_view text) {
  std::string out;
  normalize_into(text, out);
  return out;
}

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits to a 64-bit value; none when the value does not fit.
std::optional<std::uint64_t> decimal_value(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (char c : s) {
    auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

bool drops_number_after(std::string_view t) {
  return t == "v" || t == "vs" || t == "ch" || t == "chap" || t == "verse" || t == "verses" || t == "chapter" ||
         t == "chapters";
}

constexpr std::string_view LIT_FIRST = "first", LIT_SECOND = "second", LIT_THIRD = "third", LIT_EIGHT = "8",
                           LIT_NUMBERS = "numbers";

}  // namespace

std::vector<std::string_view> rewrite_tokens(std::string_view normalized) {
  std::vector<std::uint8_t> marks;
  return rewrite_tokens(normalized, {}, marks);
}

namespace {

// The rewrite of one word of a normalised text, appended to `out` and `marks`. Returns whether
// it kept a "number" that may still name the book Numbers.
bool push_word(std::string_view piece, std::uint8_t mark, std::vector<std::string_view>& out,
               std::vector<std::uint8_t>& marks) {
  auto push = [&](std::string_view t, std::uint8_t m) {
    out.push_back(t);
    marks.push_back(m);
  };
  // Every rewrite but the one of "number" needs a digit first, so plain words take one test.
  const char c0 = piece.front();
  if (c0 >= '0' && c0 <= '9') {
    if (piece == "1st") {
      push(LIT_FIRST, mark);
    } else if (piece == "2nd") {
      push(LIT_SECOND, mark);
    } else if (piece == "3rd") {
      push(LIT_THIRD, mark);
    } else if (piece.size() >= 2 && piece.size() <= 4 && piece.back() == 'a' &&
               all_digits(piece.substr(0, piece.size() - 1))) {
      push(piece.substr(0, piece.size() - 1), mark);
      push(LIT_EIGHT, 0);
    } else {
      push(piece, mark);
    }
    return false;
  }
  if (piece == "number") {
    // "verse number 5": the word carries nothing
    if (!out.empty() && drops_number_after(out.back())) return false;
    push(piece, mark);
    return true;
  }
  push(piece, mark);
  return false;
}

// "number 6 verse 24" names the book Numbers; "the number 7 verse 3" does not.
void name_numbers(std::vector<std::string_view>& out) {
  std::span<const std::string_view> toks(out);
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (out[k] != "number") continue;
    if (k > 0 && (out[k - 1] == "a" || out[k - 1] == "the" || out[k - 1] == "point")) continue;
    auto n = parse_num_seq(toks, k + 1);
    if (!n) continue;
    std::size_t kw = k + 1 + n->used;
    if (kw >= out.size() || !words::is_verse_keyword(out[kw])) continue;
    if (!parse_num_seq(toks, kw + 1)) continue;
    out[k] = LIT_NUMBERS;
  }
}

}  // namespace

std::vector<std::string_view> rewrite_tokens(std::string_view normalized, std::span<const std::uint8_t> word_marks,
                                             std::vector<std::uint8_t>& token_marks) {
  std::vector<std::string_view> out;
  out.reserve(normalized.size() / 4 + 1);
  token_marks.clear();
  token_marks.reserve(normalized.size() / 4 + 1);
  std::size_t i = 0;
  std::size_t word = 0;
  bool numbers = false;
  while (true) {
    std::size_t j = normalized.find(' ', i);
    std::string_view piece = normalized.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    const std::uint8_t mark = word < word_marks.size() ? word_marks[word] : 0;
    ++word;
    if (piece.empty()) {
      out.push_back(piece);
      token_marks.push_back(mark);
    } else {
      numbers = push_word(piece, mark, out, token_marks) || numbers;
    }
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  if (numbers) name_numbers(out);
  return out;
}

TokenList::TokenList(std::string_view text) {
  // normalize and rewrite_tokens in one walk: each word is rewritten as soon as it ends, so
  // neither the blanks between words nor a mark per word have to be stored and searched for.
  // The normalised text is written into a buffer as long as the text, which it never
  // outgrows, so views into it stay valid while it is cut to length at the end.
  normalized_.resize(text.size());
  char* const begin = normalized_.data();
  char* w = begin;
  char* word = begin;  // where the word being written began
  tokens_.reserve(text.size() / 4 + 1);
  marks_.reserve(text.size() / 4 + 1);
  bool in_word = false, punct = false, numbers = false;
  std::uint8_t mark = 0;
  for (char ch : text) {
    if (const char c = word_byte(ch)) {
      if (!in_word) {
        if (w != begin) {
          mark = punct ? 1 : 0;
          *w++ = ' ';
        }
        word = w;
        in_word = true;
        punct = false;
      }
      *w++ = c;
    } else {
      if (in_word) {
        numbers =
            push_word(std::string_view(word, static_cast<std::size_t>(w - word)), mark, tokens_, marks_) || numbers;
        in_word = false;
      }
      if (!(ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v')) punct = true;
    }
  }
  if (in_word)
    numbers = push_word(std::string_view(word, static_cast<std::size_t>(w - word)), mark, tokens_, marks_) || numbers;
  normalized_.resize(static_cast<std::size_t>(w - begin));
  if (numbers) name_numbers(tokens_);
}

namespace {

struct NumberWord {
  std::string_view word;
  std::uint64_t value;
};

// Sorted by word for binary search.
constexpr std::array<NumberWord, 39> NUMBER_WORDS = {{
    {"eight", 8},     {"eighteen", 18}, {"eighth", 8},    {"eighty", 80},    {"eleven", 11}, {"fifteen", 15},
    {"fifth", 5},     {"fifty", 50},    {"first", 1},     {"five", 5},       {"forty", 40},  {"four", 4},
    {"fourteen", 14}, {"fourth", 4},    {"hundred", 100}, {"hundreds", 100}, {"nine", 9},    {"nineteen", 19},
    {"ninety", 90},   {"ninth", 9},     {"one", 1},       {"second", 2},     {"seven", 7},   {"seventeen", 17},
    {"seventh", 7},   {"seventy", 70},  {"six", 6},       {"sixteen", 16},   {"sixth", 6},   {"sixty", 60},
    {"ten", 10},      {"third", 3},     {"thirteen", 13}, {"thirty", 30},    {"three", 3},   {"twelfth", 12},
    {"twelve", 12},   {"twenty", 20},   {"two", 2},
}};

static_assert(std::is_sorted(NUMBER_WORDS.begin(), NUMBER_WORDS.end(),
                             [](const NumberWord& a, const NumberWord& b) { return a.word < b.word; }));

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<std::uint64_t> word_value(std::string_view word) {
  auto it = std::lower_bound(NUMBER_WORDS.begin(), NUMBER_WORDS.end(), word,
                             [](const NumberWord& a, std::string_view w) { return a.word < w; });
  if (it != NUMBER_WORDS.end() && it->word == word) return it->value;
  return std::nullopt;
}

std::optional<std::uint64_t> word_to_number(std::string_view t) {
  if (t.empty()) return std::nullopt;
  char c0 = t.front();
  if (c0 >= '0' && c0 <= '9') {
    if (auto v = decimal_value(t)) return v;
    if (t.size() >= 3 && (ends_with(t, "st") || ends_with(t, "nd") || ends_with(t, "rd") || ends_with(t, "th")))
      return decimal_value(t.substr(0, t.size() - 2));
    return std::nullopt;
  }
  if (auto v = word_value(t)) return v;
  if (t.size() > 4 && ends_with(t, "ieth")) {
    std::string w(t.substr(0, t.size() - 4));
    w.push_back('y');
    if (auto v = word_value(w)) return v;
  }
  if (t.size() >= 3 && ends_with(t, "th")) return word_value(t.substr(0, t.size() - 2));
  return std::nullopt;
}

std::optional<NumSeq> parse_num_seq(std::span<const std::string_view> tokens, std::size_t start) {
  std::uint64_t value = 0;
  std::size_t used = 0;
  const std::size_t n = tokens.size();
  while (start < n && used < n - start) {
    std::string_view t = tokens[start + used];
    if (t == "and") {
      if (used == 0) return std::nullopt;  // a number never begins with "and"
      std::size_t after = start + used + 1;
      if (after < n && word_to_number(tokens[after])) {
        ++used;
        if (used == 4) break;
        continue;
      }
      break;
    }
    auto v = word_to_number(t);
    if (!v) break;
    if (*v == 100) {
      value = value == 0 ? 100 : value * 100;  // value < 1000 here, so no overflow
    } else if (value == 0) {
      value = *v;
    } else if ((value % 10 == 0 && *v <= 9) || value % 100 == 0) {
      // A digit string too long to add is out of range: the number ends before it
      // instead of wrapping around into some small, real chapter or verse.
      if (*v > std::numeric_limits<std::uint64_t>::max() - value) break;
      value += *v;
    } else {
      break;
    }
    ++used;
    if (used == 4 || value >= 1000) break;
  }
  if (used > 0 && value > 0) return NumSeq{value, used};
  return std::nullopt;
}

namespace {

// Kept beside its callers below so that the reads after a book name inline it.
inline std::optional<NumSeq> num_before_name(std::span<const std::string_view> tokens, std::size_t start,
                                             std::span<const std::uint8_t> marks) {
  auto num = parse_num_seq(tokens, start);
  if (!num) return num;
  // A mark can only end the number sooner, so only the tokens it used need a look.
  for (std::size_t stop = start; stop < start + num->used; ++stop)
    if (stop < marks.size() && (marks[stop] & MARK_ORDINAL)) return parse_num_seq(tokens.first(stop), start);
  return num;
}

}  // namespace

std::optional<NumSeq> parse_num_seq(std::span<const std::string_view> tokens, std::size_t start,
                                    std::span<const std::uint8_t> marks) {
  return num_before_name(tokens, start, marks);
}

namespace {

std::optional<std::uint64_t> first_spoken_digit(std::string_view t) {
  if (t.size() == 1 && t[0] >= '1' && t[0] <= '9') return static_cast<std::uint64_t>(t[0] - '0');
  static constexpr std::array<std::string_view, 9> names = {"one", "two",   "three", "four", "five",
                                                            "six", "seven", "eight", "nine"};
  for (std::size_t i = 0; i < names.size(); ++i)
    if (t == names[i]) return i + 1;
  return std::nullopt;
}

std::optional<std::uint64_t> later_spoken_digit(std::string_view t) {
  if (t == "0" || t == "o" || t == "oh" || t == "zero") return 0;
  return first_spoken_digit(t);
}

}  // namespace

AfterBook parse_ref_after_book(std::span<const std::string_view> tokens, std::size_t start, std::uint64_t chapter_count,
                               std::span<const std::uint8_t> marks) {
  auto punct_before = [&](std::size_t i) { return i < marks.size() && (marks[i] & MARK_PUNCT); };
  auto ordinal = [&](std::size_t i) { return i < marks.size() && (marks[i] & MARK_ORDINAL); };
  const std::size_t n = tokens.size();
  auto at = [&](std::size_t i) -> std::string_view { return i < n ? tokens[i] : std::string_view{}; };
  auto exists = [&](std::size_t i) { return i < n; };

  std::size_t i = start;
  // "no" and "number" carry nothing only after a chapter keyword ("chapter no 5"); anywhere
  // else they are speech ("mark no one", "the song no one sang"), not the start of a chapter.
  if (exists(i) && words::is_chapter_keyword(at(i))) {
    ++i;
    if (exists(i) && (at(i) == "no" || at(i) == "number")) ++i;
  }

  std::optional<std::uint64_t> chapter;
  std::size_t j = i;
  // Spoken digit by digit: "psalm one one nine", "john one four verse six".
  if (exists(i) && exists(i + 1) && !punct_before(i + 1) && !ordinal(i) && !ordinal(i + 1)) {
    auto d0 = first_spoken_digit(at(i));
    auto d1 = later_spoken_digit(at(i + 1));
    if (d0 && d1) {
      std::optional<std::uint64_t> cand;
      std::size_t cand_used = 0;
      if (exists(i + 2)) {
        auto d2 = punct_before(i + 2) || ordinal(i + 2) ? std::nullopt : later_spoken_digit(at(i + 2));
        if (d2) {
          cand = 100 * *d0 + 10 * *d1 + *d2;
          cand_used = 3;
        } else if (words::is_verse_keyword(at(i + 2))) {
          cand = 10 * *d0 + *d1;
          cand_used = 2;
        }
      }
      if (cand && *cand <= chapter_count) {
        chapter = cand;
        j = i + cand_used;
      }
    }
  }
  if (!chapter) {
    auto c = num_before_name(tokens, i, marks);
    if (!c) return AfterBook{};
    chapter = c->value;
    j = i + c->used;
  }

  AfterBook r;
  r.chapter = *chapter;
  if (exists(j) && at(j) == "and" && exists(j + 1) && words::is_verse_keyword(at(j + 1))) ++j;
  std::optional<NumSeq> verse;
  std::size_t verse_start = j;
  if (exists(j) && words::is_verse_keyword(at(j))) verse_start = j + 1;
  verse = num_before_name(tokens, verse_start, marks);
  if (!verse) {
    r.kind = AfterBook::Kind::chapter;
    r.next = j;
    return r;
  }
  j = verse_start + verse->used;
  r.kind = AfterBook::Kind::verse;
  r.verse = verse->value;

  std::size_t end_start = j;
  if (exists(j) && words::is_range_word(at(j)) && !(exists(j + 1) && words::is_verse_keyword(at(j + 1))))
    end_start = j + 1;
  auto e = num_before_name(tokens, end_start, marks);
  if (e && e->value > r.verse) {
    r.end = e->value;
    r.next = end_start + e->used;
  } else {
    r.next = j;
  }
  return r;
}

std::vector<AliasEntry> build_alias_list(std::span<const std::string> first_names) {
  std::vector<AliasEntry> list;
  list.reserve(BOOK_ALIASES.size() + 8);
  auto split = [](std::string_view s, std::uint32_t book) {
    AliasEntry e;
    e.book = book;
    std::size_t i = 0;
    while (true) {
      std::size_t j = s.find(' ', i);
      e.words.emplace_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
      if (j == std::string_view::npos) break;
      i = j + 1;
    }
    return e;
  };
  std::size_t k = 0;
  for (std::uint32_t book = 0; book < BOOK_COUNT; ++book) {
    std::size_t row_begin = k;
    while (k < BOOK_ALIASES.size() && BOOK_ALIASES[k].book == book) ++k;
    if (book < first_names.size()) {
      std::string own = to_lower(first_names[book]);
      bool present = false;
      for (std::size_t a = row_begin; a < k; ++a) present = present || BOOK_ALIASES[a].alias == own;
      if (!present) list.push_back(split(own, book));
    }
    for (std::size_t a = row_begin; a < k; ++a) list.push_back(split(BOOK_ALIASES[a].alias, book));
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const AliasEntry& a, const AliasEntry& b) { return a.words.size() > b.words.size(); });
  return list;
}

std::uint64_t letter_set(std::string_view word) {
  std::uint64_t m = 0;
  for (char c : word) {
    if (c >= 'a' && c <= 'z')
      m |= 1ULL << (c - 'a');
    else if (c >= '0' && c <= '9')
      m |= 1ULL << (26 + c - '0');
    else
      m |= 1ULL << 63;
  }
  return m;
}

std::size_t osa_distance(std::string_view a, std::string_view b, std::size_t limit) {
  const std::size_t n = a.size(), m = b.size();
  const std::size_t diff = n > m ? n - m : m - n;
  if (diff > limit) return limit + 1;
  if (n == 0 || m == 0) return std::max(n, m);
  // Three rows of the dynamic programme; words here are short, so they usually sit on the stack.
  constexpr std::size_t cap = 64;
  std::size_t stack_rows[3 * cap];
  std::vector<std::size_t> heap_rows;
  const std::size_t width = std::max(m + 1, cap);
  std::size_t* base = stack_rows;
  if (width > cap) {
    heap_rows.resize(3 * width);
    base = heap_rows.data();
  }
  std::size_t* prev2 = base;
  std::size_t* prev = base + width;
  std::size_t* cur = base + 2 * width;
  for (std::size_t j = 0; j <= m; ++j) prev[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    std::size_t row_min = cur[0];
    for (std::size_t j = 1; j <= m; ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t v = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) v = std::min(v, prev2[j - 2] + 1);
      cur[j] = v;
      row_min = std::min(row_min, v);
    }
    // OSA distances can still drop by a transposition from two rows back, but that needs
    // prev2 <= limit - 1, which a row minimum above limit rules out for all later rows.
    if (row_min > limit) return limit + 1;
    std::size_t* t = prev2;
    prev2 = prev;
    prev = cur;
    cur = t;
  }
  return prev[m];
}

}  // namespace quelt
