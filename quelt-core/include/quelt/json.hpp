// JSON forms of the engine's records, with their keys in the declared order (nlohmann's
// ordered_json): BibleRef, VerseHit, TranslationMeta, and readers for what the pages send back.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "quelt/engine.hpp"
#include "quelt/refs.hpp"

namespace quelt {

using ordered_json = nlohmann::ordered_json;

void to_json(ordered_json& j, const BibleRef& r);         // book, chapter, verse, end_verse
void to_json(ordered_json& j, const VerseHit& h);         // label, text, reference, translation
void to_json(ordered_json& j, const TranslationMeta& m);  // id, name, abbrev, edition, copyright, bundled
void to_json(ordered_json& j, const TranslationInfo& i);  // id, name
void to_json(ordered_json& j, const BookStructure& s);    // name, chapters (a BookShape)

// Readers for a hit the console sends back. On failure `error` names what was wrong in the
// form "invalid type: string \"x\", expected struct VerseHit" or "missing field `label`".
std::optional<BibleRef> read_bible_ref(const ordered_json& j, std::string& error);
std::optional<VerseHit> read_verse_hit(const ordered_json& j, std::string& error);

}  // namespace quelt
