#include "quelt/import.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <unordered_map>

#include "quelt/books.hpp"
#include "quelt/builtin.hpp"
#include "quelt/unicode.hpp"

namespace quelt {
namespace {

using Json = nlohmann::json;  // members sorted by name (byte order), which the nested map needs
using Chapters = std::vector<std::vector<std::string>>;

// Chapter and verse numbers above this are skipped in every format: no book has more than
// 150 chapters or 176 verses, and the bound keeps a hostile file from making huge lists.
constexpr std::uint64_t MAX_NUMBER = 200;

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string ascii_alnum_only(std::string_view s) {
  std::string out;
  for (char c : s)
    if (is_ascii_alnum(c)) out.push_back(c);
  return out;
}

// Removes Unicode whitespace at both ends.
std::string_view trim(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    if (!is_whitespace(decode_utf8(s, j))) break;
    i = j;
  }
  s.remove_prefix(i);
  // Scan backwards over whole scalars: find the last non-space scalar.
  std::size_t end = 0;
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
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> num(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(i);
  }
  if (v.is_string()) return parse_digits(trim(v.get_ref<const std::string&>()));
  return std::nullopt;
}

struct WorkArea {
  std::array<Chapters, 66> books;

  void put(std::size_t book, std::uint64_t chapter, std::uint64_t verse, std::string_view text) {
    if (chapter == 0 || verse == 0 || chapter > MAX_NUMBER || verse > MAX_NUMBER) return;
    auto& chapters = books[book];
    if (chapters.size() < chapter) chapters.resize(chapter);
    auto& verses = chapters[chapter - 1];
    if (verses.size() < verse) verses.resize(verse);
    verses[verse - 1] = squash(text);
  }

  void put_chapters(std::size_t book, const Json& value) {
    if (!value.is_array()) return;
    std::uint64_t position = 0;
    for (const auto& el : value) {
      ++position;
      if (el.is_array()) {
        std::uint64_t vpos = 0;
        for (const auto& v : el) {
          ++vpos;
          if (v.is_string()) {
            put(book, position, vpos, v.get_ref<const std::string&>());
          } else if (v.is_object()) {
            auto t = v.find("text");
            auto n = v.find("verse");
            if (t == v.end() || !t->is_string() || n == v.end()) continue;
            if (auto vn = num(*n)) put(book, position, *vn, t->get_ref<const std::string&>());
          }
        }
      } else if (el.is_object()) {
        auto verses = el.find("verses");
        if (verses == el.end() || !verses->is_array()) continue;
        std::uint64_t chapter = position;
        if (auto c = el.find("chapter"); c != el.end())
          if (auto cn = num(*c)) chapter = *cn;
        std::uint64_t vpos = 0;
        for (const auto& v : *verses) {
          ++vpos;
          if (v.is_string()) {
            put(book, chapter, vpos, v.get_ref<const std::string&>());
          } else if (v.is_object()) {
            auto t = v.find("text");
            if (t == v.end() || !t->is_string()) continue;
            std::uint64_t verse = vpos;
            if (auto n = v.find("verse"); n != v.end())
              if (auto vn = num(*n)) verse = *vn;
            put(book, chapter, verse, t->get_ref<const std::string&>());
          }
        }
      }
    }
  }
};

Translation make_translation(std::string id, std::string name, std::array<Chapters, 66>&& books) {
  Translation t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.books.resize(66);
  for (std::size_t i = 0; i < 66; ++i) {
    t.books[i].n = std::string(BOOK_NAMES[i]);
    t.books[i].c = std::move(books[i]);
  }
  return t;
}

// A display name from a member: trimmed, used when not empty.
std::optional<std::string> name_member(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("name");
  if (it == value.end()) it = value.find("translation");
  if (it == value.end() || !it->is_string()) return std::nullopt;
  auto t = trim(it->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::size_t> book_of_member(const Json& row, const char* first, const char* second) {
  auto it = row.find(first);
  if (it == row.end()) it = row.find(second);
  if (it == row.end()) return std::nullopt;
  if (it->is_string())
    if (auto b = book_index_from_name(it->get_ref<const std::string&>())) return b;
  return std::nullopt;
}

std::optional<Translation> parse_json_bible(const Json& value, std::string id, std::string name) {
  WorkArea work;
  std::size_t book_names = 0;
  if (value.is_object())
    for (const auto& [k, v] : value.items())
      if (book_index_from_name(k)) ++book_names;

  if (book_names >= 20) {
    // Nested map: {"Genesis": {"1": {"1": "..."}}}.
    auto chapter_number = [](std::string_view key) { return parse_digits(trim(key)); };
    for (const auto& [k, v] : value.items()) {
      auto book = book_index_from_name(k);
      if (!book) continue;
      if (!v.is_object()) {
        work.put_chapters(*book, v);
        continue;
      }
      for (const auto& [ck, cv] : v.items()) {
        auto chapter = chapter_number(ck);
        if (!chapter) continue;
        if (cv.is_object()) {
          for (const auto& [vk, vv] : cv.items()) {
            auto verse = chapter_number(vk);
            if (verse && vv.is_string()) work.put(*book, *chapter, *verse, vv.get_ref<const std::string&>());
          }
        } else if (cv.is_array()) {
          std::uint64_t pos = 0;
          for (const auto& vv : cv) {
            ++pos;
            if (vv.is_string()) work.put(*book, *chapter, pos, vv.get_ref<const std::string&>());
          }
        }
      }
    }
  } else {
    const Json* rows = nullptr;
    if (value.is_object()) {
      auto it = value.find("books");
      if (it != value.end() && it->is_array()) rows = &*it;
    } else if (value.is_array()) {
      rows = &value;
    }
    if (rows && !rows->empty()) {
      const Json& first = rows->front();
      bool verse_rows = first.is_object() && first.contains("text") && first.contains("verse");
      if (verse_rows) {
        for (const auto& row : *rows) {
          if (!row.is_object()) continue;
          auto text = row.find("text");
          if (text == row.end() || !text->is_string()) continue;
          auto b = row.find("book_name");
          if (b == row.end()) b = row.find("book");
          if (b == row.end()) continue;
          std::optional<std::size_t> book;
          if (b->is_string()) book = book_index_from_name(b->get_ref<const std::string&>());
          if (!book) {
            auto n = num(*b);
            if (!n || *n < 1 || *n > 66) continue;
            book = static_cast<std::size_t>(*n - 1);
          }
          auto c = row.find("chapter");
          auto v = row.find("verse");
          if (c == row.end() || v == row.end()) continue;
          auto cn = num(*c), vn = num(*v);
          if (!cn || !vn) continue;
          work.put(*book, *cn, *vn, text->get_ref<const std::string&>());
        }
      } else {
        const bool by_position = rows->size() == 66;
        std::size_t position = 0;
        for (const auto& row : *rows) {
          std::size_t pos = position++;
          if (!row.is_object()) continue;
          auto book = book_of_member(row, "name", "book");
          if (!book) {
            if (!by_position) continue;
            book = pos;
          }
          auto ch = row.find("chapters");
          if (ch == row.end()) continue;
          work.put_chapters(*book, *ch);
        }
      }
    }
    if (auto n = name_member(value)) name = std::move(*n);
  }

  std::size_t filled = 0;
  for (const auto& b : work.books)
    if (!b.empty()) ++filled;
  if (filled < 27) return std::nullopt;
  return make_translation(std::move(id), std::move(name), std::move(work.books));
}

// ---------------------------------------------------------------- XML

std::string_view local_name(const char* name) {
  std::string_view n(name);
  auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

std::optional<std::uint64_t> number_attr(const pugi::xml_node& el, const char* name) {
  auto a = el.attribute(name);
  if (!a) return std::nullopt;
  return parse_digits(a.value());
}

// Character references can spell what UTF-8 cannot carry (surrogates); such bytes become
// U+FFFD so that every stored text writes and reads back as a translation file.
std::string sanitize(std::string s) {
  if (valid_utf8(s)) return s;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) append_utf8(out, decode_utf8(s, i));
  return out;
}

// Bounds the node visits of one import. Each verse, chapter and book scan looks at every
// element below it, which costs a few visits per node in a real file but grows with the square
// of the depth when a hostile file nests those elements in one another; such a file is refused
// instead of holding the program for minutes.
struct Budget {
  std::uint64_t left;
  bool step() {
    if (left == 0) return false;
    --left;
    return true;
  }
  bool exhausted() const { return left == 0; }
};

// All text inside an element, in document order, whitespace squashed. Iterative: nesting
// depth is whatever the file has.
std::string element_text(const pugi::xml_node& el, Budget& budget) {
  std::string raw;
  pugi::xml_node n = el.first_child();
  while (n && budget.step()) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) raw += n.value();
    if (n.type() == pugi::node_element && n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != el && !n.next_sibling()) n = n.parent();
    if (!n || n == el) break;
    n = n.next_sibling();
  }
  return squash(sanitize(std::move(raw)));
}

// Calls fn for every element below root (not root itself) in document order; fn returns
// false to stop.
template <class Fn>
void for_each_element(const pugi::xml_node& root, Budget& budget, Fn&& fn) {
  pugi::xml_node n = root.first_child();
  while (n && budget.step()) {
    if (n.type() == pugi::node_element) {
      if (!fn(n)) return;
      if (n.first_child()) {
        n = n.first_child();
        continue;
      }
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
}

using XmlArea = std::array<std::optional<Chapters>, 66>;

// The verses of one Zefania/OpenSong chapter, placed by their numbers (a verse the file
// omits stays an empty gap instead of pulling every later verse forward).
std::vector<std::string> read_verses(const pugi::xml_node& chapter, const char* tag, const char* attr, Budget& budget) {
  std::vector<std::string> verses;
  for_each_element(chapter, budget, [&](const pugi::xml_node& v) {
    if (std::string_view(v.name()) != tag) return true;
    auto n = number_attr(v, attr);
    if (!n || *n == 0 || *n > MAX_NUMBER) return true;
    std::string text = element_text(v, budget);
    if (text.empty()) return true;
    if (verses.size() < *n) verses.resize(*n);
    verses[*n - 1] = std::move(text);
    return true;
  });
  return verses;
}

void read_zefania(const pugi::xml_node& root, XmlArea& area, Budget& budget) {
  for_each_element(root, budget, [&](const pugi::xml_node& book) {
    if (std::string_view(book.name()) != "BIBLEBOOK") return true;
    auto bn = number_attr(book, "bnumber");
    if (!bn || *bn < 1 || *bn > 66) return true;
    Chapters chapters;
    for_each_element(book, budget, [&](const pugi::xml_node& ch) {
      if (std::string_view(ch.name()) != "CHAPTER") return true;
      auto cn = number_attr(ch, "cnumber");
      if (!cn || *cn < 1 || *cn > MAX_NUMBER) return true;
      auto verses = read_verses(ch, "VERS", "vnumber", budget);
      if (chapters.size() < *cn) chapters.resize(*cn);
      chapters[*cn - 1] = std::move(verses);
      return true;
    });
    if (!chapters.empty()) area[*bn - 1] = std::move(chapters);
    return true;
  });
}

void read_opensong(const pugi::xml_node& root, XmlArea& area, Budget& budget) {
  for_each_element(root, budget, [&](const pugi::xml_node& book) {
    if (std::string_view(book.name()) != "b") return true;
    auto b = book.attribute("n");
    if (!b) return true;
    auto index = book_index_by_name(b.value());
    if (!index) return true;
    for_each_element(book, budget, [&](const pugi::xml_node& ch) {
      if (std::string_view(ch.name()) != "c") return true;
      auto cn = number_attr(ch, "n");
      if (!cn || *cn < 1 || *cn > MAX_NUMBER) return true;
      auto verses = read_verses(ch, "v", "n", budget);
      auto& entry = area[*index];
      if (!entry) entry.emplace();
      if (entry->size() < *cn) entry->resize(*cn);
      (*entry)[*cn - 1] = std::move(verses);
      return true;
    });
    return true;
  });
}

struct OsisRef {
  std::size_t book;
  std::uint64_t chapter, verse;
};

// Reads an osisID ("Gen.1.1", pieces after the third ignored). None: not a verse of one of the
// 66 books (skipped). Sets bad when the book is known but chapter or verse is not a number.
std::optional<OsisRef> osis_ref(const pugi::xml_node& el, bool& bad) {
  auto id = el.attribute("osisID");
  if (!id) id = el.attribute("osisid");
  std::string_view value = id ? id.value() : "";
  std::array<std::string_view, 3> pieces;
  std::size_t count = 0;
  while (count < 3) {
    auto dot = value.find('.');
    pieces[count++] = value.substr(0, dot);
    if (dot == std::string_view::npos) break;
    value.remove_prefix(dot + 1);
  }
  if (count < 3) return std::nullopt;
  auto code = std::find(OSIS_BOOKS.begin(), OSIS_BOOKS.end(), pieces[0]);
  if (code == OSIS_BOOKS.end()) return std::nullopt;
  auto chapter = parse_digits(pieces[1]);
  auto verse = parse_digits(pieces[2]);
  if (!chapter || !verse) {
    bad = true;
    return std::nullopt;
  }
  return OsisRef{static_cast<std::size_t>(code - OSIS_BOOKS.begin()), *chapter, *verse};
}

void osis_store(XmlArea& area, const OsisRef& r, std::string text) {
  if (r.chapter == 0 || r.verse == 0 || r.chapter > MAX_NUMBER || r.verse > MAX_NUMBER) return;
  if (text.empty()) return;
  auto& entry = area[r.book];
  if (!entry) entry.emplace();
  if (entry->size() < r.chapter) entry->resize(r.chapter);
  auto& verses = (*entry)[r.chapter - 1];
  if (verses.size() < r.verse) verses.resize(r.verse);
  verses[r.verse - 1] = std::move(text);
}

// Verses either enclose their text (<verse osisID="Gen.1.1">text</verse>) or are marked by
// empty milestones (<verse sID=".." osisID="Gen.1.1"/> text <verse eID=".."/>), which many
// tools write; a milestone verse's text is everything between its start and its end.
// False when a verse of a known book has a chapter or verse that is not a number.
bool read_osis(const pugi::xml_node& doc, XmlArea& area, Budget& budget) {
  bool bad = false;
  std::optional<OsisRef> open;
  std::string open_text;
  auto close = [&] {
    if (open) osis_store(area, *open, squash(sanitize(std::move(open_text))));
    open.reset();
    open_text.clear();
  };
  pugi::xml_node n = doc.first_child();
  while (n && !bad && budget.step()) {
    bool descend = true;
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      if (open) open_text += n.value();
    } else if (n.type() == pugi::node_element && local_name(n.name()) == "verse") {
      if (n.attribute("eID")) {
        close();
      } else if (n.attribute("sID") && !n.first_child()) {
        close();
        open = osis_ref(n, bad);
      } else {
        if (auto r = osis_ref(n, bad)) osis_store(area, *r, element_text(n, budget));
        if (open) open_text += element_text(n, budget);
        descend = false;
      }
    }
    if (descend && n.type() == pugi::node_element && n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) n = n.parent();
    if (!n) break;
    n = n.next_sibling();
  }
  close();
  return !bad;
}

const std::unordered_map<std::string, std::size_t>& alias_map() {
  static const auto map = [] {
    std::unordered_map<std::string, std::size_t> m;
    for (const auto& a : BOOK_ALIASES) m.emplace(normalize_book_name(a.alias), a.book);
    return m;
  }();
  return map;
}

}  // namespace

std::optional<Translation> parse_translation_xml(std::string_view content, std::string_view name) {
  pugi::xml_document doc;
  // Whitespace-only text between inline elements separates words, so it is kept.
  unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
  auto result = doc.load_buffer(content.data(), content.size(), options, pugi::encoding_utf8);
  if (!result) return std::nullopt;
  pugi::xml_node root = doc.document_element();
  if (!root) return std::nullopt;
  std::string_view kind = local_name(root.name());

  std::string display = sanitize(std::string(name));
  auto attribute_name = [&](const char* attr) {
    auto t = trim(root.attribute(attr).value());
    if (!t.empty()) display = sanitize(std::string(t));
  };
  if (kind != "XMLBIBLE" && kind != "bible" && kind != "osis" && kind != "osisText") return std::nullopt;
  const std::uint64_t unlimited = ~std::uint64_t{0};
  Budget count{unlimited};
  for_each_element(doc, count, [](const pugi::xml_node&) { return true; });
  Budget budget{16 * (unlimited - count.left) + 4096};

  XmlArea area;
  if (kind == "XMLBIBLE") {
    attribute_name("biblename");
    read_zefania(root, area, budget);
  } else if (kind == "bible") {
    attribute_name("translation");
    read_opensong(root, area, budget);
  } else if (!read_osis(doc, area, budget)) {
    return std::nullopt;
  }
  if (budget.exhausted()) return std::nullopt;

  bool any = false;
  for (const auto& entry : area) {
    if (!entry) continue;
    for (const auto& ch : *entry)
      if (!ch.empty()) any = true;
  }
  if (!any) return std::nullopt;

  std::string id = ascii_alnum_only(to_lower(display));
  if (id.empty()) id = "imported";
  std::array<Chapters, 66> books;
  for (std::size_t i = 0; i < 66; ++i)
    if (area[i]) books[i] = std::move(*area[i]);
  return make_translation(std::move(id), std::move(display), std::move(books));
}

std::optional<Translation> parse_translation_any(std::string_view content, std::string_view default_name) {
  auto r = read_import(content, default_name);
  if (!r) return std::nullopt;
  return std::move(r->translation);
}

std::optional<ReadImport> read_import(std::string_view content, std::string_view default_name) {
  std::string_view rest = content;
  while (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  while (!rest.empty()) {
    std::size_t i = 0;
    if (!is_whitespace(decode_utf8(rest, i))) break;
    rest.remove_prefix(i);
  }
  auto derived = [](std::optional<Translation> t) -> std::optional<ReadImport> {
    if (!t) return std::nullopt;
    return ReadImport{std::move(*t), false};
  };
  if (rest.empty() || (rest.front() != '{' && rest.front() != '['))
    return derived(parse_translation_xml(content, default_name));

  std::string name = clean_translation_name(default_name);
  std::string id = translation_id(name);
  if (auto own = parse_translation(rest, id, name)) {
    // An "id" member equal to the one the name gives cannot be told from none; it names the
    // same id either way.
    const bool stated = own->id != id;
    return ReadImport{std::move(*own), stated};
  }

  Json value = Json::parse(rest.begin(), rest.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return derived(parse_json_bible(value, std::move(id), std::move(name)));
}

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
  if (is_builtin_id(id)) id += "-imported";
  return id;
}

std::optional<std::size_t> book_index_from_name(std::string_view name) {
  std::string s = to_lower(trim(name));
  static constexpr std::pair<std::string_view, std::string_view> PREFIXES[] = {
      {"iii ", "3 "}, {"ii ", "2 "}, {"i ", "1 "}, {"first ", "1 "}, {"second ", "2 "}, {"third ", "3 "}};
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
