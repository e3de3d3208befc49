// JSON writing and reading of the engine's records.
#include "quelt/json.hpp"

namespace quelt {

void to_json(ordered_json& j, const BibleRef& r) {
  // Assigning a fresh object drops whatever j held before, and ordered_json keeps the keys in the
  // order they are set here. The reference's pos is not written.
  j = ordered_json::object();
  j["book"] = r.book;
  j["chapter"] = r.chapter;
  // An absent verse becomes null, so the key is there either way. Both arms are wrapped because a
  // conditional needs one common type.
  j["verse"] = r.verse ? ordered_json(*r.verse) : ordered_json(nullptr);
  j["end_verse"] = r.end_verse ? ordered_json(*r.end_verse) : ordered_json(nullptr);
}

void to_json(ordered_json& j, const VerseHit& h) {
  j = ordered_json::object();
  j["label"] = h.label;
  j["text"] = h.text;
  // A present reference is converted by the BibleRef overload above.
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

}  // namespace quelt
