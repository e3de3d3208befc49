// JSON forms of the engine's records, with their keys in the declared order (nlohmann's
// ordered_json): BibleRef, VerseHit, TranslationMeta, TranslationInfo and BookShape. A hit the
// console sends back is read by the command layer, which alone decides what it accepts.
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

}  // namespace quelt
