// Verse lookups and hits: labels, texts, validation against the chosen translation, ranges,
// chapters, the structure of a translation and the JSON forms.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "quelt/json.hpp"

using namespace quelt;

namespace {

// The fixture, and a second translation whose John 3 ends at verse 17 and whose Jude has a
// different name, to show that texts and labels follow the chosen translation.
const Engine& two() {
  static const std::unique_ptr<Engine> e = [] {
    std::vector<Translation> ts;
    ts.push_back(fixture::translation("kjv", "King James Version"));
    Translation short_john = fixture::translation("short", "Short Bible", "S:");
    short_john.books[42].c[2].resize(17);
    short_john.books[64].n = "Judas";
    short_john.books[18].c[0][1] = "";  // a verse this translation lacks
    ts.push_back(std::move(short_john));
    return Engine::from_translations(std::move(ts));
  }();
  return *e;
}

using fixture::labels;

}  // namespace

TEST(Lookup, JohnThreeSixteen) {
  for (TrId id : {TrId{}, TrId{"nope"}, TrId{""}, TrId{"kjv"}}) {
    auto hits = two().lookup("John 3:16", id);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].label, "John 3:16");
    EXPECT_EQ(hits[0].text, "John 3:16");
    ASSERT_TRUE(hits[0].reference);
    EXPECT_EQ(hits[0].reference->book, 42u);
    EXPECT_EQ(hits[0].reference->chapter, 3u);
    EXPECT_EQ(hits[0].reference->verse, 16u);
    EXPECT_EQ(hits[0].reference->end_verse, std::nullopt);
    EXPECT_EQ(hits[0].translation, "King James Version");
  }
  // Ids are exact: "KJV" names no translation and so means the first.
  EXPECT_EQ(two().tr_index(TrId{"KJV"}), 0u);
  EXPECT_EQ(two().tr_index(TrId{"short"}), 1u);
}

TEST(Lookup, LabelsAndTexts) {
  struct Case {
    const char* text;
    const char* label;
    const char* body;
  } cases[] = {
      {"psalms 23", "Psalm 23", "Psalms 23:1"},
      {"psalm 23 1 to 3", "Psalm 23:1-3", "Psalms 23:1 Psalms 23:2 Psalms 23:3"},
      {"jude 1", "Jude", "Jude 1:1"},
      {"jude 3", "Jude 3", "Jude 1:3"},
      {"jude 1 3 to 5", "Jude 3-5", "Jude 1:3 Jude 1:4 Jude 1:5"},
      {"jude 3 to 5", "Jude 3", "Jude 1:3"},
      {"jhon 3 16", "John 3:16", "John 3:16"},
      {"song of songs 2 1", "Song of Solomon 2:1", "Song of Solomon 2:1"},
  };
  for (const auto& c : cases) {
    auto hits = two().lookup(c.text);
    ASSERT_EQ(hits.size(), 1u) << c.text;
    EXPECT_EQ(hits[0].label, c.label) << c.text;
    EXPECT_EQ(hits[0].text, c.body) << c.text;
  }
  EXPECT_TRUE(two().lookup("the people said").empty());
  EXPECT_TRUE(two().lookup("").empty());
}

TEST(Lookup, FollowsTheChosenTranslation) {
  // The reference is parsed against the first translation's counts; the second lacks 3:18,
  // so the end stays in the label while the text stops at its last verse.
  auto hits = two().lookup("john 3 16 to 18", TrId{"short"});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].label, "John 3:16-18");
  EXPECT_EQ(hits[0].text, "S:John 3:16 S:John 3:17");
  EXPECT_EQ(hits[0].reference->end_verse, 18u);
  EXPECT_EQ(hits[0].translation, "Short Bible");
  // A verse the chosen translation lacks: no hit, and no name correction is tried.
  EXPECT_TRUE(two().lookup("john 3 20", TrId{"short"}).empty());
  // The name shown is the translation's own.
  EXPECT_EQ(two().lookup("jude 3", TrId{"short"}).at(0).label, "Judas 3");
  // An empty verse text keeps its place between blanks.
  EXPECT_EQ(two().lookup("psalm 1 1 to 3", TrId{"short"}).at(0).text, "S:Psalms 1:1  S:Psalms 1:3");
}

TEST(Lookup, HitsKeepTheirPositions) {
  auto hits = two().lookup("we read john 3 16 and then romans 8 28 to 30");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].reference->pos, 2u);
  EXPECT_EQ(hits[1].label, "Romans 8:28-30");
  EXPECT_EQ(hits[1].reference->pos, 7u);
}

TEST(VerseAt, Bounds) {
  const Engine& e = two();
  EXPECT_EQ(e.verse_at({}, 42, 3, 16)->label, "John 3:16");
  EXPECT_EQ(e.verse_at({}, 42, 3, 16)->reference->pos, 0u);
  struct Case {
    std::uint64_t b, c, v;
  } none[] = {{42, 3, 99},
              {42, 3, 0},
              {42, 0, 1},
              {42, 22, 1},
              {66, 1, 1},
              {1000, 1, 1},
              {42, 4294967299ULL, 1},
              {42, 3, 4294967312ULL},
              {~0ULL, ~0ULL, ~0ULL}};
  for (const auto& c : none) EXPECT_FALSE(e.verse_at({}, c.b, c.c, c.v)) << c.b << " " << c.c << " " << c.v;
}

TEST(VerseRange, OneHitPerVerse) {
  const Engine& e = two();
  EXPECT_EQ(labels(e.verse_range({}, 42, 3, 16, 18)),
            (std::vector<std::string>{"John 3:16", "John 3:17", "John 3:18"}));
  for (std::uint64_t to : {16ULL, 10ULL, 99ULL, ~0ULL})
    EXPECT_EQ(labels(e.verse_range({}, 42, 3, 16, to)), (std::vector<std::string>{"John 3:16"})) << to;
  EXPECT_TRUE(e.verse_range({}, 42, 3, 0, 5).empty());
  EXPECT_TRUE(e.verse_range({}, 42, 3, 37, 40).empty());
  EXPECT_TRUE(e.verse_range({}, 66, 3, 1, 2).empty());
  EXPECT_EQ(labels(e.verse_range(TrId{"short"}, 42, 3, 16, 18)), (std::vector<std::string>{"John 3:16"}));
}

TEST(VerseRangeHit, AndChapterHit) {
  const Engine& e = two();
  EXPECT_EQ(e.verse_range_hit({}, 42, 3, 16, 18)->label, "John 3:16-18");
  EXPECT_EQ(e.verse_range_hit({}, 42, 3, 16, 18)->text, "John 3:16 John 3:17 John 3:18");
  EXPECT_EQ(e.verse_range_hit({}, 42, 3, 16, 99)->label, "John 3:16");
  EXPECT_FALSE(e.verse_range_hit({}, 42, 3, 40, 41));
  auto ch = e.chapter_hit({}, 42, 3);
  ASSERT_TRUE(ch);
  EXPECT_EQ(ch->label, "John 3");
  EXPECT_EQ(ch->text, "John 3:1");
  EXPECT_EQ(ch->reference->verse, std::nullopt);
  EXPECT_FALSE(e.chapter_hit({}, 42, 22));
  EXPECT_FALSE(e.chapter_hit({}, 42, 0));
  EXPECT_EQ(e.chapter_hit({}, 64, 1)->label, "Jude");
}

TEST(Lookup, ImportedShapesDoNotFault) {
  // An import may lack books or hold empty chapters; none of that may fault.
  std::vector<Translation> ts;
  ts.push_back(fixture::translation("kjv", "King James Version"));
  Translation odd = fixture::translation("odd", "Odd");
  odd.books[0].c.clear();            // Genesis missing
  odd.books[42].c[2].clear();        // John 3 without verses
  odd.books[64].c.push_back({"x"});  // Jude with two chapters
  ts.push_back(std::move(odd));
  auto e = Engine::from_translations(std::move(ts));
  EXPECT_TRUE(e->lookup("genesis 1 1", TrId{"odd"}).empty());
  EXPECT_FALSE(e->chapter_hit(TrId{"odd"}, 0, 1));
  auto ch = e->chapter_hit(TrId{"odd"}, 42, 3);
  ASSERT_TRUE(ch);
  EXPECT_EQ(ch->text, "");
  EXPECT_FALSE(e->verse_at(TrId{"odd"}, 42, 3, 1));
  EXPECT_EQ(e->chapter_hit(TrId{"odd"}, 64, 1)->label, "Jude 1");
  auto s = e->structure(TrId{"odd"});
  EXPECT_TRUE(s[0].chapters.empty());
  EXPECT_EQ(s[42].chapters[2], 0u);

  // An engine with no translations at all answers nothing.
  auto empty = Engine::from_translations({});
  EXPECT_TRUE(empty->lookup("john 3 16").empty());
  EXPECT_FALSE(empty->verse_at({}, 42, 3, 16));
  EXPECT_TRUE(empty->structure().empty());
}

TEST(Structure, BooksAndVerseCounts) {
  auto s = two().structure(TrId{"unknown"});
  ASSERT_EQ(s.size(), 66u);
  EXPECT_EQ(s[18].name, "Psalms");
  ASSERT_EQ(s[18].chapters.size(), 150u);
  EXPECT_EQ(s[18].chapters[118], 176u);
  EXPECT_EQ(s[21].name, "Song of Solomon");
  EXPECT_EQ(two().structure(TrId{"short"})[42].chapters[2], 17u);
  // The English name, whatever the translation calls the book.
  EXPECT_EQ(two().structure(TrId{"short"})[64].name, "Jude");
}

TEST(Json, KeysInOrderAndNulls) {
  auto hit = two().lookup("john 3 16 to 18").at(0);
  EXPECT_EQ(
      ordered_json(hit).dump(),
      R"({"label":"John 3:16-18","text":"John 3:16 John 3:17 John 3:18","reference":{"book":42,"chapter":3,"verse":16,"end_verse":18},"translation":"King James Version"})");
  hit.reference.reset();
  EXPECT_EQ(
      ordered_json(hit).dump(),
      R"({"label":"John 3:16-18","text":"John 3:16 John 3:17 John 3:18","reference":null,"translation":"King James Version"})");
  EXPECT_EQ(ordered_json(*two().chapter_hit({}, 18, 23)->reference).dump(),
            R"({"book":18,"chapter":23,"verse":null,"end_verse":null})");
  TranslationMeta m{"x", "X", "XX", "", "", false};
  EXPECT_EQ(ordered_json(m).dump(),
            R"({"id":"x","name":"X","abbrev":"XX","edition":"","copyright":"","bundled":false})");
  // Lists convert as the commands answer them.
  ordered_json list = two().verse_range({}, 64, 1, 3, 4);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["label"], "Jude 4");
  EXPECT_EQ(ordered_json(two().structure()).at(18)["chapters"].size(), 150u);
  BookStructure bs{"Jude", {25}};
  EXPECT_EQ(ordered_json(bs).dump(), R"({"name":"Jude","chapters":[25]})");
}
