// XML bibles: Zefania, OpenSong and OSIS, read under a budget that bounds the work a hostile file
// can cause.
#include <algorithm>
#include <array>
#include <pugixml.hpp>

#include "import_parts.hpp"
#include "quelt/books.hpp"
#include "quelt/unicode.hpp"

namespace quelt {

using namespace import_parts;

namespace {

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

// A line break inside a verse (Zefania's BR, OSIS's lb). Files put it between two words with no
// blank around it, so it stands for one: without it the words would run together on the wall.
bool line_break(const pugi::xml_node& n) {
  if (n.type() != pugi::node_element) return false;
  const std::string_view name = local_name(n.name());
  return name == "BR" || name == "lb";
}

// All text inside an element, in document order, a line break counting as a blank, whitespace
// squashed. Iterative: nesting depth is whatever the file has.
std::string element_text(const pugi::xml_node& el, Budget& budget) {
  std::string raw;
  pugi::xml_node n = el.first_child();
  while (n && budget.step()) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) raw += n.value();
    if (line_break(n)) raw += ' ';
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

// The index of a book that is none of the 66: it is read, to learn whether it holds verses,
// and reported as left out.
constexpr std::size_t kUnknownBook = 66;

// The verses of one Zefania/OpenSong chapter, placed by their numbers (a verse the file
// omits stays an empty gap instead of pulling every later verse forward). `repeated` gets each
// number that the chapter gives more than once.
std::vector<std::string> read_verses(const pugi::xml_node& chapter, const char* tag, const char* attr, Budget& budget,
                                     std::vector<std::uint64_t>& repeated) {
  std::vector<std::string> verses;
  for_each_element(chapter, budget, [&](const pugi::xml_node& v) {
    if (std::string_view(v.name()) != tag) return true;
    auto n = number_attr(v, attr);
    if (!n || *n == 0 || *n > MAX_NUMBER) return true;
    std::string text = element_text(v, budget);
    if (text.empty()) return true;
    if (place_verse(verses, *n, std::move(text))) repeated.push_back(*n);
    return true;
  });
  return verses;
}

bool holds_verses(const Chapters& chapters) {
  for (const auto& ch : chapters)
    for (const auto& v : ch)
      if (!v.empty()) return true;
  return false;
}

// Zefania books are known by number alone; a book numbered outside 1 to 66 (an apocryphal book,
// or a file's own numbering) is read, to learn whether it holds verses, and then left out.
void read_zefania(const pugi::xml_node& root, XmlArea& area, Budget& budget, Notes& notes) {
  for_each_element(root, budget, [&](const pugi::xml_node& book) {
    if (std::string_view(book.name()) != "BIBLEBOOK") return true;
    auto bn = number_attr(book, "bnumber");
    const bool known = bn && *bn >= 1 && *bn <= 66;
    Chapters chapters;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> repeats;
    for_each_element(book, budget, [&](const pugi::xml_node& ch) {
      if (std::string_view(ch.name()) != "CHAPTER") return true;
      auto cn = number_attr(ch, "cnumber");
      if (!cn || *cn < 1 || *cn > MAX_NUMBER) return true;
      std::vector<std::uint64_t> repeated;
      auto verses = read_verses(ch, "VERS", "vnumber", budget, repeated);
      if (!repeated.empty()) repeats.emplace_back(*cn, std::move(repeated));
      if (chapters.size() < *cn) chapters.resize(*cn);
      chapters[*cn - 1] = std::move(verses);
      return true;
    });
    if (!known) {
      if (holds_verses(chapters)) {
        std::string_view name = trim(book.attribute("bname").value());
        if (name.empty()) name = trim(book.attribute("bsname").value());
        // A number that is not plain digits is quoted, so that " 2" does not read as 2.
        auto number = book.attribute("bnumber");
        std::string why = "without a number";
        if (number) why = bn ? "numbered " + std::to_string(*bn) : "numbered \"" + sanitize(number.value()) + "\"";
        notes.skipped_book(sanitize(std::string(name)), why);
      }
      return true;
    }
    for (const auto& [chapter, verses] : repeats)
      for (auto v : verses) notes.repeated(*bn - 1, chapter, v);
    if (!chapters.empty()) area[*bn - 1] = std::move(chapters);
    return true;
  });
}

// OpenSong books are known by name; a name that is none of the known ones is left out the same way.
void read_opensong(const pugi::xml_node& root, XmlArea& area, Budget& budget, Notes& notes) {
  for_each_element(root, budget, [&](const pugi::xml_node& book) {
    if (std::string_view(book.name()) != "b") return true;
    auto b = book.attribute("n");
    const std::size_t index = b ? book_index_by_name(b.value()).value_or(kUnknownBook) : kUnknownBook;
    std::optional<Chapters> unknown;
    for_each_element(book, budget, [&](const pugi::xml_node& ch) {
      if (std::string_view(ch.name()) != "c") return true;
      auto cn = number_attr(ch, "n");
      if (!cn || *cn < 1 || *cn > MAX_NUMBER) return true;
      std::vector<std::uint64_t> repeated;
      auto verses = read_verses(ch, "v", "n", budget, repeated);
      if (index != kUnknownBook)
        for (auto v : repeated) notes.repeated(index, *cn, v);
      auto& entry = index != kUnknownBook ? area[index] : unknown;
      if (!entry) entry.emplace();
      if (entry->size() < *cn) entry->resize(*cn);
      (*entry)[*cn - 1] = std::move(verses);
      return true;
    });
    if (unknown && holds_verses(*unknown))
      notes.skipped_book(sanitize(b ? b.value() : ""), b && *b.value() ? "unknown name" : "without a name");
    return true;
  });
}

struct OsisRef {
  std::size_t book;  // kUnknownBook for a code that is none of the 66
  std::uint64_t chapter, verse;
  std::string_view code;
};

// Reads an osisID ("Gen.1.1", pieces after the third ignored). None: not a verse reference
// (skipped). A code that is none of the 66 books gives kUnknownBook. Sets bad when the book is
// known but chapter or verse is not a number.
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
  if (code == OSIS_BOOKS.end()) return OsisRef{kUnknownBook, 0, 0, pieces[0]};
  auto chapter = parse_digits(pieces[1]);
  auto verse = parse_digits(pieces[2]);
  if (!chapter || !verse) {
    bad = true;
    return std::nullopt;
  }
  return OsisRef{static_cast<std::size_t>(code - OSIS_BOOKS.begin()), *chapter, *verse, pieces[0]};
}

void osis_store(XmlArea& area, const OsisRef& r, std::string text, Notes& notes) {
  if (r.book == kUnknownBook) {
    if (!text.empty()) notes.skipped_book(sanitize(std::string(r.code)), "unknown name");
    return;
  }
  if (r.chapter == 0 || r.verse == 0 || r.chapter > MAX_NUMBER || r.verse > MAX_NUMBER) return;
  if (text.empty()) return;
  auto& entry = area[r.book];
  if (!entry) entry.emplace();
  if (entry->size() < r.chapter) entry->resize(r.chapter);
  if (place_verse((*entry)[r.chapter - 1], r.verse, std::move(text))) notes.repeated(r.book, r.chapter, r.verse);
}

// Verses either enclose their text (<verse osisID="Gen.1.1">text</verse>) or are marked by
// empty milestones (<verse sID=".." osisID="Gen.1.1"/> text <verse eID=".."/>), which many
// tools write; a milestone verse's text is everything between its start and its end.
// False when a verse of a known book has a chapter or verse that is not a number.
bool read_osis(const pugi::xml_node& doc, XmlArea& area, Budget& budget, Notes& notes) {
  bool bad = false;
  std::optional<OsisRef> open;
  std::string open_text;
  auto close = [&] {
    if (open) osis_store(area, *open, squash(sanitize(std::move(open_text))), notes);
    open.reset();
    open_text.clear();
  };
  pugi::xml_node n = doc.first_child();
  while (n && !bad && budget.step()) {
    bool descend = true;
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      if (open) open_text += n.value();
    } else if (line_break(n)) {
      if (open) open_text += ' ';
    } else if (n.type() == pugi::node_element && local_name(n.name()) == "verse") {
      if (n.attribute("eID")) {
        close();
      } else if (n.attribute("sID") && !n.first_child()) {
        close();
        open = osis_ref(n, bad);
      } else {
        if (auto r = osis_ref(n, bad)) osis_store(area, *r, element_text(n, budget), notes);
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

}  // namespace

std::optional<std::string> untrusted_xml_refusal(std::string_view text) {
  std::size_t i = 0;
  while (text.substr(i, 3) == "\xEF\xBB\xBF") i += 3;
  auto skip_past = [&](std::string_view end) {
    auto at = text.find(end, i);
    i = at == std::string_view::npos ? text.size() : at + end.size();
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (text.substr(i, 2) == "<?") {
      skip_past("?>");
    } else if (text.substr(i, 4) == "<!--") {
      skip_past("-->");
    } else if (text.substr(i, 9) == "<!DOCTYPE") {
      // Its external identifiers are quoted and may hold "[" or ">"; the internal subset is the
      // bracket outside them.
      char quote = 0;
      for (i += 9; i < text.size(); ++i) {
        const char d = text[i];
        if (quote) {
          if (d == quote) quote = 0;
        } else if (d == '"' || d == '\'') {
          quote = d;
        } else if (d == '[') {
          return std::string(
              "Refused: this XML file carries a DOCTYPE with declarations of its own (an internal subset), which can "
              "make a small file grow without end. Remove the DOCTYPE from the file and import it again.");
        } else if (d == '>') {
          ++i;
          break;
        }
      }
    } else {
      break;  // the root element, or text the parser refuses
    }
  }
  return std::nullopt;
}

std::optional<Translation> parse_translation_xml(std::string_view content, std::string_view name) {
  if (untrusted_xml_refusal(content)) return std::nullopt;
  Notes notes;
  return read_xml_bible(content, name, notes);
}

std::optional<Translation> import_parts::read_xml_bible(std::string_view content, std::string_view name, Notes& notes) {
  pugi::xml_document doc;
  // Whitespace-only text between inline elements separates words, so it is kept. The document
  // type declaration is passed over unread (pugixml expands no entity but the five XML defines).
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
    read_zefania(root, area, budget, notes);
  } else if (kind == "bible") {
    attribute_name("translation");
    read_opensong(root, area, budget, notes);
  } else if (!read_osis(doc, area, budget, notes)) {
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

  std::array<Chapters, 66> books;
  for (std::size_t i = 0; i < 66; ++i)
    if (area[i]) books[i] = std::move(*area[i]);
  std::string id = made_id(display);
  return make_translation(std::move(id), std::move(display), std::move(books));
}

}  // namespace quelt
