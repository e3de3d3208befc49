// The scan of a whole text for references (two passes over its tokens) and the correction of
// one misheard book name. Counts of chapters and verses come from the first translation.
#include <algorithm>
#include <array>
#include <unordered_set>

#include "parser_words.hpp"
#include "quelt/engine.hpp"

namespace quelt {

namespace {

using Tokens = std::span<const std::string_view>;

struct Counts {
  const std::vector<RawBook>* books = nullptr;

  std::uint64_t chapters(std::uint32_t b) const { return b < books->size() ? (*books)[b].c.size() : 0; }
  std::uint64_t verses(std::uint32_t b, std::uint64_t c) const {
    if (c == 0 || c > chapters(b)) return 0;
    return (*books)[b].c[c - 1].size();
  }
};

struct Key {
  std::uint32_t book;
  std::uint64_t chapter;
  std::uint64_t verse;  // 0: none
  std::uint64_t end;    // 0: none
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& k) const {
    std::uint64_t h = k.book;
    h = h * 0x9E3779B97F4A7C15ULL ^ k.chapter;
    h = h * 0x9E3779B97F4A7C15ULL ^ k.verse;
    h = h * 0x9E3779B97F4A7C15ULL ^ k.end;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// The references of one text, first occurrence winning. Few texts hold many references, so
// the hash set is made only once a linear search would start to cost.
class Emitter {
 public:
  explicit Emitter(std::vector<BibleRef>& out) : out_(out) {}

  void emit(std::uint32_t book, std::uint64_t chapter, std::optional<std::uint64_t> verse,
            std::optional<std::uint64_t> end, std::size_t pos) {
    Key k{book, chapter, verse.value_or(0), end.value_or(0)};
    if (seen_.empty()) {
      for (const auto& kk : keys_)
        if (kk == k) return;
      keys_.push_back(k);
      if (keys_.size() > 16) seen_.insert(keys_.begin(), keys_.end());
    } else if (!seen_.insert(k).second) {
      return;
    }
    BibleRef r;
    r.book = book;
    // Values were checked against the first translation's counts, which fit.
    r.chapter = static_cast<std::uint32_t>(chapter);
    if (verse) r.verse = static_cast<std::uint32_t>(*verse);
    if (end) r.end_verse = static_cast<std::uint32_t>(*end);
    r.pos = static_cast<std::uint32_t>(pos);
    out_.push_back(r);
  }

 private:
  std::vector<BibleRef>& out_;
  std::vector<Key> keys_;
  std::unordered_set<Key, KeyHash> seen_;
};

std::optional<std::uint64_t> digits_value(std::string_view s) {
  std::uint64_t v = 0;
  for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');  // s comes from a u64
  return v;
}

}  // namespace

std::vector<BibleRef> Engine::parse_refs(std::string_view text) const {
  std::shared_lock lk(lock_);
  return parse_refs_locked(text);
}

std::vector<BibleRef> Engine::parse_refs_locked(std::string_view text) const {
  std::vector<BibleRef> out;
  if (translations_.empty()) return out;
  TokenList list(text);
  if (list.empty_text()) return out;
  const Tokens toks = list.tokens();
  const std::size_t n = toks.size();
  const Counts counts{&translations_.front().books};
  Emitter em(out);

  // The first alias (in list order) whose words are the tokens from p on, for every p, looked up
  // once: the scan reads it where it stands, and the numbers after a book read it ahead. The
  // first word of a name of more words ("2" of "psalm 23 2 kings 26") belongs to that name, and
  // so never to the reference before it, even when the name's own reference is not valid.
  // Transcript pieces are short: their table stays on the stack.
  std::array<const AliasEntry*, 64> alias_on_stack;
  std::vector<const AliasEntry*> alias_on_heap;
  const AliasEntry** alias_at = alias_on_stack.data();
  if (n > alias_on_stack.size()) {
    alias_on_heap.resize(n);
    alias_at = alias_on_heap.data();
  }
  for (std::size_t p = 0; p < n; ++p) {
    alias_at[p] = nullptr;
    for (std::uint32_t idx : alias_index_.find(toks[p])) {
      const AliasEntry& a = aliases_[idx];
      if (a.words.size() > n - p) continue;
      bool eq = true;
      for (std::size_t w = 1; w < a.words.size() && eq; ++w) eq = a.words[w] == toks[p + w];
      if (eq) {
        alias_at[p] = &a;
        if (a.words.size() > 1) list.mark(p, MARK_ORDINAL);
        break;
      }
    }
  }
  const auto marks = list.marks();
  auto match_alias = [&](std::size_t p) -> const AliasEntry* { return p < n ? alias_at[p] : nullptr; };

  // Steps shared by an alias and a book phrase: a chapter, or a verse inside its chapter.
  auto emit_plain = [&](std::uint32_t b, const AfterBook& r, std::size_t pos) {
    const std::uint64_t cb = counts.chapters(b);
    if (r.kind == AfterBook::Kind::nothing || r.chapter < 1 || r.chapter > cb) return;
    if (r.kind == AfterBook::Kind::chapter) {
      em.emit(b, r.chapter, std::nullopt, std::nullopt, pos);
      return;
    }
    const std::uint64_t vc = counts.verses(b, r.chapter);
    if (r.verse < 1 || r.verse > vc) return;
    std::optional<std::uint64_t> end;
    if (r.end && *r.end > r.verse && *r.end <= vc) end = r.end;
    em.emit(b, r.chapter, r.verse, end, pos);
  };

  // "john 316" -> 3:16 when exactly one split of the digits names a verse.
  auto digit_split = [&](std::uint32_t b, std::uint64_t chapter, std::size_t pos) -> bool {
    const std::string s = std::to_string(chapter);
    if (s.size() < 3) return false;
    const std::uint64_t cb = counts.chapters(b);
    int valid = 0;
    std::uint64_t vc = 0, vv = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
      if (s[i] == '0') continue;
      auto c = digits_value(std::string_view(s).substr(0, i));
      auto v = digits_value(std::string_view(s).substr(i));
      if (*c >= 1 && *c <= cb && *v >= 1 && *v <= counts.verses(b, *c)) {
        ++valid;
        vc = *c;
        vv = *v;
      }
    }
    if (valid != 1) return false;
    em.emit(b, vc, vv, std::nullopt, pos);
    return true;
  };

  std::size_t p = 0;
  while (p < n) {
    if (const AliasEntry* a = match_alias(p)) {
      const std::uint32_t b = a->book;
      const std::size_t q = p + a->words.size();
      const std::uint64_t cb = counts.chapters(b);
      const AfterBook r = parse_ref_after_book(toks, q, cb, marks);
      emit_plain(b, r, p);
      bool split = false;
      if (r.kind == AfterBook::Kind::chapter && r.chapter > cb) split = digit_split(b, r.chapter, p);
      std::size_t resume = q;
      if (r.kind != AfterBook::Kind::nothing) resume = std::max(resume, r.next);
      // A one-chapter book named with its verse alone: "jude 3", "jude verse 3".
      if (cb == 1 &&
          (r.kind == AfterBook::Kind::nothing || (r.kind == AfterBook::Kind::chapter && r.chapter != 1 && !split))) {
        std::size_t from = q;
        if (q < n && words::is_verse_keyword(toks[q])) from = q + 1;
        if (auto num = parse_num_seq(toks, from, marks)) {
          if (num->value >= 1 && num->value <= counts.verses(b, 1)) em.emit(b, 1, num->value, std::nullopt, p);
          resume = std::max(resume, from + num->used);
        }
      }
      p = resume;
      continue;
    }
    if (toks[p] == "book" && p + 1 < n && toks[p + 1] == "of") {
      if (const AliasEntry* a = match_alias(p + 2)) {
        const std::uint32_t b = a->book;
        const std::size_t q = p + 2 + a->words.size();
        const AfterBook r = parse_ref_after_book(toks, q, counts.chapters(b), marks);
        if (r.kind != AfterBook::Kind::nothing) {
          emit_plain(b, r, p);
          p = std::max(q, r.next);
          continue;
        }
      }
    }
    ++p;
  }

  // Second pass: "the third chapter of john", "read chapter 3 of john".
  for (std::size_t u = 1; u < n; ++u) {
    if (toks[u] != "chapter" && toks[u] != "chapters") continue;
    std::uint64_t num = 0;
    std::size_t k = 0;
    if (auto v = word_to_number(toks[u - 1])) {
      num = *v;
      k = u + 1;
    } else {
      auto s = parse_num_seq(toks, u + 1);
      if (!s) continue;
      std::size_t after = u + 1 + s->used;
      if (after >= n || toks[after] != "of") continue;
      num = s->value;
      k = after + 1;
    }
    if (k < n && toks[k] == "of") ++k;
    const AliasEntry* a = match_alias(k);
    if (!a) continue;
    const std::uint32_t b = a->book;
    std::size_t j = k + a->words.size();
    std::optional<NumSeq> v;
    if (j < n && words::is_verse_keyword(toks[j]))
      v = parse_num_seq(toks, j + 1, marks);
    else
      v = parse_num_seq(toks, j, marks);
    if (num < 1 || num > counts.chapters(b)) continue;
    if (v && v->value > counts.verses(b, num)) continue;
    std::optional<std::uint64_t> verse;
    if (v) verse = v->value;
    em.emit(b, num, verse, std::nullopt, u >= 2 ? u - 2 : 0);
  }

  std::stable_sort(out.begin(), out.end(), [](const BibleRef& x, const BibleRef& y) { return x.pos < y.pos; });
  return out;
}

namespace {

// Texts of up to this many words are tried whole for every candidate. In longer ones a window
// around the candidate is tried first; it reaches far enough for any reference the replaced
// word can be part of. After the book that is the longest spoken or typed reference ("first
// book of the kings chapter nineteen verses eleven through thirteen"); before it, the longest
// phrase the second pass completes with a book: the word before the chapter keyword (an
// ordinal, or a token the pass needs to stand before the keyword at all), the keyword, a
// "number" after it, a number of up to four words and "of" twice ("read chapter number one
// hundred and nineteen of of psalms").
constexpr std::size_t kWholeTextWords = 200;
constexpr std::size_t kWindowBefore = 1 + 1 + 1 + 4 + 2;
constexpr std::size_t kWindowAfter = 24;

// Whether x has at least k bits set. k is the few edits a word may still take, so clearing
// the lowest bit k times is cheaper than a population count, which without a processor
// instruction for it is a library call.
bool at_least_bits(std::uint64_t x, std::size_t k) {
  for (; k > 0; --k) {
    if (x == 0) return false;
    x &= x - 1;
  }
  return true;
}

bool is_word_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// One word of the text as normalize sees it: a run of ASCII letters and digits, lower-cased,
// and where it stands in the text.
struct Word {
  std::string_view lower;
  std::size_t begin = 0, end = 0;
};

}  // namespace

bool Engine::ends_ordinal_name(std::string_view before, std::string_view word) const {
  if (before == "1st") before = "first";
  if (before == "2nd") before = "second";
  if (before == "3rd") before = "third";
  for (std::uint32_t idx : alias_index_.find(before)) {
    const AliasEntry& a = aliases_[idx];
    if (a.words.size() == 2 && a.words[1] == word) return true;
  }
  return false;
}

std::string Engine::correct_book_names(std::string_view text) const {
  // Only the misheard word changes: the punctuation around the numbers still tells typed
  // "1:1-2" from spoken "one one two", so the corrected text means what the text would mean
  // with the right name in it.
  const std::string norm = normalize(text);
  std::vector<Word> words;
  for (std::size_t i = 0, k = 0; i < text.size();) {
    if (!is_word_byte(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && is_word_byte(text[j])) ++j;
    words.push_back(Word{std::string_view(norm).substr(k, j - i), i, j});
    k += j - i + 1;
    i = j;
  }
  std::optional<bool> unchanged_parses;  // the text itself, parsed at most once
  std::string joined;
  for (std::size_t w = 0; w < words.size(); ++w) {
    const std::string_view word = words[w].lower;
    if (word.size() < 4) continue;
    if (std::find(STOP_WORDS.begin(), STOP_WORDS.end(), word) != STOP_WORDS.end()) continue;
    const std::size_t limit = word.size() / 4;
    std::string_view best;
    std::size_t best_d = limit + 1;
    const std::uint64_t letters = letter_set(word);
    for (const Candidate& c : correction_candidates_) {
      const std::string_view cand = c.word;
      const std::size_t diff = cand.size() > word.size() ? cand.size() - word.size() : word.size() - cand.size();
      if (diff >= best_d) continue;
      // Cheap bound first: every letter held by one side only needs an edit of its own.
      if (at_least_bits(letters & ~c.letters, best_d) || at_least_bits(c.letters & ~letters, best_d)) continue;
      const std::size_t d = osa_distance(word, cand, best_d - 1);
      if (d < best_d) {
        best_d = d;
        best = cand;
        if (d == 0) break;
      }
    }
    if (best.empty()) continue;
    if (best_d == 0) {
      // The word is a name already: replacing it changes nothing of what the text means.
      if (!unchanged_parses) unchanged_parses = !parse_refs(text).empty();
      if (*unchanged_parses) return std::string(text);
      continue;
    }
    // The rest of a book name after its ordinal is not misheard: "2 kings 8 60" names no verse
    // of 2 Kings, and must not become 1 Kings 8:60 by reading "kings" as "1kings".
    if (w > 0 && ends_ordinal_name(words[w - 1].lower, word)) continue;
    // A long paste would re-parse (and re-join) the whole text for every near-miss word, which
    // grows with the square of its length and would hold the main thread for seconds. A
    // reference made by this replacement has to include the replaced word, so for long texts
    // only a window around it is parsed first, and the whole text only when the window finds one.
    if (words.size() > kWholeTextWords) {
      const std::size_t from = w > kWindowBefore ? w - kWindowBefore : 0;
      const std::size_t to = std::min(words.size(), w + kWindowAfter + 1);
      joined.assign(text.substr(words[from].begin, words[w].begin - words[from].begin));
      joined.append(best);
      joined.append(text.substr(words[w].end, words[to - 1].end - words[w].end));
      if (parse_refs(joined).empty()) continue;
    }
    joined.assign(text.substr(0, words[w].begin));
    joined.append(best);
    joined.append(text.substr(words[w].end));
    if (!parse_refs(joined).empty()) return joined;
  }
  return std::string(text);
}

}  // namespace quelt
