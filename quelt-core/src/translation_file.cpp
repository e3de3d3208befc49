/*
 * Turns the JSON text of one translation into a Translation and writes one back as JSON. Parsing
 * is a single forward pass: parse_translation checks the encoding, walks the top-level members and
 * hands the books down to read_books, read_book and read_chapters, which all advance the same
 * scanner. A false from one of these helpers ends the parse with nullopt, so a half-filled result
 * never reaches the caller. write_translation sends its strings through append_json_string and
 * writes books in the object form, one of the two that the reader takes.
 */
#include "quelt/translation_file.hpp"

#include "json_scan.hpp"
#include "quelt/unicode.hpp"

namespace quelt {
namespace {

using detail::JsonScanner;

// "c": an array of chapters, each an array of verse strings.
bool read_chapters(JsonScanner& js, std::vector<std::vector<std::string>>& out) {
  out.clear();
  if (!js.eat('[')) return false;
  if (js.eat(']')) return true;
  out.reserve(64);
  do {
    if (!js.eat('[')) return false;
    auto& verses = out.emplace_back();
    // An empty chapter is kept as an empty list. The continue goes to the loop's comma test, so a
    // further chapter or the closing bracket is still read as usual.
    if (js.eat(']')) continue;
    verses.reserve(32);
    do {
      if (!js.string(verses.emplace_back())) return false;
    } while (js.eat(','));
    if (!js.eat(']')) return false;
  } while (js.eat(','));
  return js.eat(']');
}

// In the object form the members may come in either order and unknown ones are skipped, but "n"
// and "c" must each appear exactly once, so {} fails.
bool read_book(JsonScanner& js, RawBook& book, std::string& scratch) {
  char c = js.peek();
  if (c == '[') {
    // The two-element form: [name, chapters].
    js.eat('[');
    if (!js.string(book.n) || !js.eat(',') || !read_chapters(js, book.c)) return false;
    return js.eat(']');
  }
  if (!js.eat('{')) return false;
  bool have_n = false, have_c = false;
  if (!js.eat('}')) {
    do {
      std::string_view k;
      if (!js.key(scratch, k) || !js.eat(':')) return false;
      if (k == "n") {
        if (have_n || !js.string(book.n)) return false;
        have_n = true;
      } else if (k == "c") {
        if (have_c || !read_chapters(js, book.c)) return false;
        have_c = true;
      } else if (!js.skip_value()) {
        return false;
      }
    } while (js.eat(','));
    if (!js.eat('}')) return false;
  }
  return have_n && have_c;
}

bool read_books(JsonScanner& js, std::vector<RawBook>& books) {
  books.clear();
  if (!js.eat('[')) return false;
  if (js.eat(']')) return false;  // not 66
  books.reserve(66);
  std::string scratch;
  do {
    // Refuses a 67th book before storing it. Too few books are caught by the count after the loop.
    if (books.size() == 66) return false;
    if (!read_book(js, books.emplace_back(), scratch)) return false;
  } while (js.eat(','));
  return js.eat(']') && books.size() == 66;
}

// An optional text member: a string is taken, any other value is validated and ignored.
bool read_optional_string(JsonScanner& js, std::optional<std::string>& out) {
  // A value that is not a string leaves out unset, so "id": null ends in the caller's default just
  // as a missing "id" does.
  if (js.peek() == '"') {
    std::string s;
    if (!js.string(s)) return false;
    out = std::move(s);
    return true;
  }
  return js.skip_value();
}

}  // namespace

std::optional<Translation> parse_translation(std::string_view text, std::string_view default_id,
                                             std::string_view default_name) {
  if (!valid_utf8(text)) return std::nullopt;
  JsonScanner js(text);
  if (!js.eat('{')) return std::nullopt;

  std::optional<std::string> id, name, abbrev, edition, copyright;
  bool seen[6] = {};
  Translation t;
  bool have_books = false;
  std::string scratch;
  if (!js.eat('}')) {
    do {
      std::string_view k;
      if (!js.key(scratch, k) || !js.eat(':')) return std::nullopt;
      // The slot is both the index into seen and the switch case, so a new member needs a new
      // number in all three places.
      int slot = k == "id"          ? 0
                 : k == "name"      ? 1
                 : k == "books"     ? 2
                 : k == "abbrev"    ? 3
                 : k == "edition"   ? 4
                 : k == "copyright" ? 5
                                    : -1;
      if (slot < 0) {
        if (!js.skip_value()) return std::nullopt;
        continue;
      }
      // A member given twice is ambiguous; the writer never does it.
      if (seen[slot]) return std::nullopt;
      // Set before the value is looked at: "id": null followed by "id": "x" is refused, although
      // the first set nothing.
      seen[slot] = true;
      bool ok = true;
      switch (slot) {
        case 0:
          ok = read_optional_string(js, id);
          break;
        case 1:
          ok = read_optional_string(js, name);
          break;
        case 2:
          ok = read_books(js, t.books);
          have_books = ok;
          break;
        case 3:
          ok = read_optional_string(js, abbrev);
          break;
        case 4:
          ok = read_optional_string(js, edition);
          break;
        case 5:
          ok = read_optional_string(js, copyright);
          break;
      }
      if (!ok) return std::nullopt;
    } while (js.eat(','));
    if (!js.eat('}')) return std::nullopt;
  }
  // Only "books" is required. Text after the closing brace also fails the parse.
  if (!js.at_end() || !have_books) return std::nullopt;

  // The default stands in only for an absent id; an id given as "" stays empty. Either one is
  // lowercased.
  t.id = to_lower(id ? std::string_view(*id) : default_id);
  t.name = name ? std::move(*name) : std::string(default_name);
  if (abbrev) t.abbrev = std::move(*abbrev);
  if (edition) t.edition = std::move(*edition);
  if (copyright) t.copyright = std::move(*copyright);
  return t;
}

// Copies unescaped stretches whole: start marks the first byte not yet written. For a, newline, b
// the loop appends "a" at i = 1, writes \n and sets start to 2; the append after the loop adds
// "b".
void append_json_string(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up pass through instead of comparing below 0x20
    // where char is signed.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(HEX[c >> 4]);
        out.push_back(HEX[c & 0xF]);
    }
  }
  out.append(s.data() + start, s.size() - start);
  out.push_back('"');
}

std::string write_translation(const Translation& t) {
  // Adds up the punctuation to avoid regrowth: 16 bytes for a book's {"n":"","c":[]} and comma, 3
  // for a chapter's brackets and comma, 3 for a verse's quotes and comma. The extra 1/64 leaves
  // room for escapes; beyond that the string simply grows.
  std::size_t size = 128 + t.id.size() + t.name.size() + t.abbrev.size() + t.edition.size() + t.copyright.size();
  for (const auto& b : t.books) {
    size += 16 + b.n.size();
    for (const auto& ch : b.c) {
      size += 3;
      for (const auto& v : ch) size += v.size() + 3;
    }
  }
  std::string out;
  out.reserve(size + size / 64);
  out += "{\"id\":";
  append_json_string(out, t.id);
  out += ",\"name\":";
  append_json_string(out, t.name);
  out += ",\"books\":[";
  for (std::size_t bi = 0; bi < t.books.size(); ++bi) {
    const auto& b = t.books[bi];
    if (bi) out.push_back(',');
    out += "{\"n\":";
    append_json_string(out, b.n);
    out += ",\"c\":[";
    for (std::size_t ci = 0; ci < b.c.size(); ++ci) {
      if (ci) out.push_back(',');
      out.push_back('[');
      const auto& ch = b.c[ci];
      for (std::size_t vi = 0; vi < ch.size(); ++vi) {
        if (vi) out.push_back(',');
        append_json_string(out, ch[vi]);
      }
      out.push_back(']');
    }
    out += "]}";
  }
  out += "],\"abbrev\":";
  append_json_string(out, t.abbrev);
  out += ",\"edition\":";
  append_json_string(out, t.edition);
  out += ",\"copyright\":";
  append_json_string(out, t.copyright);
  out.push_back('}');
  return out;
}

}  // namespace quelt
