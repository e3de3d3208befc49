/*
 * Runs the scripture and slide commands by name through a command table, JSON in and JSON out, and
 * checks verse lookup, the live context, the slide on screen and the console's hold state. Each
 * test has its own fixture: a fake app that keeps broadcast events, and two shared cells placed in
 * the area state that the commands receive with the context. State therefore carries from one call
 * to the next within a test, so the order of calls is part of what is checked. The last test also
 * runs a recording session, to compare what is broadcast with what is written.
 */
#include <gtest/gtest.h>

#include <quelt/engine.hpp>

#include "output/slides.hpp"
#include "recording/session.hpp"
#include "scripture/scripture.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

using testing_support::call;

namespace {

struct ScriptureFixture : ::testing::Test {
  testing_support::FakeApp app;
  std::shared_ptr<scripture::LiveCell> live = std::make_shared<scripture::LiveCell>();
  std::shared_ptr<output::slides::OnScreen> screen = std::make_shared<output::slides::OnScreen>();
  // Members are initialised in declaration order, so app, live and screen must stay above ctx,
  // which takes all three.
  Context ctx{app, app::AreaState::with(live, screen)};
  app::commands::Table table =
      testing_support::table_of(scripture::register_commands, output::slides::register_commands);

  // For commands that should succeed. A refusal is recorded as a non-fatal failure and gives a
  // null Json, so the test runs on; commands expected to be refused go through call directly.
  Json ok(std::string_view name, const Json& args) {
    auto r = call(ctx, table, name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : Json();
  }
  std::vector<std::string> labels(const Json& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h["label"].get<std::string>());
    return out;
  }
};

using V = std::vector<std::string>;

}  // namespace

TEST_F(ScriptureFixture, TheLiveContextAgesWithTheContextsClock) {
  auto clock = std::make_shared<testing_support::FakeClock>();
  ctx.services.clock = clock;
  ok("set_live_context", {{"book", 42}, {"chapter", 3}});
  // 599 seconds is one short of ten minutes and the later step of 2 makes 601, so the limit is
  // bracketed from both sides.
  clock->advance(std::chrono::seconds(599));
  // A lookup that renewed the context here would let the second one, only two seconds later, still
  // find John 3:16; commit is false to keep it from counting.
  EXPECT_EQ(labels(ok("lookup_live", {{"input", "verse 16"}, {"commit", false}})), V{"John 3:16"});
  clock->advance(std::chrono::seconds(2));  // ten minutes on, the chapter no longer carries
  EXPECT_EQ(labels(ok("lookup_live", {{"input", "verse 16"}, {"commit", false}})), V{});
}

TEST_F(ScriptureFixture, LookupAnswersHitsInKeyOrder) {
  auto hits = ok("lookup", {{"input", "John 3:16"}});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].begin().key(), "label");
  EXPECT_EQ(hits[0]["label"], "John 3:16");
  EXPECT_EQ(hits[0]["translation"], "King James Version");
  // Comparing the dumped text pins the order of the keys too: book, chapter, verse, end_verse is
  // not alphabetical. Books count from zero, so John, the 43rd, is 42, and a single verse carries
  // end_verse as null instead of leaving it out.
  EXPECT_EQ(hits[0]["reference"].dump(), R"({"book":42,"chapter":3,"verse":16,"end_verse":null})");
  EXPECT_NE(hits[0]["text"].get<std::string>().find("For God so loved the world"), std::string::npos);
  // Absent, null and unknown translations all mean the first built-in one.
  for (const Json& tr : {Json(nullptr), Json("no-such"), Json("")}) {
    auto h = ok("lookup", {{"input", "John 3:16"}, {"translation", tr}});
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]["translation"], "King James Version") << tr.dump();
  }
  EXPECT_EQ(ok("lookup", {{"input", "John 3:16"}, {"translation", "web"}})[0]["translation"], "World English Bible");
  // An unknown translation name falls back, but a value that is not a string at all is refused.
  EXPECT_FALSE(call(ctx, table, "lookup", {{"input", "John 3:16"}, {"translation", 7}}).ok());
}

TEST_F(ScriptureFixture, NumbersThatNameNoVerseAnswerNothing) {
  // The fields are 64 bits wide so that numbers too big for 32 bits can be sent. 4294967297 is
  // 2^32 + 1: cut to 32 bits it becomes 1, and book 0 would wrongly answer Genesis 1:1. The others
  // sit at the edges: books run from 0 to 65, while chapters and verses start at 1, so John 3:0
  // and John 3:37 both miss.
  struct Case {
    std::uint64_t book, chapter, verse;
    bool hit;
  } cases[] = {
      {42, 3, 16, true},
      {42, 3, 0, false},
      {42, 0, 1, false},
      {42, 22, 1, false},
      {42, 3, 37, false},
      {66, 1, 1, false},
      {65, 22, 21, true},
      {18, 119, 176, true},
      {18, 119, 177, false},
      {18446744073709551615ull, 1, 1, false},
      {0, 4294967297ull, 1, false},
      {0, 1, 4294967297ull, false},
  };
  for (const auto& c : cases) {
    // A number out of range is still a successful call, answered with null; only a value of the
    // wrong kind, as in the loop below, is an error.
    auto r = ok("verse_at", {{"book", c.book}, {"chapter", c.chapter}, {"verse", c.verse}});
    EXPECT_EQ(!r.is_null(), c.hit) << c.book << " " << c.chapter << ":" << c.verse;
  }
  for (const Json& bad : {Json(-1), Json(1.5), Json("42")})
    EXPECT_FALSE(call(ctx, table, "verse_at", {{"book", bad}, {"chapter", 3}, {"verse", 16}}).ok()) << bad.dump();
}

TEST_F(ScriptureFixture, VerseRanges) {
  // Both ends are included. The first verse decides whether there is an answer: 0 and 40 are not
  // in John 3, which has 36 verses, so nothing comes back. If only the end is unusable, past the
  // chapter (16 to 99) or before the start (18 to 16), the first verse is answered alone.
  struct Case {
    std::uint64_t from, to;
    V want;
  } cases[] = {
      {16, 18, {"John 3:16", "John 3:17", "John 3:18"}},
      {16, 99, {"John 3:16"}},
      {36, 36, {"John 3:36"}},
      {0, 3, {}},
      {40, 45, {}},
      {18, 16, {"John 3:18"}},
  };
  for (const auto& c : cases) {
    auto r = ok("verse_range", {{"book", 42}, {"chapter", 3}, {"from", c.from}, {"to", c.to}});
    EXPECT_EQ(labels(r), c.want) << c.from << "-" << c.to;
  }
}

TEST_F(ScriptureFixture, BibleStructure) {
  auto books = ok("bible_structure", {{"translation", "no-such"}});
  ASSERT_EQ(books.size(), 66u);
  EXPECT_EQ(books[0].begin().key(), "name");
  EXPECT_EQ(books[18]["name"], "Psalms");
  EXPECT_EQ(books[18]["chapters"].size(), 150u);
  // Both indexes count from zero here: chapters[118] is Psalm 119 with its 176 verses, and below,
  // chapters[2] of book 42 is John 3 with 36.
  EXPECT_EQ(books[18]["chapters"][118], 176);
  EXPECT_EQ(books[42]["chapters"][2], 36);
}

TEST_F(ScriptureFixture, LiveContextAcrossCalls) {
  ok("set_live_context", {{"book", 42}, {"chapter", 3}});
  EXPECT_EQ(labels(ok("lookup_live", {{"input", "verse 16"}, {"commit", false}})), V{"John 3:16"});
  ok("reset_live", Json::object());
  EXPECT_EQ(labels(ok("lookup_live", {{"input", "verse 16"}, {"commit", false}})), V{});
  // A context that names no chapter of the translation yields nothing and breaks nothing.
  ok("set_live_context", {{"book", 400}, {"chapter", 9000}});
  EXPECT_EQ(labels(ok("lookup_live", {{"input", "verse 16"}, {"commit", true}})), V{});
  // A full reference needs no context, so it must still resolve after a committed piece that found
  // nothing under the impossible one.
  EXPECT_EQ(labels(ok("lookup_live", {{"input", "Romans 8:28"}, {"commit", true}})), V{"Romans 8:28"});
}

TEST_F(ScriptureFixture, UncommittedPiecesCarryNothingOver) {
  // A reference split across two pieces resolves only when the first piece was committed.
  ok("lookup_live", {{"input", "turn with me to John chapter"}, {"commit", false}});
  const auto uncommitted = labels(ok("lookup_live", {{"input", "three verse sixteen"}, {"commit", false}}));
  // Clears what the first half may have left, so that both halves start from the same empty
  // context and differ only in commit.
  ok("reset_live", Json::object());
  ok("lookup_live", {{"input", "turn with me to John chapter"}, {"commit", true}});
  const auto committed = labels(ok("lookup_live", {{"input", "three verse sixteen"}, {"commit", true}}));
  EXPECT_EQ(committed, V{"John 3:16"});
  // Only the difference is checked: what the second piece gives on its own is left open, as long
  // as it is not John 3:16.
  EXPECT_NE(uncommitted, committed);
}

TEST_F(ScriptureFixture, SlidesAreBroadcastAndAnsweredAsReceived) {
  auto blank = ok("show_slide", {{"kind", "blank"}, {"title", ""}, {"body", ""}, {"sub", ""}});
  EXPECT_EQ(blank.dump(), R"({"kind":"blank","title":"","body":"","sub":""})");
  // Quotes, a closing script tag and U+2028 must come through as they are, neither escaped nor
  // cut, in the answer and in the broadcast alike.
  const Json hit = {{"label", "John 3:16"},
                    {"text", "For God \"so\" loved </script>\u2028"},
                    {"reference", nullptr},
                    {"translation", "KJV"}};
  auto verse = ok("show_verse", {{"hit", hit}});
  // A hit becomes a slide by position: label is the title, text the body, translation the sub
  // line.
  EXPECT_EQ(verse, Json({{"kind", "verse"}, {"title", "John 3:16"}, {"body", hit["text"]}, {"sub", "KJV"}}));
  auto slides = app.events_named("slide");
  ASSERT_EQ(slides.size(), 2u);
  EXPECT_EQ(slides[0].payload, blank);
  EXPECT_EQ(slides[1].payload, verse);
  EXPECT_FALSE(call(ctx, table, "show_verse", {{"hit", {{"label", "x"}}}}).ok());
  // The count is still two, so the refused hit, which had only a label, was not broadcast.
  EXPECT_EQ(app.events_named("slide").size(), 2u);
}

TEST_F(ScriptureFixture, TheSlideOnScreenIsTheLastOneShownWhicheverCommandShowedIt) {
  // A console page coming up in a running program takes this as what the wall shows.
  EXPECT_EQ(ok("slide_on_screen", Json::object()), Json(nullptr));
  const Json hit = {
      {"label", "John 3:16"}, {"text", "For God so loved"}, {"reference", nullptr}, {"translation", "KJV"}};
  const Json verse = ok("show_verse", {{"hit", hit}});
  EXPECT_EQ(ok("slide_on_screen", Json::object()), verse);
  const Json logo = {{"kind", "logo"}, {"title", ""}, {"body", ""}, {"sub", ""}};
  ok("show_slide", logo);
  EXPECT_EQ(ok("slide_on_screen", Json::object()), logo);
  // The replay flag steers the command but is no part of the slide: what is kept on screen must
  // equal logo without it.
  Json replay = logo;
  replay["replay"] = true;
  ok("show_slide", replay);
  EXPECT_EQ(ok("slide_on_screen", Json::object()), logo);
  // A refused show changes nothing.
  EXPECT_FALSE(call(ctx, table, "show_slide", {{"kind", "text"}}).ok());
  EXPECT_EQ(ok("slide_on_screen", Json::object()), logo);
}

TEST_F(ScriptureFixture, HoldAndTheWaitingVersesAreKeptAsTheConsoleLastGaveThem) {
  // A console page coming up in a running program holds what the one before it held.
  auto kept = [&](const Json& args) { return ok("console_hold", args); };
  // Called without arguments, the command only reads. The waiting list travels as a string of JSON
  // text, not as an array, so it is compared character by character.
  EXPECT_EQ(kept(Json::object()), Json({{"hold", false}, {"waiting", "[]"}}));
  const std::string two = R"([{"label":"Daniel 2:45"},{"label":"John 3:16"}])";
  EXPECT_EQ(kept({{"hold", true}, {"waiting", two}}), Json({{"hold", true}, {"waiting", two}}));
  EXPECT_EQ(kept(Json::object()), Json({{"hold", true}, {"waiting", two}}));
  // What is not given stays as kept.
  EXPECT_EQ(kept({{"waiting", "[]"}}), Json({{"hold", true}, {"waiting", "[]"}}));
  // A null list empties it, unlike leaving the member out, which keeps it.
  EXPECT_EQ(kept({{"hold", false}, {"waiting", nullptr}}), Json({{"hold", false}, {"waiting", "[]"}}));
  kept({{"hold", true}, {"waiting", two}});
  // Anything but a list is refused whole: neither Hold nor the list changes.
  for (const char* bad : {"{\"label\":\"John 3:16\"}", "[{", "", "null"}) {
    // Hold is sent as false while true is kept, so applying one half of a refused call would show
    // in the last check.
    auto r = call(ctx, table, "console_hold", {{"hold", false}, {"waiting", bad}});
    EXPECT_FALSE(r.ok()) << bad;
  }
  EXPECT_EQ(kept(Json::object()), Json({{"hold", true}, {"waiting", two}}));
}

TEST_F(ScriptureFixture, ASlideSentAgainReachesThePagesButNotTheRecording) {
  app::recording_feed::install(&recording::session::subscriber());
  testing_support::TempDir tmp;
  auto dir = recording::session::start(tmp.path(), "Replay", 0, std::nullopt);
  ASSERT_TRUE(dir.ok()) << dir.error();
  const Json slide = {{"kind", "text"}, {"title", "Welcome"}, {"body", "Come in"}, {"sub", ""}};
  ok("show_slide", slide);
  Json again = slide;
  again["replay"] = true;
  // The answer is the bare slide again, without the replay member.
  EXPECT_EQ(ok("show_slide", again), slide);
  again["replay"] = false;
  again["title"] = "Notices";
  ok("show_slide", again);
  EXPECT_EQ(app.events_named("slide").size(), 3u);
  ASSERT_TRUE(recording::session::stop(std::nullopt));
  // The file must be complete before it is read, or the line count below could come up short.
  recording::session::wait_written(dir.value());  // the stop's own wait is bounded
  const std::string lines = testing_support::slurp(dir.value() / "slides.jsonl");
  // Three slides were broadcast but two lines are written: Welcome once and Notices, whose replay
  // was false. The repeat with replay true is the one left out.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
  EXPECT_NE(lines.find("Welcome"), std::string::npos);
  EXPECT_NE(lines.find("Notices"), std::string::npos);
  EXPECT_FALSE(
      call(ctx, table, "show_slide", {{"kind", "text"}, {"title", ""}, {"body", ""}, {"sub", ""}, {"replay", "yes"}})
          .ok());
}
