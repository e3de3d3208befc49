// JSON writing and reading of the engine's records.
#include "quelt/json.hpp"

#include <limits>

namespace quelt {

void to_json(ordered_json& j, const BibleRef& r) {
  j = ordered_json::object();
  j["book"] = r.book;
  j["chapter"] = r.chapter;
  j["verse"] = r.verse ? ordered_json(*r.verse) : ordered_json(nullptr);
  j["end_verse"] = r.end_verse ? ordered_json(*r.end_verse) : ordered_json(nullptr);
}

void to_json(ordered_json& j, const VerseHit& h) {
  j = ordered_json::object();
  j["label"] = h.label;
  j["text"] = h.text;
  j["reference"] = h.reference ? ordered_json(*h.reference) : ordered_json(nullptr);
  j["translation"] = h.translation;
}

void to_json(ordered_json& j, const TranslationMeta& m) {
  j = ordered_json::object();
  j["id"] = m.id;
  j["name"] = m.name;
  j["abbrev"] = m.abbrev;
  j["edition"] = m.edition;
  j["copyright"] = m.copyright;
  j["bundled"] = m.bundled;
}

void to_json(ordered_json& j, const TranslationInfo& i) {
  j = ordered_json::object();
  j["id"] = i.id;
  j["name"] = i.name;
}

void to_json(ordered_json& j, const BookStructure& s) {
  j = ordered_json::object();
  j["name"] = s.name;
  j["chapters"] = s.chapters;
}

namespace {

// How a value shows in a message: its type, and the value itself for scalars.
std::string describe(const ordered_json& j) {
  switch (j.type()) {
    case ordered_json::value_t::null:
      return "null";
    case ordered_json::value_t::boolean:
      return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
    case ordered_json::value_t::string:
      return "string " + j.dump();
    case ordered_json::value_t::number_integer:
      return "integer `" + j.dump() + "`";
    case ordered_json::value_t::number_unsigned:
      return "integer `" + j.dump() + "`";
    case ordered_json::value_t::number_float:
      return "floating point `" + j.dump() + "`";
    case ordered_json::value_t::array:
      return "sequence";
    case ordered_json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::optional<std::uint32_t> read_u32(const ordered_json& j, const char* expected, std::string& error) {
  if (j.is_number_unsigned() || (j.is_number_integer() && j.get<std::int64_t>() >= 0)) {
    auto v = j.get<std::uint64_t>();
    if (v <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(v);
  }
  error = "invalid value: " + describe(j) + ", expected " + expected;
  if (!j.is_number()) error = "invalid type: " + describe(j) + ", expected " + expected;
  return std::nullopt;
}

bool read_opt_u32(const ordered_json& obj, const char* key, std::optional<std::uint32_t>& out, std::string& error) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  auto v = read_u32(*it, "u32", error);
  if (!v) return false;
  out = v;
  return true;
}

}  // namespace

std::optional<BibleRef> read_bible_ref(const ordered_json& j, std::string& error) {
  if (!j.is_object()) {
    error = "invalid type: " + describe(j) + ", expected struct BibleRef";
    return std::nullopt;
  }
  BibleRef r;
  for (const char* key : {"book", "chapter"}) {
    auto it = j.find(key);
    if (it == j.end()) {
      error = std::string("missing field `") + key + "`";
      return std::nullopt;
    }
    auto v = read_u32(*it, "u32", error);
    if (!v) return std::nullopt;
    (std::string_view(key) == "book" ? r.book : r.chapter) = *v;
  }
  if (!read_opt_u32(j, "verse", r.verse, error)) return std::nullopt;
  if (!read_opt_u32(j, "end_verse", r.end_verse, error)) return std::nullopt;
  return r;
}

std::optional<VerseHit> read_verse_hit(const ordered_json& j, std::string& error) {
  if (!j.is_object()) {
    error = "invalid type: " + describe(j) + ", expected struct VerseHit";
    return std::nullopt;
  }
  VerseHit h;
  for (const char* key : {"label", "text", "translation"}) {
    auto it = j.find(key);
    if (it == j.end()) {
      error = std::string("missing field `") + key + "`";
      return std::nullopt;
    }
    if (!it->is_string()) {
      error = "invalid type: " + describe(*it) + ", expected a string";
      return std::nullopt;
    }
    std::string_view k(key);
    (k == "label" ? h.label : k == "text" ? h.text : h.translation) = it->get<std::string>();
  }
  auto it = j.find("reference");
  if (it != j.end() && !it->is_null()) {
    auto r = read_bible_ref(*it, error);
    if (!r) return std::nullopt;
    h.reference = r;
  }
  return h;
}

}  // namespace quelt
