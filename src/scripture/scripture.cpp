/*
 * Connects the console's scripture commands to the process-wide engine, the live lookup and the
 * slide output. Start-up builds the engine through init_engine, and the handlers then fetch it at
 * each call. Plain lookups carry everything they need in their arguments, while the live commands
 * share one LiveCell and take its mutex before using it.
 */
#include "scripture/scripture.hpp"

#include <quelt/engine.hpp>
#include <quelt/json.hpp>

#include "base/docstore.hpp"
#include "output/slides.hpp"
#include "scripture/records.hpp"

namespace scripture {

using app::commands::field;
using app::commands::Runs;

namespace {

// The result is a view into the caller's string, so that string must outlive the engine call; the
// handlers pass fields of their own arguments, which do. Only an absent translation becomes
// nullopt: an empty string is still handed on as a given id.
quelt::TrId tr_arg(const std::optional<std::string>& t) {
  if (!t) return std::nullopt;
  return std::string_view(*t);
}

struct LookupArgs {
  std::string input;
  std::optional<std::string> translation;
  static constexpr auto fields() {
    return std::tuple{field("input", &LookupArgs::input), field("translation", &LookupArgs::translation)};
  }
};

struct LookupLiveArgs {
  std::string input;
  std::optional<std::string> translation;
  bool commit = false;
  static constexpr auto fields() {
    return std::tuple{field("input", &LookupLiveArgs::input), field("translation", &LookupLiveArgs::translation),
                      field("commit", &LookupLiveArgs::commit)};
  }
};

struct LiveContextArgs {
  std::uint64_t book = 0, chapter = 0;
  static constexpr auto fields() {
    return std::tuple{field("book", &LiveContextArgs::book), field("chapter", &LiveContextArgs::chapter)};
  }
};

struct VerseAtArgs {
  std::uint64_t book = 0, chapter = 0, verse = 0;
  std::optional<std::string> translation;
  static constexpr auto fields() {
    return std::tuple{field("book", &VerseAtArgs::book), field("chapter", &VerseAtArgs::chapter),
                      field("verse", &VerseAtArgs::verse), field("translation", &VerseAtArgs::translation)};
  }
};

// The four numbers reach the engine as sent, so what an unknown book or a reversed range gives is
// decided there.
struct VerseRangeArgs {
  std::uint64_t book = 0, chapter = 0, from = 0, to = 0;
  std::optional<std::string> translation;
  static constexpr auto fields() {
    return std::tuple{field("book", &VerseRangeArgs::book), field("chapter", &VerseRangeArgs::chapter),
                      field("from", &VerseRangeArgs::from), field("to", &VerseRangeArgs::to),
                      field("translation", &VerseRangeArgs::translation)};
  }
};

struct TranslationArg {
  std::optional<std::string> translation;
  static constexpr auto fields() { return std::tuple{field("translation", &TranslationArg::translation)}; }
};

struct ShowVerseArgs {
  // VerseHitArg brings its own reader instead of a field list, so a bad hit is refused with that
  // reader's wording.
  VerseHitArg hit;
  static constexpr auto fields() { return std::tuple{field("hit", &ShowVerseArgs::hit)}; }
};

// Answers a reference to the shared cell without locking it; the caller must hold its mutex before
// touching the live lookup.
LiveCell& live_of(Context& c) { return c.areas.get<LiveCell>(); }

}  // namespace

base::docstore::Aside skipped_translation(const std::filesystem::path& file, std::string_view why) {
  // The message carries the file name without its folder: for a file kjv.json it begins "The
  // translation file kjv.json".
  const std::string what = "The translation file " + file.filename().string();
  return base::docstore::set_aside_logged(file, why, {what, "the translation is left out", "WARN"});
}

std::vector<base::docstore::Aside> init_engine(const std::optional<std::filesystem::path>& translations_dir) {
  std::vector<base::docstore::Aside> aside;
  // The callback holds a reference to the local list, so it must not be called after this function
  // returns. Each file is set aside as it is reported, and the list keeps the order of the
  // reports.
  quelt::init_engine(translations_dir, [&aside](const std::filesystem::path& file, std::string_view why) {
    aside.push_back(skipped_translation(file, why));
  });
  return aside;
}

void register_commands(app::commands::Table& t) {
  using app::commands::NoArgs;
  t.record<quelt::BibleRef>();
  t.record<quelt::VerseHit>();
  t.record<quelt::BookStructure>();

  // Touches no live state, so it needs no lock and leaves the live context as it was.
  t.add("lookup", Runs::Main,
        [](Context&, const LookupArgs& a) { return quelt::engine().lookup(a.input, tr_arg(a.translation)); });
  t.add("lookup_live", Runs::Main, [](Context& c, const LookupLiveArgs& a) {
    // The clock is read before the mutex is taken, which keeps the locked stretch down to the live
    // lookup's own work.
    const double now = c.services.clock->unix_seconds();
    auto& cell = live_of(c);
    std::lock_guard lock(cell.m);
    // The answer is built while the lock is still held, because the guard is released only after
    // the return value exists.
    return cell.live.lookup(a.input, tr_arg(a.translation), a.commit, now);
  });
  t.add("set_live_context", Runs::Main, [](Context& c, const LiveContextArgs& a) {
    // Uses the same clock as lookup_live, so the times given to the live lookup can be compared
    // with each other.
    const double now = c.services.clock->unix_seconds();
    auto& cell = live_of(c);
    std::lock_guard lock(cell.m);
    cell.live.set_context(a.book, a.chapter, now);
  });
  t.add("reset_live", Runs::Main, [](Context& c, const NoArgs&) {
    auto& cell = live_of(c);
    std::lock_guard lock(cell.m);
    cell.live.reset();
  });
  t.add("verse_at", Runs::Main, [](Context&, const VerseAtArgs& a) {
    auto hit = quelt::engine().verse_at(tr_arg(a.translation), a.book, a.chapter, a.verse);
    return hit;
  });
  t.add("verse_range", Runs::Main, [](Context&, const VerseRangeArgs& a) {
    return quelt::engine().verse_range(tr_arg(a.translation), a.book, a.chapter, a.from, a.to);
  });
  t.add("bible_structure", Runs::Main,
        [](Context&, const TranslationArg& a) { return quelt::engine().structure(tr_arg(a.translation)); });
  // The slide needs only the label, text and translation. The hit's reference is not used here,
  // yet a malformed one still refuses the command when the arguments are read.
  t.add("show_verse", Runs::Main, [](Context& c, const ShowVerseArgs& a) {
    return output::slides::show(c, "verse", a.hit.label, a.hit.text, a.hit.translation, true);
  });
}

}  // namespace scripture
