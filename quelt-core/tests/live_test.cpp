// The live lookup over a stream of transcript pieces, with times given by the test: ordinal
// joins, carry-over, follow-ups from the context, the windows, and a clock that steps back.
#include "quelt/live.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixture.hpp"

using namespace quelt;

namespace {

using fixture::labels;

using L = std::vector<std::string>;

class Live : public ::testing::Test {
 protected:
  LiveLookup live{&fixture::shared()};
  L say(std::string_view text, double now, bool commit = true) { return labels(live.lookup(text, {}, commit, now)); }
};

}  // namespace

TEST_F(Live, OrdinalJoinsTheNextPiece) {
  say("we read in first", 100);
  EXPECT_EQ(say("john 3 16 and romans 8 28", 110), (L{"1 John 3:16", "Romans 8:28"}));
}

TEST_F(Live, OrdinalJoinNeedsAFreshTail) {
  say("we read in first", 100);
  EXPECT_EQ(say("john 3 16", 131), (L{"John 3:16"}));
}

TEST_F(Live, OrdinalJoinExactlyAtTheWindow) {
  say("we read in first", 100);
  EXPECT_EQ(say("john 3 16", 130), (L{"1 John 3:16"}));
}

TEST_F(Live, OrdinalJoinOnlyWhenTheHitStartsThePiece) {
  say("we read in first", 100);
  EXPECT_EQ(say("in john 3 16", 105), (L{"John 3:16"}));
}

TEST_F(Live, CarryOverCompletesASplitBookName) {
  say("turn with me to second", 100);
  EXPECT_EQ(say("corinthians 5 17", 110), (L{"2 Corinthians 5:17"}));
}

TEST_F(Live, CarryOverCompletesASplitReference) {
  say("we read in john", 100);
  EXPECT_EQ(say("3 16 says", 110), (L{"John 3:16"}));
}

TEST_F(Live, CarryOverDoesNotRepeatWhatWasReported) {
  EXPECT_EQ(say("we read john 3 16", 100), (L{"John 3:16"}));
  EXPECT_EQ(say("and more", 105), L{});
}

TEST_F(Live, UncommittedPiecesChangeNothing) {
  say("we read john 3 16", 100);
  const auto tail = live.tail();
  const auto lab = live.labels();
  const auto at = live.tail_at();
  const auto ctx = live.context();
  say("romans 8 28 and first", 120, false);
  say("verse 4", 121, false);
  EXPECT_EQ(live.tail(), tail);
  EXPECT_EQ(live.labels(), lab);
  EXPECT_EQ(live.tail_at(), at);
  ASSERT_TRUE(live.context());
  EXPECT_EQ(live.context()->book, ctx->book);
  EXPECT_EQ(live.context()->chapter, ctx->chapter);
  EXPECT_EQ(live.context()->at, ctx->at);
}

TEST_F(Live, CommitWithoutHits) {
  say("john 3 16", 100);
  say("and God so loved the world", 110);
  EXPECT_TRUE(live.labels().empty());
  EXPECT_EQ(live.tail(), (L{"so", "loved", "the", "world"}));
  EXPECT_EQ(live.tail_at(), 110);
  ASSERT_TRUE(live.context());
  EXPECT_EQ(live.context()->book, 42u);
  EXPECT_EQ(live.context()->at, 100);
  say("", 111);
  EXPECT_TRUE(live.tail().empty());
}

TEST_F(Live, ContextFollowsTheLastHit) {
  EXPECT_EQ(say("john 3 16 and romans 8 28", 100), (L{"John 3:16", "Romans 8:28"}));
  ASSERT_TRUE(live.context());
  EXPECT_EQ(live.context()->book, 44u);
  EXPECT_EQ(live.context()->chapter, 8u);
}

TEST_F(Live, VerseFormsAgainstTheContext) {
  struct Case {
    const char* text;
    double dt;
    L expect;
  } cases[] = {
      {"verse 16 to 18", 10, {"John 3:16-18"}},
      {"verse 18 to 16", 10, {"John 3:18"}},
      {"verses 16 through 40", 10, {"John 3:16"}},  // the range beyond the chapter
      {"versus sixteen", 10, {"John 3:16"}},
      {"verse 16", 600, {"John 3:16"}},
      {"verse 16", 601, {}},
      {"verse 99", 10, {}},
      {"and in verse 16 and verse 17", 10, {"John 3:16", "John 3:17"}},
  };
  for (const auto& c : cases) {
    live.reset();
    live.set_context(42, 3, 1000);
    EXPECT_EQ(say(c.text, 1000 + c.dt, false), c.expect) << c.text << " +" << c.dt;
  }
}

TEST_F(Live, ChapterFormsAgainstTheContext) {
  struct Case {
    const char* text;
    L expect;
  } cases[] = {
      {"chapter 5", {"Romans 5"}},
      {"chapter 5 verse 1", {"Romans 5:1"}},
      {"chapter five v three", {"Romans 5:3"}},
      {"romans chapter 5", {"Romans 5"}},
      {"john chapter 5", {"John 5"}},  // the parser's, not Romans 5
      {"chapter 17", {}},
  };
  for (const auto& c : cases) {
    live.reset();
    live.set_context(44, 8, 1000);
    EXPECT_EQ(say(c.text, 1200, false), c.expect) << c.text;
  }
}

// The number before a book name belongs to that book, so a piece that names a book by its
// ordinal never brings back a verse of the book in context, even when its own reference is not
// valid; bare numbers still continue the context.
TEST(LiveOrdinals, BookOrdinalIsNoVerseOfTheContext) {
  struct Case {
    const char* before;  // committed 5 s earlier
    const char* text;
    L expect;
  } cases[] = {
      {"psalm 23", "2 Kings 26", {}},  // 2 Kings has 25 chapters
      {"jude 1", "2 John 14", {}},     // 2 John has 13 verses
      {"jude 1", "3 John 15", {}},
      {"psalm 23", "second kings 26", {}},
      {"psalm 23", "2 kings 8 60", {}},
      {"psalm 23", "2 Kings 5 3", {"2 Kings 5:3"}},
      {"jude 1", "2 John 13", {"2 John 13"}},
      {"we read psalm 23", "and 3", {"Psalm 23:3"}},
      {"psalm 23", "2", {"Psalm 23:2"}},
      {"john 3", "verse 2", {"John 3:2"}},
  };
  for (const auto& c : cases) {
    LiveLookup live{&fixture::shared()};
    live.lookup(c.before, {}, true, 100);
    EXPECT_EQ(labels(live.lookup(c.text, {}, true, 105)), c.expect) << c.before << " | " << c.text;
    // The same with only the context carried, as when the operator put the verse on screen.
    LiveLookup shown{&fixture::shared()};
    shown.set_context(18, 23, 100);
    if (c.expect.empty()) {
      EXPECT_EQ(labels(shown.lookup(c.text, {}, true, 105)), L{}) << c.text;
    }
  }
}

TEST_F(Live, VerseKeywordRightAfterAReferenceIsLeftAlone) { EXPECT_EQ(say("john 3 verse 16", 100), (L{"John 3:16"})); }

TEST_F(Live, LaterVerseSupersedesTheWholeChapter) {
  EXPECT_EQ(say("turn to john chapter 3 where we will read in verse 16", 100), (L{"John 3:16"}));
  // A verse said later in the same piece follows the last reference before it.
  EXPECT_EQ(say("romans 8 28 is where paul starts and then in verse 31", 200), (L{"Romans 8:28", "Romans 8:31"}));
}

TEST_F(Live, ContextThatNamesNothing) {
  for (auto [book, chapter] :
       {std::pair<std::uint64_t, std::uint64_t>{66, 1}, {1000, 1}, {42, 99}, {42, 0}, {~0ULL, ~0ULL}}) {
    live.reset();
    live.set_context(book, chapter, 1000);
    EXPECT_EQ(say("verse 3", 1001, false), L{});
    // The chapter form takes only the book from the context.
    if (book >= 66) {
      EXPECT_EQ(say("chapter 2 verse 3", 1001, false), L{}) << book;
    }
  }
}

TEST_F(Live, ResetForgetsContextAndTail) {
  live.set_context(42, 3, 1000);
  EXPECT_EQ(say("verse 16", 1001, false), (L{"John 3:16"}));
  say("we read in first", 1002);
  live.reset();
  EXPECT_FALSE(live.context());
  EXPECT_TRUE(live.tail().empty());
  EXPECT_TRUE(live.labels().empty());
  EXPECT_EQ(live.tail_at(), 1002);
  EXPECT_EQ(say("verse 16", 1003, false), L{});
  EXPECT_EQ(say("john 3 16", 1003, false), (L{"John 3:16"}));
}

// A clock that steps backwards (a time correction) must not make old state look fresh: the
// context set "in the future" would otherwise stay usable for longer than its window.
TEST_F(Live, ClockSteppingBackwardsExpiresTheState) {
  live.set_context(42, 3, 10'000);
  EXPECT_EQ(say("verse 16", 9'999, false), L{});
  EXPECT_EQ(say("verse 16", 10'000 - 3600, false), L{});

  say("we read in first", 10'000);
  EXPECT_EQ(say("john 3 16", 9'990, false), (L{"John 3:16"}));
  say("we read in john", 10'000);
  EXPECT_EQ(say("3 16 says", 9'990, false), L{});

  // Once a commit at the new time has been made, the state is fresh again.
  say("john 3 1", 9'990);
  EXPECT_EQ(say("verse 16", 9'991, false), (L{"John 3:16"}));
}

TEST_F(Live, ClockBefore1970ReadsZeroAndNeverExpires) {
  live.set_context(42, 3, 0);
  EXPECT_EQ(say("verse 16", 0, false), (L{"John 3:16"}));
  say("we read in first", 0);
  EXPECT_EQ(say("john 3 16", 0), (L{"1 John 3:16"}));
}

TEST_F(Live, NotANumberTimeIsNeverFresh) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  live.set_context(42, 3, 1000);
  EXPECT_EQ(say("verse 16", nan, false), L{});
  EXPECT_FALSE(within_window(nan, 0, 30));
  EXPECT_TRUE(within_window(30, 0, 30));
  EXPECT_FALSE(within_window(30.001, 0, 30));
  EXPECT_FALSE(within_window(-0.001, 0, 30));
}

TEST(LiveClock, UnixNowIsUnixSeconds) {
  double now = unix_now();
  EXPECT_GT(now, 1.6e9);                  // after 2020
  EXPECT_NE(now, std::floor(now) + 0.5);  // sanity: a number
}

TEST(LiveLookupEngine, UsesTheProcessEngineWhenNoneGiven) {
  // Only the fixture-free path is checked here: a default LiveLookup reaches engine().
  // Building the process engine needs the built-in texts, tested in builtin_test.
  LiveLookup l;
  l.reset();
  EXPECT_FALSE(l.context());
}
