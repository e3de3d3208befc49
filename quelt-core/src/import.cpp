/*
 * Turns the content of a foreign Bible file into a Translation and supplies the text, number and
 * name helpers the format readers share. read_import looks at the first significant character: a
 * brace or bracket leads to the JSON readers, the project's own format first, and anything else to
 * the XML reader. Those readers put verses in place with place_verse and collect remarks in one
 * Notes object, which is emptied into the report only after a reader has succeeded. Ids and book
 * lookups rest on the same reduction to lower-case ASCII letters and digits.
 */
#include "quelt/import.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>

#include "import_parts.hpp"
#include "quelt/books.hpp"
#include "quelt/builtin.hpp"
#include "quelt/unicode.hpp"

namespace quelt {

namespace {
bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

namespace import_parts {

std::string ascii_alnum_only(std::string_view s) {
  std::string out;
  for (char c : s)
    if (is_ascii_alnum(c)) out.push_back(c);
  return out;
}

// Removes Unicode whitespace at both ends.
std::string_view trim(std::string_view s) {
  // The result is a view into the caller's buffer, so it must not outlive it.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    if (!is_whitespace(decode_utf8(s, j))) break;
    i = j;
  }
  s.remove_prefix(i);
  // Scan backwards over whole scalars: find the last non-space scalar.
  std::size_t end = 0;
  // The walk runs forward, because scalars differ in length, and remembers where the last
  // non-space one ended. "a b " sets end to 1, then 3, which gives "a b"; text of blanks alone
  // leaves it 0.
  for (std::size_t k = 0; k < s.size();) {
    char32_t c = decode_utf8(s, k);
    if (!is_whitespace(c)) end = k;
  }
  return s.substr(0, end);
}

// Splits at runs of Unicode whitespace and joins the pieces with one space.
std::string squash(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending = false;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
        // A blank is only noted here and written before the next visible character, so leading and
        // trailing runs leave nothing behind.
        pending = !out.empty();
      } else {
        if (pending) out.push_back(' ');
        pending = false;
        out.push_back(static_cast<char>(b));
      }
      ++i;
      continue;
    }
    std::size_t start = i;
    char32_t c = decode_utf8(s, i);
    if (is_whitespace(c)) {
      pending = !out.empty();
    } else {
      if (pending) out.push_back(' ');
      pending = false;
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

// An optional "+" and one or more ASCII digits, the value fitting 64 bits.
std::optional<std::uint64_t> parse_digits(std::string_view s) {
  // from_chars does not accept a plus sign, so one is taken off first; "+12" gives 12, while "+"
  // and "++1" give none.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A value above 64 bits, such as 18446744073709551616, ends here as none instead of wrapping.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Needs n of at least 1, and a caller that bounds it, since the list grows to n entries. Verse 5
// arriving first leaves four empty texts before it, the mark for verses the translation lacks.
// True means only that two non-empty texts were joined, which callers report as a repeat.
bool place_verse(std::vector<std::string>& verses, std::uint64_t n, std::string text) {
  if (verses.size() < n) verses.resize(n);
  std::string& v = verses[n - 1];
  if (text.empty()) return false;
  if (v.empty()) {
    v = std::move(text);
    return false;
  }
  v.reserve(v.size() + 1 + text.size());
  v.push_back(' ');
  v.append(text);
  return true;
}

void Notes::skipped_book(std::string_view name, std::string_view why) {
  // Both come from the file: whitespace squashed, long ones cut at a character boundary.
  auto shown = [](std::string_view text) {
    constexpr std::size_t kMaxChars = 60;
    const std::string clean = squash(text);
    std::string out;
    for (std::size_t i = 0, count = 0; i < clean.size(); ++count) {
      if (count == kMaxChars) {
        out += "\u2026";
        break;
      }
      append_utf8(out, decode_utf8(clean, i));
    }
    return out;
  };
  const std::string n = shown(name), w = shown(why);
  // Gives "Tobit (unknown name)" for a named book and "a book numbered 67" for one without a name.
  std::string label = n.empty() ? "a book " + w : n + " (" + w + ")";
  // Readers may report the same book once per verse row, so an equal label counts once. The count
  // goes on past MAX_LISTED, where the list stops.
  if (!seen_.insert(label).second) return;
  ++report_.skipped_count;
  if (report_.skipped_books.size() < ImportReport::MAX_LISTED) report_.skipped_books.push_back(std::move(label));
}

void Notes::repeated(std::size_t book, std::uint64_t chapter, std::uint64_t verse) {
  repeats_[{book, chapter}].insert(verse);
}

// Moves the report out, so the object is spent afterwards; the rvalue qualifier makes callers say
// so with std::move.
ImportReport Notes::take() && {
  for (auto& [where, verses] : repeats_)
    report_.repeated.push_back({where.first, where.second, std::vector<std::uint64_t>(verses.begin(), verses.end())});
  return std::move(report_);
}

Translation make_translation(std::string id, std::string name, std::array<Chapters, 66>&& books) {
  Translation t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.books.resize(66);
  for (std::size_t i = 0; i < 66; ++i) {
    // Books are named from BOOK_NAMES by index, so the spelling in the imported file is not kept.
    t.books[i].n = std::string(BOOK_NAMES[i]);
    t.books[i].c = std::move(books[i]);
  }
  return t;
}

}  // namespace import_parts

using namespace import_parts;

namespace {

const std::unordered_map<std::string, std::size_t>& alias_map() {
  static const auto map = [] {
    std::unordered_map<std::string, std::size_t> m;
    // Keys get the same normalization as the lookup in book_index_by_name. If two aliases reduce
    // to one key, emplace keeps the first.
    for (const auto& a : BOOK_ALIASES) m.emplace(normalize_book_name(a.alias), a.book);
    return m;
  }();
  return map;
}

}  // namespace

std::optional<Translation> parse_translation_any(std::string_view content, std::string_view default_name) {
  auto r = read_import(content, default_name);
  if (!r.read) return std::nullopt;
  return std::move(r.read->translation);
}

ImportAttempt read_import(std::string_view content, std::string_view default_name) {
  std::string_view rest = content;
  while (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  while (!rest.empty()) {
    std::size_t i = 0;
    if (!is_whitespace(decode_utf8(rest, i))) break;
    rest.remove_prefix(i);
  }
  Notes notes;
  // The reader has already run when this receives its result, so the notes are complete. A failed
  // read gives an empty attempt and drops them.
  auto derived = [&](std::optional<Translation> t) -> ImportAttempt {
    if (!t) return {};
    return {ReadImport{std::move(*t), false, std::move(notes).take()}, {}};
  };
  if (rest.empty() || (rest.front() != '{' && rest.front() != '[')) {
    if (auto why = untrusted_xml_refusal(content)) return {std::nullopt, std::move(*why)};
    return derived(read_xml_bible(content, default_name, notes));
  }

  std::string name = clean_translation_name(default_name);
  std::string id = translation_id(name);
  // id and name are passed as fallbacks and only viewed, so they are still intact to be moved into
  // the second reader.
  if (auto own = parse_translation(rest, id, name)) {
    // An "id" member equal to the one the name gives cannot be told from none; it names the
    // same id either way.
    const bool stated = own->id != id;
    return {ReadImport{std::move(*own), stated, {}}, {}};
  }

  return derived(read_json_bible(rest, std::move(id), std::move(name), notes));
}

// Shortens at word ends, unlike translation_id. With a limit of 10, "New King James Version" keeps
// "new" and "king" (7), and "james" would make 12, so the id is "newking".
std::string made_id(std::string_view display_name, std::size_t limit) {
  const std::string lower = to_lower(display_name);
  std::string id = ascii_alnum_only(lower);
  if (id.empty()) return "imported";
  if (id.size() <= limit) return id;
  // Whole words while they fit. A word ends at a blank or at ASCII punctuation; other
  // characters (letters of other scripts) are dropped without ending it.
  std::string kept, word;
  for (std::size_t i = 0; i <= lower.size(); ++i) {
    const char c = i < lower.size() ? lower[i] : ' ';
    if (is_ascii_alnum(c)) {
      word.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x80 && !word.empty()) {
      if (kept.size() + word.size() > limit) break;
      kept += word;
      word.clear();
    }
  }
  // The first word alone exceeds the limit, so it is cut mid-word.
  if (kept.empty()) {
    id.resize(limit);
    return id;
  }
  return kept;
}

// "my-web_Bible" becomes "my web". Case is folded only for the comparison, and a name made up of
// dropped words alone, such as "Bible", comes back as it was given.
std::string clean_translation_name(std::string_view default_name) {
  std::string spaced(default_name);
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  std::string words = squash(spaced);
  std::string out;
  std::size_t start = 0;
  while (start <= words.size() && !words.empty()) {
    std::size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    std::string_view w(words.data() + start, end - start);
    std::string lower;
    for (char c : w) lower.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    if (lower != "bible" && lower != "json") {
      if (!out.empty()) out.push_back(' ');
      out.append(w);
    }
    start = end + 1;
  }
  if (out.empty()) return std::string(default_name);
  return out;
}

std::string translation_id(std::string_view display_name) {
  std::string id = ascii_alnum_only(to_lower(display_name));
  if (id.size() > 24) id.resize(24);
  if (id.empty()) return "imported";
  // Checked after the cut, because cutting can itself produce a built-in id. The suffix may take
  // the id past 24 characters.
  if (is_builtin_id(id)) id += "-imported";
  return id;
}

std::optional<std::size_t> book_index_from_name(std::string_view name) {
  std::string s = to_lower(trim(name));
  static constexpr std::pair<std::string_view, std::string_view> PREFIXES[] = {
      {"iii ", "3 "}, {"ii ", "2 "}, {"i ", "1 "}, {"first ", "1 "}, {"second ", "2 "}, {"third ", "3 "}};
  // The blank in each prefix keeps "isaiah" from being read as a numeral, and the earlier trim
  // lets a prefix match at the start. "II John" becomes "2 john", then the key "2john".
  for (const auto& [from, to] : PREFIXES) {
    if (s.starts_with(from)) {
      s = std::string(to) + s.substr(from.size());
      break;
    }
  }
  std::string key = ascii_alnum_only(s);
  static constexpr std::pair<std::string_view, std::string_view> SYNONYMS[] = {
      {"song", "songofsolomon"},
      {"songs", "songofsolomon"},
      {"songofsongs", "songofsolomon"},
      {"canticles", "songofsolomon"},
      {"psalm", "psalms"},
      {"qoheleth", "ecclesiastes"},
      {"ecclesiastesorthepreacher", "ecclesiastes"},
      {"apocalypse", "revelation"},
      {"revelations", "revelation"},
      {"therevelation", "revelation"},
      {"revelationofjohn", "revelation"}};
  for (const auto& [from, to] : SYNONYMS) {
    if (key == from) {
      key = to;
      break;
    }
  }
  static const auto names = [] {
    std::array<std::string, 66> n;
    for (std::size_t i = 0; i < 66; ++i) n[i] = ascii_alnum_only(to_lower(BOOK_NAMES[i]));
    return n;
  }();
  // The whole key must match; abbreviations are left to the alias table behind book_index_by_name,
  // which in turn does no prefix or synonym rewriting.
  for (std::size_t i = 0; i < 66; ++i)
    if (names[i] == key) return i;
  return std::nullopt;
}

std::string normalize_book_name(std::string_view name) { return ascii_alnum_only(to_lower(name)); }

std::optional<std::size_t> book_index_by_name(std::string_view name) {
  const auto& map = alias_map();
  auto it = map.find(normalize_book_name(name));
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace quelt
