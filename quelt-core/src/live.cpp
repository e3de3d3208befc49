// The live lookup over a stream of transcript pieces.
#include "quelt/live.hpp"

#include <algorithm>
#include <chrono>

namespace quelt {

// Seconds since the system clock's epoch, with their fraction; a clock set before the epoch gives
// 0.
double unix_now() {
  using namespace std::chrono;
  auto d = system_clock::now().time_since_epoch();
  if (d.count() < 0) return 0;
  return duration<double>(d).count();
}

// Both ends count as inside. A time later than now gives a negative age and is outside, so a clock
// that was set back makes stored state stale, not fresh.
bool within_window(double now, double at, double window) {
  const double age = now - at;
  return age >= 0 && age <= window;  // NaN fails both
}

namespace {

bool is_chapter_keyword(std::string_view t) { return t == "ch" || t == "chap" || t == "chapter" || t == "chapters"; }

// A bare "v" is missing on purpose of the scan in resolve: it counts only directly after a chapter
// number, through the next function.
bool is_verse_keyword(std::string_view t) { return t == "vs" || t == "verse" || t == "verses" || t == "versus"; }

bool is_verse_keyword_after_chapter(std::string_view t) { return t == "v" || is_verse_keyword(t); }

// "two" and "too" sound like "to" in speech. The looseness is bounded in resolve, where a range
// also needs a greater number after the word.
bool is_range_word(std::string_view t) {
  return t == "to" || t == "two" || t == "too" || t == "and" || t == "thru" || t == "till" || t == "until" ||
         t == "through";
}

bool has_label(const std::vector<VerseHit>& hits, const std::string& label) {
  return std::any_of(hits.begin(), hits.end(), [&](const VerseHit& h) { return h.label == label; });
}

bool is_ordinal(std::string_view t) { return t == "first" || t == "second" || t == "third"; }

}  // namespace

const Engine& LiveLookup::eng() const { return engine_ ? *engine_ : engine(); }

bool LiveLookup::tail_fresh(double now) const { return within_window(now, tail_at_, TAIL_WINDOW_S); }

// The tail's words come first, so a position below tail_.size() in the joined text means that the
// reference began in the earlier piece. lookup relies on this.
std::string LiveLookup::joined_with_tail(std::string_view text) const {
  std::string joined;
  for (const auto& t : tail_) {
    joined += t;
    joined += ' ';
  }
  joined += text;
  return joined;
}

// tail_at_ can stay as it is, because lookup tests for an empty tail before it looks at the time.
void LiveLookup::reset() {
  context_.reset();
  tail_.clear();
  labels_.clear();
}

void LiveLookup::set_context(std::uint64_t book, std::uint64_t chapter, double now) {
  context_ = Context{book, chapter, now};
}

// Resolves the piece alone first, and joins it with the tail only when an ordinal was cut off or
// nothing was found. Without commit the context, tail and labels stay untouched, so the same piece
// can be looked up again with the same state.
std::vector<VerseHit> LiveLookup::lookup(std::string_view text, TrId translation, bool commit, double now) {
  const Engine& e = eng();
  std::vector<VerseHit> hits = resolve(text, translation, e.lookup(text, translation), now);

  const bool fresh = !tail_.empty() && tail_fresh(now);
  // Ordinal join: "... we read in first" + "john 3 16" is 1 John, not John.
  if (fresh && is_ordinal(tail_.back()) && !hits.empty() && hits.front().reference &&
      hits.front().reference->pos == 0) {
    const std::string joined = joined_with_tail(text);
    // With the tail "we read in first" the ordinal is token 3, and only a joined reference
    // starting exactly there takes the place of the first hit.
    const std::uint32_t ordinal_pos = static_cast<std::uint32_t>(tail_.size() - 1);
    std::optional<VerseHit> first;
    for (auto& h : e.lookup(joined, translation)) {
      if (h.reference && h.reference->pos == ordinal_pos) {
        first = std::move(h);
        break;
      }
    }
    // An equal label means the ordinal changed nothing, and the hits of the piece alone stand.
    if (first && first->label != hits.front().label) {
      std::vector<VerseHit> one;
      one.push_back(std::move(*first));
      std::vector<VerseHit> joined_hits = resolve(joined, translation, std::move(one), now);
      for (std::size_t i = 1; i < hits.size(); ++i) joined_hits.push_back(std::move(hits[i]));
      hits = std::move(joined_hits);
    }
  } else if (fresh && hits.empty()) {
    // Carry-over: a reference cut in two ("... in john" + "3 16 says").
    const std::string joined = joined_with_tail(text);
    std::vector<VerseHit> candidates;
    for (auto& h : e.lookup(joined, translation)) {
      // For "in john" + "3 16 says" the reference starts at 1, below the tail's size of 2, so it
      // spans the cut. Labels of the last committed piece are passed over, or a reference wholly
      // inside the tail would be reported twice.
      if (h.reference && h.reference->pos < tail_.size() &&
          std::find(labels_.begin(), labels_.end(), h.label) == labels_.end())
        candidates.push_back(std::move(h));
    }
    if (!candidates.empty()) hits = resolve(joined, translation, std::move(candidates), now);
  }

  // This comes last because the joins above still need the old tail and labels. The tail is
  // replaced, not extended, so an empty piece clears it.
  if (commit) {
    TokenList toks(text);
    tail_.clear();
    if (!toks.empty_text()) {
      const std::size_t n = toks.size();
      for (std::size_t i = n > TAIL_TOKENS ? n - TAIL_TOKENS : 0; i < n; ++i) tail_.emplace_back(toks[i]);
    }
    labels_.clear();
    for (const auto& h : hits) labels_.push_back(h.label);
    tail_at_ = now;
    // The last hit sets the context. A piece without hits keeps the old one and its old time, so
    // it goes on ageing.
    if (!hits.empty() && hits.back().reference)
      context_ = Context{hits.back().reference->book, hits.back().reference->chapter, now};
  }
  return hits;
}

// Adds hits for spoken phrases such as "chapter 5" or "verse 3", whose book comes from a reference
// in the text or from the context. The hits passed in must come from this same text, since their
// pos is compared with token indexes here.
std::vector<VerseHit> LiveLookup::resolve(std::string_view text, TrId translation, std::vector<VerseHit> hits,
                                          double now) const {
  const Engine& e = eng();
  TokenList list(text);
  const std::size_t n = list.empty_text() ? 0 : list.size();
  const auto toks = list.tokens();

  // Taken once, before the scan: hits added below do not serve as references for later keywords.
  std::vector<BibleRef> refs;
  for (const auto& h : hits)
    if (h.reference) refs.push_back(*h.reference);

  std::optional<Context> ctx;
  if (context_ && within_window(now, context_->at, CONTEXT_WINDOW_S)) ctx = context_;

  std::vector<std::pair<std::uint64_t, std::uint64_t>> resolved;
  std::size_t j = 0;
  while (j < n) {
    const std::string_view t = toks[j];
    if (is_chapter_keyword(t)) {
      // "chapter 5" with a chapter in view; left alone right after a reference's start.
      const bool allowed = ctx && std::none_of(refs.begin(), refs.end(),
                                               [&](const BibleRef& r) { return r.pos <= j && j < r.pos + 5u; });
      // A reference at token 2 blocks the keyword at tokens 2 to 6; from 7 on it is allowed.
      auto num = parse_num_seq(toks, j + 1);
      if (!allowed || !num) {
        ++j;
        continue;
      }
      const std::uint64_t c = num->value;
      // For "chapter 5 verse 3" at j = 0, k is 2, the verse number is read at 3, and the scan goes
      // on at 4.
      const std::size_t k = j + 1 + num->used;
      std::optional<VerseHit> hit;
      std::size_t next = k;
      std::optional<NumSeq> v;
      if (k < n && is_verse_keyword_after_chapter(toks[k]) && (v = parse_num_seq(toks, k + 1))) {
        hit = e.verse_at(translation, ctx->book, c, v->value);
        next = k + 1 + v->used;
      } else {
        hit = e.chapter_hit(translation, ctx->book, c);
      }
      if (hit && !has_label(hits, hit->label)) hits.push_back(std::move(*hit));
      j = next;
      continue;
    }
    if (is_verse_keyword(t)) {
      auto num = parse_num_seq(toks, j + 1);
      if (!num) {
        ++j;
        continue;
      }
      const std::uint64_t v = num->value;
      const std::size_t after = j + 1 + num->used;
      // A reference that already has a verse, starting at most 6 tokens back, claims this keyword:
      // one at token 0 covers tokens up to 6, and 7 is free.
      const bool near = std::any_of(refs.begin(), refs.end(),
                                    [&](const BibleRef& r) { return r.pos <= j && j - r.pos <= 6 && r.verse; });
      const BibleRef* prev = nullptr;
      for (const auto& r : refs)
        if (r.pos < j) prev = &r;
      std::uint64_t book = 0, chapter = 0;
      // A reference earlier in the text wins over the context. With neither, or with a near one,
      // the number is skipped and nothing is added.
      if (prev && !near) {
        book = prev->book;
        chapter = prev->chapter;
      } else if (!prev && ctx && !near) {
        book = ctx->book;
        chapter = ctx->chapter;
      } else {
        j = after;
        continue;
      }
      std::optional<VerseHit> hit;
      std::optional<NumSeq> end;
      // The range has to rise: "verse 4 to 2" gives verse 4 alone. A range without a hit also
      // falls back to its first verse.
      if (after < n && is_range_word(toks[after]) && (end = parse_num_seq(toks, after + 1)) && end->value > v) {
        hit = e.verse_range_hit(translation, book, chapter, v, end->value);
        if (!hit) hit = e.verse_at(translation, book, chapter, v);
      } else {
        hit = e.verse_at(translation, book, chapter, v);
      }
      if (hit) {
        // Noted even when the label is already among the hits, so that the chapter-only hit is
        // still dropped below.
        resolved.emplace_back(book, chapter);
        if (!has_label(hits, hit->label)) hits.push_back(std::move(*hit));
      }
      // The range word and its number are scanned again as ordinary tokens.
      j = after;
      continue;
    }
    ++j;
  }

  // A chapter-only hit gives way once a verse in that chapter was found: "john 3" followed by
  // "verse 16" keeps just the verse. Hits without a reference stay.
  std::erase_if(hits, [&](const VerseHit& h) {
    if (!h.reference || h.reference->verse) return false;
    return std::find(resolved.begin(), resolved.end(),
                     std::pair<std::uint64_t, std::uint64_t>{h.reference->book, h.reference->chapter}) !=
           resolved.end();
  });
  return hits;
}

}  // namespace quelt
