// The built-in translations carried inside the program as translation-file text, and the
// short names, editions and copyright notices shown for them.
#pragma once

#include <span>
#include <string_view>

namespace quelt {

// One embedded translation file with the id and display name the engine passes as defaults.
struct BuiltinText {
  std::string_view id, name, text;
};

// The embedded texts in load order ("kjv" first). The views point into static storage.
std::span<const BuiltinText> builtin_texts();

// One row of the built-in metadata table.
struct BundledMeta {
  std::string_view id, abbrev, edition, copyright;
};

// All seven rows, in load order, also for a built-in translation whose text is not embedded.
std::span<const BundledMeta> bundled_meta();

// The seven ids that are built in (whether or not their text is embedded).
inline constexpr std::string_view BUILTIN_IDS[] = {"kjv", "asv", "web", "bbe", "bsb", "lsv", "fbv"};

// Whether id is exactly one of the seven built-in ids.
bool is_builtin_id(std::string_view id);

}  // namespace quelt
