#include "quelt/builtin.hpp"

#include <array>
#include <vector>

// The embedded files (cmake/data.cmake): one begin/end symbol pair per text.
#define QUELT_TEXT(id) extern "C" const char quelt_data_##id##_begin[], quelt_data_##id##_end[];
#include "builtin_data.inc"
#undef QUELT_TEXT

namespace quelt {
namespace {

struct Display {
  std::string_view id, name;
};
constexpr Display DISPLAY[] = {
    {"kjv", "King James Version"},          {"asv", "American Standard Version"},
    {"web", "World English Bible"},         {"bbe", "Bible in Basic English"},
    {"bsb", "Berean Standard Bible (BSB)"}, {"lsv", "Literal Standard Version (LSV)"},
    {"fbv", "Free Bible Version (FBV)"},
};

// An id with no row in DISPLAY serves as its own name, so a text added to the list still shows
// something.
constexpr std::string_view display_name(std::string_view id) {
  for (const auto& d : DISPLAY)
    if (d.id == id) return d.name;
  return id;
}

const std::vector<BuiltinText>& texts() {
  // The language makes this initialisation run once, even when several threads make the first call
  // together.
  static const std::vector<BuiltinText> all = [] {
    std::vector<BuiltinText> v;
// The length is the distance between the two symbols, so the data needs no closing zero byte.
#define QUELT_TEXT(id)                                   \
  v.push_back({#id, display_name(#id),                   \
               std::string_view(quelt_data_##id##_begin, \
                                static_cast<std::size_t>(quelt_data_##id##_end - quelt_data_##id##_begin))});
#include "builtin_data.inc"
#undef QUELT_TEXT
    return v;
  }();
  return all;
}

constexpr std::array<BundledMeta, 7> META = {{
    {"kjv", "KJV", "1769 Oxford edition", "Public domain (Crown copyright in the UK)."},
    {"asv", "ASV", "1901", "Public domain."},
    {"web", "WEB", "eBible.org edition (2023 files)",
     "Public domain. Published by eBible.org; the World English Bible is not copyrighted."},
    {"bbe", "BBE", "1965", "Public domain."},
    {"bsb", "BSB", "2022, BSB Publishing", "Public domain (CC-PDDC). Published by BSB Publishing, berean.bible."},
    {"lsv", "LSV", "First Edition, 2020",
     "\u00a9 2020 Covenant Press of the Covenant Christian Coalition. Licensed under CC BY-SA 4.0."},
    {"fbv", "FBV", "eBible.org edition of 2025-04-18",
     "Copyright \u00a9 2018 Dr. Jonathan Gallagher. Published by eBible.org. Licensed under CC BY-SA 4.0."},
}};

}  // namespace

std::span<const BuiltinText> builtin_texts() { return texts(); }

std::span<const BundledMeta> bundled_meta() { return META; }

bool is_builtin_id(std::string_view id) {
  for (auto b : BUILTIN_IDS)
    if (b == id) return true;
  return false;
}

}  // namespace quelt
