// The engine built from the real built-in texts, and the process-wide engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "quelt/engine.hpp"
#include "quelt/live.hpp"

using namespace quelt;

namespace {

// Built on first use and then shared by the tests that call it, so the texts are loaded once for
// them. It is separate from the process-wide engine and const, so no test can alter it for the
// next.
const Engine& real() {
  static const std::unique_ptr<Engine> e = Engine::load(std::nullopt);
  return *e;
}

}  // namespace

TEST(BuiltIn, AllTextsLoadInOrder) {
  auto meta = real().translation_meta();
  auto texts = builtin_texts();
  ASSERT_EQ(texts.size(), 7u);
  // Must stop the test on a mismatch, because the loop indexes meta by the positions of texts.
  ASSERT_EQ(meta.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(meta[i].id, texts[i].id);
    EXPECT_EQ(meta[i].name, texts[i].name);
    EXPECT_TRUE(meta[i].bundled);
    EXPECT_FALSE(meta[i].abbrev.empty());
    EXPECT_FALSE(meta[i].copyright.empty());
  }
  EXPECT_EQ(meta[0].id, "kjv");
  EXPECT_EQ(meta[0].abbrev, "KJV");
  EXPECT_EQ(meta[0].edition, "1769 Oxford edition");
  // Every full name already opens its row: exactly the table's aliases.
  EXPECT_EQ(real().aliases().size(), 243u);
}

TEST(BuiltIn, JohnThreeSixteenInEachTranslation) {
  for (const auto& t : builtin_texts()) {
    auto hits = real().lookup("John 3:16", TrId{t.id});
    ASSERT_EQ(hits.size(), 1u) << t.id;
    EXPECT_EQ(hits[0].label, "John 3:16") << t.id;
    EXPECT_EQ(hits[0].translation, t.name);
    // The wording differs between translations, so only two words are looked for, whatever the
    // text around them.
    EXPECT_NE(hits[0].text.find("world"), std::string::npos) << t.id << ": " << hits[0].text;
    EXPECT_NE(hits[0].text.find("God"), std::string::npos) << t.id << ": " << hits[0].text;
  }
  EXPECT_EQ(real().lookup("John 3:16", TrId{"fbv"}).at(0).text,
            "For God loved the world, and this is how: he gave his one and only Son, so that everyone who trusts in "
            "him shouldn't die, but have eternal life.");
  // Its source numbers verses the English way: 3 John has a verse 15, and what some number
  // Rev 12:18 opens Rev 13:1.
  auto peace = real().verse_at(TrId{"fbv"}, 63, 1, 15);
  ASSERT_TRUE(peace);
  EXPECT_TRUE(peace->text.starts_with("May peace be with you!")) << peace->text;
  // Positions count from zero here: 65 is Revelation and 11 its chapter 12. verse_at above mixes
  // the two, with book 63 for 3 John but chapter 1 and verse 15 as printed.
  EXPECT_EQ(real().structure(TrId{"fbv"})[65].chapters[11], 17u);
  EXPECT_TRUE(real().lookup("Revelation 13:1", TrId{"fbv"}).at(0).text.starts_with("And the dragon stood on the sea"));
}

TEST(BuiltIn, PsalmOneHundredNineteen) {
  for (const auto& t : builtin_texts()) {
    auto s = real().structure(TrId{t.id});
    ASSERT_EQ(s.size(), 66u);
    // The book is listed as "Psalms", while the label of a single hit below says "Psalm".
    EXPECT_EQ(s[18].name, "Psalms");
    ASSERT_EQ(s[18].chapters.size(), 150u) << t.id;
    EXPECT_EQ(s[18].chapters[118], 176u) << t.id;
  }
  auto hits = real().lookup("psalm one hundred and nineteen verse one hundred seventy six");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].label, "Psalm 119:176");
  EXPECT_EQ(real().lookup("psalm one one nine").at(0).label, "Psalm 119");
  // One past the last verse, 176, gives no hit at all rather than the nearest verse or the whole
  // chapter.
  EXPECT_TRUE(real().lookup("psalm 119 177").empty());
}

// Each row strains a different part of the lookup: filler words around the reference, a spoken
// book number with a verse range, a chapter without a verse, and a misspelt book name.
TEST(BuiltIn, SpokenSermonPieces) {
  struct Case {
    const char* text;
    const char* label;
  } cases[] = {
      {"turn with me to the book of romans chapter eight verse twenty eight", "Romans 8:28"},
      {"first corinthians thirteen four through seven", "1 Corinthians 13:4-7"},
      {"the book of ruth chapter 2", "Ruth 2"},
      {"jhon 3 16", "John 3:16"},
  };
  for (const auto& c : cases) {
    auto hits = real().lookup(c.text);
    ASSERT_FALSE(hits.empty()) << c.text;
    EXPECT_EQ(hits[0].label, c.label) << c.text;
  }
}

TEST(ProcessEngine, InitOnceThenTheSameEngine) {
  namespace fs = std::filesystem;
  // The process id keeps test programs running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("quelt-init-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    // One imported translation: kjv's text with another id.
    auto t = Engine::parse_translation(builtin_texts()[0].text, "kjv", "King James Version");
    ASSERT_TRUE(t);
    t->id = "mine";
    t->name = "Mine";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before init_engine is given the directory.
    std::ofstream(dir / "mine.json") << write_translation(*t);
  }
  // Has to come before the first engine() call in this process, since that call would install an
  // engine without the imported text.
  init_engine(dir);
  Engine& e = engine();
  EXPECT_EQ(&e, &engine());
  auto meta = e.translation_meta();
  EXPECT_EQ(meta.back().id, "mine");
  // The second init passes no directory, so an engine rebuilt by it would lack "mine" and the
  // count would drop.
  const auto count = meta.size();
  // A second init changes nothing.
  init_engine(std::nullopt);
  EXPECT_EQ(&e, &engine());
  EXPECT_EQ(engine().translation_meta().size(), count);
  // The live lookup without an engine of its own uses this one.
  LiveLookup live;
  EXPECT_EQ(live.lookup("john 3 16", TrId{"mine"}, true, 1).at(0).translation, "Mine");
  fs::remove_all(dir);
}
