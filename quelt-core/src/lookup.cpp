// Verse lookups: references checked against the chosen translation and made into hits with
// their display labels and texts. Each public call takes the read lock once.
#include <charconv>

#include "quelt/engine.hpp"

namespace quelt {

namespace {

// The largest 64-bit value has 20 decimal digits, so 24 bytes always hold it and the conversion
// cannot fail for lack of room.
void append_number(std::string& s, std::uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, res.ptr);
}

}  // namespace

// Builds labels such as "John 3:16-18", or "John 3" without a verse. A book with a single chapter
// leaves the chapter number out: "Jude 3" is its verse 3. An unknown book gives an empty label,
// but chapter and verse are printed as given, unchecked.
std::string ref_label_books(std::span<const RawBook> books, const BibleRef& r) {
  std::string label;
  if (r.book >= books.size()) return label;
  const RawBook& book = books[r.book];
  label = book.n == "Psalms" ? std::string("Psalm") : book.n;
  const bool one_chapter = book.c.size() == 1;
  if (!r.verse) {
    if (!one_chapter) {
      label.push_back(' ');
      append_number(label, r.chapter);
    }
    return label;
  }
  label.push_back(' ');
  if (!one_chapter) {
    append_number(label, r.chapter);
    label.push_back(':');
  }
  append_number(label, *r.verse);
  if (r.end_verse) {
    label.push_back('-');
    append_number(label, *r.end_verse);
  }
  return label;
}

// Books count from 0 while chapters and verses count from 1, hence the subtractions. A place that
// does not exist gives an empty text.
std::string get_verse_books(std::span<const RawBook> books, const BibleRef& r) {
  std::string text;
  if (r.book >= books.size() || r.chapter == 0 || r.chapter > books[r.book].c.size()) return text;
  const auto& chapter = books[r.book].c[r.chapter - 1];
  // A reference to a whole chapter carries only the text of its first verse.
  if (!r.verse) return chapter.empty() ? text : chapter.front();
  const std::uint64_t from = *r.verse;
  // In a chapter of 36 verses, 16-40 reads 16 to 36. A start beyond the chapter leaves the end
  // below it, so the loop never runs.
  const std::uint64_t to = std::min<std::uint64_t>(r.end_verse.value_or(from), chapter.size());
  // The test against 1 stops a verse 0 before it could index in front of the chapter.
  for (std::uint64_t v = from; v >= 1 && v <= to; ++v) {
    if (v > from) text.push_back(' ');
    text.append(chapter[v - 1]);
  }
  return text;
}

std::size_t Engine::tr_index(TrId id) const {
  std::shared_lock lk(lock_);
  return tr_index_locked(id);
}

// The caller must hold lock_. A missing, empty or unknown id falls back to 0, the first
// translation, and 0 comes back even when none are loaded, so the index still needs a check before
// use.
std::size_t Engine::tr_index_locked(TrId id) const {
  if (!id || id->empty()) return 0;
  for (std::size_t i = 0; i < translations_.size(); ++i)
    if (translations_[i].id == *id) return i;
  return 0;
}

std::optional<BibleRef> Engine::valid_ref(std::size_t translation, std::uint64_t book, std::uint64_t chapter,
                                          std::optional<std::uint64_t> verse,
                                          std::optional<std::uint64_t> end_verse) const {
  std::shared_lock lk(lock_);
  return valid_ref_locked(translation, book, chapter, verse, end_verse);
}

// Each check guards the indexing after it, so their order matters. A bad book, chapter or verse
// refuses the whole reference, while a bad end is only dropped: with 36 verses, 16-40 and 16-16
// both become 16.
std::optional<BibleRef> Engine::valid_ref_locked(std::size_t translation, std::uint64_t book, std::uint64_t chapter,
                                                 std::optional<std::uint64_t> verse,
                                                 std::optional<std::uint64_t> end_verse) const {
  if (translation >= translations_.size()) return std::nullopt;
  const auto& books = translations_[translation].books;
  if (book >= books.size()) return std::nullopt;
  const auto& chapters = books[book].c;
  if (chapter == 0 || chapter > chapters.size()) return std::nullopt;
  BibleRef r;
  // Narrowing comes after the range check, so a huge argument is refused instead of wrapping into
  // a small, real number.
  r.book = static_cast<std::uint32_t>(book);
  r.chapter = static_cast<std::uint32_t>(chapter);
  if (!verse) return r;  // an end without a verse is dropped
  const std::uint64_t count = chapters[chapter - 1].size();
  if (*verse < 1 || *verse > count) return std::nullopt;
  r.verse = static_cast<std::uint32_t>(*verse);
  if (end_verse && *end_verse > *verse && *end_verse <= count) r.end_verse = static_cast<std::uint32_t>(*end_verse);
  return r;
}

// Indexes the translation unchecked, so callers validate under the same lock first.
VerseHit Engine::make_hit_locked(std::size_t translation, const BibleRef& shown, const BibleRef& reference) const {
  const Translation& t = translations_[translation];
  VerseHit h;
  h.label = ref_label_books(t.books, shown);
  h.text = get_verse_books(t.books, shown);
  h.reference = reference;
  h.translation = t.name;
  return h;
}

std::vector<VerseHit> Engine::lookup(std::string_view text, TrId id) const {
  // The parses take the read lock for themselves, before and apart from ours.
  std::vector<BibleRef> refs = parse_refs(text);
  // Correction is tried only when the text as written names nothing, and an unchanged result is
  // not parsed again.
  if (refs.empty()) {
    std::string corrected = correct_book_names(text);
    if (corrected != text) refs = parse_refs(corrected);
  }
  std::vector<VerseHit> hits;
  if (refs.empty()) return hits;
  std::shared_lock lk(lock_);
  const std::size_t t = tr_index_locked(id);
  for (const BibleRef& r : refs) {
    // Parsing used the first translation's counts under an earlier lock, so a reference may not
    // exist in the chosen translation; such ones are skipped.
    if (!valid_ref_locked(t, r.book, r.chapter, r.verse, r.end_verse)) continue;
    // Label and text follow the reference as parsed: an end beyond this translation's
    // chapter still shows in the label while the text stops at its last verse.
    hits.push_back(make_hit_locked(t, r, r));
  }
  return hits;
}

std::optional<VerseHit> Engine::verse_at(TrId id, std::uint64_t book, std::uint64_t chapter,
                                         std::uint64_t verse) const {
  std::shared_lock lk(lock_);
  const std::size_t t = tr_index_locked(id);
  auto r = valid_ref_locked(t, book, chapter, verse, std::nullopt);
  if (!r) return std::nullopt;
  return make_hit_locked(t, *r, *r);
}

std::vector<VerseHit> Engine::verse_range(TrId id, std::uint64_t book, std::uint64_t chapter, std::uint64_t from,
                                          std::uint64_t to) const {
  std::vector<VerseHit> hits;
  std::shared_lock lk(lock_);
  const std::size_t t = tr_index_locked(id);
  auto r = valid_ref_locked(t, book, chapter, from, to);
  if (!r) return hits;
  // The end survives validation only if it lies after the start and inside the chapter. Otherwise
  // one hit remains, and the reserve below stays bounded by the chapter's length.
  const std::uint64_t last = r->end_verse ? to : from;
  hits.reserve(last - from + 1);
  for (std::uint64_t v = from; v <= last; ++v) {
    BibleRef one = *r;
    one.verse = static_cast<std::uint32_t>(v);
    // Without the reset each hit would be labelled and filled with the rest of the range.
    one.end_verse.reset();
    hits.push_back(make_hit_locked(t, one, one));
  }
  return hits;
}

// Unlike verse_range, gives one hit for the whole span, its verses joined by blanks under one
// label.
std::optional<VerseHit> Engine::verse_range_hit(TrId id, std::uint64_t book, std::uint64_t chapter, std::uint64_t from,
                                                std::uint64_t to) const {
  std::shared_lock lk(lock_);
  const std::size_t t = tr_index_locked(id);
  auto r = valid_ref_locked(t, book, chapter, from, to);
  if (!r) return std::nullopt;
  return make_hit_locked(t, *r, *r);
}

std::optional<VerseHit> Engine::chapter_hit(TrId id, std::uint64_t book, std::uint64_t chapter) const {
  std::shared_lock lk(lock_);
  const std::size_t t = tr_index_locked(id);
  auto r = valid_ref_locked(t, book, chapter, std::nullopt, std::nullopt);
  if (!r) return std::nullopt;
  return make_hit_locked(t, *r, *r);
}

std::vector<BookStructure> Engine::structure(TrId id) const {
  std::vector<BookStructure> out;
  std::shared_lock lk(lock_);
  // Needed because the index is 0 even for an empty list.
  if (translations_.empty()) return out;
  const Translation& t = translations_[tr_index_locked(id)];
  out.reserve(t.books.size());
  for (std::size_t b = 0; b < t.books.size(); ++b) {
    BookStructure s;
    // Names come from the fixed list, not the translation. A book beyond it keeps its entry with
    // an empty name, so positions still match book indexes.
    s.name = b < BOOK_NAMES.size() ? BOOK_NAMES[b] : std::string_view{};
    s.chapters.reserve(t.books[b].c.size());
    for (const auto& ch : t.books[b].c) s.chapters.push_back(static_cast<std::uint32_t>(ch.size()));
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace quelt
