// The scripture area's records as the pages see them: the engine's hits, references, book shapes
// and translation entries (quelt's types, described here, where the shell writes them) and the
// verse hit the console sends back with show_verse.
#pragma once

#include <cstdint>
#include <optional>
#include <quelt/engine.hpp>
#include <quelt/refs.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "app/commands.hpp"

namespace scripture {

// A hit the console sends back. The numbers are kept as sent (any count); every key of the hit is
// required, `reference` included (null when none applies); `verse` and `end_verse` may be left out.
struct BibleRefArg {
  std::uint64_t book = 0;
  std::uint64_t chapter = 0;
  std::optional<std::uint64_t> verse;
  std::optional<std::uint64_t> end_verse;
};
struct VerseHitArg {
  std::string label;
  std::string text;
  std::optional<BibleRefArg> reference;
  std::string translation;

  static constexpr const char* kArgType = "VerseHit";
  static std::string read(const Json& v, VerseHitArg& out);
};

}  // namespace scripture

template <>
struct app::commands::Describe<quelt::BibleRef> {
  static constexpr const char* kRecord = "BibleRef";
  static constexpr auto fields() {
    using R = quelt::BibleRef;
    return std::tuple{field("book", &R::book), field("chapter", &R::chapter), field("verse", &R::verse),
                      field("end_verse", &R::end_verse)};
  }
};

template <>
struct app::commands::Describe<quelt::VerseHit> {
  static constexpr const char* kRecord = "VerseHit";
  static constexpr auto fields() {
    using R = quelt::VerseHit;
    return std::tuple{field("label", &R::label), field("text", &R::text), field("reference", &R::reference),
                      field("translation", &R::translation)};
  }
};

template <>
struct app::commands::Describe<quelt::BookStructure> {
  static constexpr const char* kRecord = "BookShape";
  static constexpr auto fields() {
    using R = quelt::BookStructure;
    return std::tuple{field("name", &R::name), field("chapters", &R::chapters)};
  }
};

template <>
struct app::commands::Describe<quelt::TranslationMeta> {
  static constexpr const char* kRecord = "TranslationMeta";
  static constexpr auto fields() {
    using R = quelt::TranslationMeta;
    return std::tuple{field("id", &R::id),           field("name", &R::name),           field("abbrev", &R::abbrev),
                      field("edition", &R::edition), field("copyright", &R::copyright), field("bundled", &R::bundled)};
  }
};

namespace scripture {

// The answer of import_translation: the id and display name the translation was installed
// under, and the books of the file that were left out (their labels, at most a hundred, and how
// many there were in all).
struct ImportedTranslation {
  std::string id, name;
  std::vector<std::string> skipped_books;
  std::uint64_t skipped_count = 0;
  static constexpr const char* kRecord = "TranslationInfo";
  static constexpr auto fields() {
    using app::commands::field;
    using R = ImportedTranslation;
    return std::tuple{field("id", &R::id), field("name", &R::name), field("skipped_books", &R::skipped_books),
                      field("skipped_count", &R::skipped_count)};
  }
};

}  // namespace scripture
