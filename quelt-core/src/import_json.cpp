// JSON bibles in the common layouts: a nested map of books, chapters and verses; rows of verses;
// rows of books with their chapters.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "import_parts.hpp"
#include "quelt/books.hpp"
#include "quelt/import.hpp"

namespace quelt {

using namespace import_parts;

namespace {

using Json = nlohmann::json;  // members sorted by name (byte order), which the nested map needs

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

// The 66 books, and a 67th that reads a book of an unknown name to learn whether it holds
// verses (it is then reported as left out, never kept).
constexpr std::size_t kUnknown = 66;

struct WorkArea {
  std::array<Chapters, 67> books;
  Notes& notes;

  void put(std::size_t book, std::uint64_t chapter, std::uint64_t verse, std::string_view text) {
    if (chapter == 0 || verse == 0 || chapter > MAX_NUMBER || verse > MAX_NUMBER) return;
    auto& chapters = books[book];
    if (chapters.size() < chapter) chapters.resize(chapter);
    if (place_verse(chapters[chapter - 1], verse, squash(text)) && book != kUnknown)
      notes.repeated(book, chapter, verse);
  }

  // Whether the unknown book received a verse since the last call; empties it.
  bool take_unknown() {
    bool any = false;
    for (const auto& ch : books[kUnknown])
      for (const auto& v : ch) any = any || !v.empty();
    books[kUnknown].clear();
    return any;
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

// Builds the document as nlohmann's own reader does, but a member name that one object gives twice
// keeps both values: texts are joined with one space, in file order, and objects are merged member
// by member (any other value: the later one). A Bible laid out as a map that numbers a verse twice
// would otherwise lose the first text. `joined` records where texts three members deep (book,
// chapter, verse in that layout) were joined.
class JoiningDom {
 public:
  Json root;
  std::vector<std::array<std::string, 3>> joined;

  bool null() { return value(Json(nullptr)); }
  bool boolean(bool v) { return value(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return value(Json(v)); }
  bool string(std::string& v) { return value(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // A container being read, and the member name it takes in its parent (its index in an array).
  struct Frame {
    Json value;
    std::string key;
  };
  // Where a merge stands: the first three member names of its path, and its depth.
  struct Place {
    std::array<std::string, 3> names;
    std::size_t depth = 0;
    Place below(const std::string& k) const {
      Place p = *this;
      if (p.depth < 3) p.names[p.depth] = k;
      ++p.depth;
      return p;
    }
  };
  std::vector<Frame> stack_;
  std::string key_;

  std::string own_key() {
    if (!stack_.empty() && stack_.back().value.is_array()) return std::to_string(stack_.back().value.size());
    return std::move(key_);
  }
  bool open(Json v) {
    std::string k = own_key();
    stack_.push_back({std::move(v), std::move(k)});
    return true;
  }
  bool close() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    key_ = std::move(f.key);
    return value(std::move(f.value));
  }
  bool value(Json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return true;
    }
    Json& parent = stack_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return true;
    }
    auto it = parent.find(key_);
    if (it == parent.end()) {
      parent.emplace(std::move(key_), std::move(v));
      return true;
    }
    Place at;
    for (std::size_t i = 1; i < stack_.size() && at.depth < 3; ++i) at = at.below(stack_[i].key);
    at = at.below(key_);
    at.depth = std::max(at.depth, stack_.size());
    merge(*it, std::move(v), std::move(at));
    return true;
  }
  // Iterative: the nesting is whatever the file has.
  void merge(Json& into, Json v, Place at) {
    struct Job {
      Json* into;
      Json v;
      Place at;
    };
    std::vector<Job> jobs;
    jobs.push_back({&into, std::move(v), std::move(at)});
    while (!jobs.empty()) {
      Job j = std::move(jobs.back());
      jobs.pop_back();
      if (j.into->is_string() && j.v.is_string()) {
        auto& a = j.into->get_ref<std::string&>();
        const auto& b = j.v.get_ref<const std::string&>();
        if (b.empty()) continue;
        if (a.empty()) {
          a = b;
          continue;
        }
        a += ' ';
        a += b;
        if (j.at.depth == 3) joined.push_back(j.at.names);
      } else if (j.into->is_object() && j.v.is_object()) {
        for (auto m = j.v.begin(); m != j.v.end(); ++m) {
          auto it = j.into->find(m.key());
          if (it == j.into->end())
            j.into->emplace(m.key(), std::move(m.value()));
          else
            jobs.push_back({&*it, std::move(m.value()), j.at.below(m.key())});
        }
      } else {
        *j.into = std::move(j.v);
      }
    }
  }
};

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

// A book's name or number as the file gives it, for the note that it was left out.
std::string shown(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

std::optional<Translation> parse_json_bible(const Json& value, std::string id, std::string name, Notes& notes) {
  WorkArea work{{}, notes};
  std::size_t book_names = 0;
  if (value.is_object())
    for (const auto& [k, v] : value.items())
      if (book_index_from_name(k)) ++book_names;

  if (book_names >= 20) {
    // Nested map: {"Genesis": {"1": {"1": "..."}}}.
    auto chapter_number = [](std::string_view key) { return parse_digits(trim(key)); };
    for (const auto& [k, v] : value.items()) {
      // A member of another name is read as the unknown book: a name member or the like holds
      // no verse and is passed over, a book of an unknown name is reported.
      const std::size_t book = book_index_from_name(k).value_or(kUnknown);
      if (!v.is_object()) {
        work.put_chapters(book, v);
        if (book == kUnknown && work.take_unknown()) notes.skipped_book(k, "unknown name");
        continue;
      }
      for (const auto& [ck, cv] : v.items()) {
        auto chapter = chapter_number(ck);
        if (!chapter) continue;
        if (cv.is_object()) {
          for (const auto& [vk, vv] : cv.items()) {
            auto verse = chapter_number(vk);
            if (verse && vv.is_string()) work.put(book, *chapter, *verse, vv.get_ref<const std::string&>());
          }
        } else if (cv.is_array()) {
          std::uint64_t pos = 0;
          for (const auto& vv : cv) {
            ++pos;
            if (vv.is_string()) work.put(book, *chapter, pos, vv.get_ref<const std::string&>());
          }
        }
      }
      if (book == kUnknown && work.take_unknown()) notes.skipped_book(k, "unknown name");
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
          std::optional<std::uint64_t> number;
          if (b->is_string()) book = book_index_from_name(b->get_ref<const std::string&>());
          if (!book) {
            number = num(*b);
            if (number && *number >= 1 && *number <= 66) book = static_cast<std::size_t>(*number - 1);
          }
          auto c = row.find("chapter");
          auto v = row.find("verse");
          if (c == row.end() || v == row.end()) continue;
          auto cn = num(*c), vn = num(*v);
          if (!cn || !vn) continue;
          work.put(book.value_or(kUnknown), *cn, *vn, text->get_ref<const std::string&>());
          if (!book && work.take_unknown()) {
            if (number)
              notes.skipped_book("", "numbered " + std::to_string(*number));
            else
              notes.skipped_book(shown(*b), "unknown name");
          }
        }
      } else {
        const bool by_position = rows->size() == 66;
        std::size_t position = 0;
        for (const auto& row : *rows) {
          std::size_t pos = position++;
          if (!row.is_object()) continue;
          auto book = book_of_member(row, "name", "book");
          if (!book && by_position) book = pos;
          auto ch = row.find("chapters");
          if (ch == row.end()) continue;
          work.put_chapters(book.value_or(kUnknown), *ch);
          if (!book && work.take_unknown()) {
            auto named = row.find("name");
            if (named == row.end()) named = row.find("book");
            if (named != row.end())
              notes.skipped_book(shown(*named), "unknown name");
            else
              notes.skipped_book("", "without a name (row " + std::to_string(pos + 1) + ")");
          }
        }
      }
    }
    if (auto n = name_member(value)) name = std::move(*n);
  }

  std::array<Chapters, 66> books;
  std::size_t filled = 0;
  for (std::size_t i = 0; i < 66; ++i) {
    if (!work.books[i].empty()) ++filled;
    books[i] = std::move(work.books[i]);
  }
  if (filled < 27) return std::nullopt;
  return make_translation(std::move(id), std::move(name), std::move(books));
}

}  // namespace

std::optional<std::string> json_without_huge_numbers(std::string_view text) {
  std::optional<std::string> out;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < n && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
      continue;
    }
    // What some writers put for a number JSON has no way to write (NaN, Infinity, -Infinity) is
    // such a number too. "NaN" is shorter than null: an empty list, no number either, takes its place.
    const std::size_t word = c == '-' ? i + 1 : i;
    const std::string_view rest = text.substr(std::min(word, n));
    const std::size_t len = rest.starts_with("Infinity") ? 8 : rest.starts_with("NaN") ? 3 : 0;
    if (len && (word + len == n || !std::isalnum(static_cast<unsigned char>(text[word + len])))) {
      const std::size_t end = word + len;
      if (!out) out.emplace(text);
      out->replace(i, end - i, end - i >= 4 ? "null" + std::string(end - i - 4, ' ') : std::string("[] "));
      i = end;
      continue;
    }
    if (c != '-' && !(c >= '0' && c <= '9')) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    bool exponent = false;
    for (++i; i < n; ++i) {
      const char d = text[i];
      if (d == 'e' || d == 'E') {
        exponent = true;
      } else if (!((d >= '0' && d <= '9') || d == '.' || d == '+' || d == '-')) {
        break;
      }
    }
    if (!exponent && i - start <= 308) continue;
    const std::string token(text.substr(start, i - start));
    if (std::isfinite(std::strtod(token.c_str(), nullptr))) continue;
    if (!out) out.emplace(text);
    out->replace(start, i - start, "null" + std::string(i - start - 4, ' '));
  }
  return out;
}

std::optional<Translation> import_parts::read_json_bible(std::string_view text, std::string id, std::string name,
                                                         Notes& notes) {
  JoiningDom dom;
  // The reader refuses a whole document over one such number, which only ever gives no number
  // to the row that holds it: the row is skipped as any row without a usable number is.
  const auto rewritten = json_without_huge_numbers(text);
  if (rewritten) text = *rewritten;
  if (!Json::sax_parse(text.begin(), text.end(), &dom)) return std::nullopt;
  auto t = parse_json_bible(dom.root, std::move(id), std::move(name), notes);
  // Verse texts joined in a map of books, chapters and verses are a number given twice.
  if (t && dom.root.is_object())
    for (const auto& path : dom.joined) {
      auto book = book_index_from_name(path[0]);
      auto chapter = parse_digits(trim(path[1])), verse = parse_digits(trim(path[2]));
      if (book && chapter && verse) notes.repeated(*book, *chapter, *verse);
    }
  return t;
}

}  // namespace quelt
