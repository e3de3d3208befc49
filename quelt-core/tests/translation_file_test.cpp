// The translation file: the strict reader, the writer, and the embedded built-in texts.
#include "quelt/translation_file.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "quelt/books.hpp"
#include "quelt/builtin.hpp"
#include "quelt/unicode.hpp"

using namespace quelt;

namespace {

// A books array of `count` entries; entry i is {"n":"B<i>","c":[["v"]]} unless `entry` says
// otherwise for book 0.
std::string books_json(int count, const std::string& first = R"({"n":"Genesis","c":[["In the beginning"]]})") {
  std::string s = "[";
  for (int i = 0; i < count; ++i) {
    if (i) s += ",";
    // `first` goes in verbatim, so a test can place a malformed entry at book 0 while the other
    // entries stay valid.
    s += i == 0 ? first : R"({"n":"B)" + std::to_string(i) + R"(","c":[["v"]]})";
  }
  return s + "]";
}

// The members are joined as raw text, without a JSON library, so that duplicates, bad escapes and
// invalid bytes reach the reader unchanged.
std::string file_with(const std::string& members) { return "{" + members + "}"; }

}  // namespace

TEST(TranslationFile, ReadsMembersAndDefaults) {
  // Members after the books are read too, and an unknown one is skipped together with its nested
  // value.
  auto t = parse_translation(file_with(R"("id":"NIV-Imported","name":"New","books":)" + books_json(66) +
                                       R"(,"abbrev":"N","edition":"E","copyright":"C","extra":{"x":[1,2]})"),
                             "def", "Default");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->id, "niv-imported");
  EXPECT_EQ(t->name, "New");
  EXPECT_EQ(t->abbrev, "N");
  EXPECT_EQ(t->edition, "E");
  EXPECT_EQ(t->copyright, "C");
  ASSERT_EQ(t->books.size(), 66u);
  EXPECT_EQ(t->books[0].n, "Genesis");
  EXPECT_EQ(t->books[0].c.at(0).at(0), "In the beginning");

  // Absent or non-string id/name take the defaults (the id lower-cased); other texts empty.
  auto d = parse_translation(file_with(R"("id":5,"name":null,"books":)" + books_json(66) + R"(,"abbrev":[])"), "ÄBC",
                             "Default");
  ASSERT_TRUE(d);
  // The default id goes through the same lower-casing as one from the file, beyond ASCII too.
  EXPECT_EQ(d->id, "äbc");
  EXPECT_EQ(d->name, "Default");
  EXPECT_EQ(d->abbrev, "");
}

TEST(TranslationFile, IdIsLowerCasedWithFullUnicodeMapping) {
  auto t = parse_translation(file_with(R"("id":"İSTANBUL-ΟΔΟΣ","books":)" + books_json(66)), "x", "X");
  ASSERT_TRUE(t);
  // Lower-casing can lengthen the text: the first letter takes two bytes and becomes three, an i
  // and a combining dot. A mapping of one character to one character would fail here.
  EXPECT_EQ(t->id, "i\xCC\x87stanbul-οδος");  // dotted capital I and the final sigma
}

TEST(TranslationFile, BookEntryForms) {
  // The two-element array form, members other than n and c, empty chapters and books.
  std::string first = R"(["Genesis",[["a","b"],[]]])";
  // In the array form position decides: first the name, then the chapters. An empty chapter keeps
  // its place, so the numbering of later chapters does not shift.
  auto t = parse_translation(file_with(R"("books":)" + books_json(66, first)), "x", "X");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->books[0].c.size(), 2u);
  EXPECT_EQ(t->books[0].c[0][1], "b");
  EXPECT_TRUE(t->books[0].c[1].empty());

  // Here c comes before n, with unknown members around them: the order inside a book object does
  // not matter.
  auto extra = parse_translation(
      file_with(R"("books":)" + books_json(66, R"({"x":{"deep":[[[]]]},"c":[],"n":"G","y":"z"})")), "x", "X");
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->books[0].n, "G");
  EXPECT_TRUE(extra->books[0].c.empty());
}

TEST(TranslationFile, RefusesWhatIsNotATranslationFile) {
  const std::string ok = books_json(66);
  // Rows that use `ok` have valid books, so the refusal must come from what is added around them.
  // Faults in an ignored member count as well, such as the number 01 with its leading zero.
  // "Unterminated" keeps 40 bytes and so ends inside the first verse. In the UTF-8 rows, C0 AF is
  // a two-byte form of "/" and ED A0 80 encodes the surrogate U+D800. The control character sits
  // in an ordinary literal because raw strings do not process \x01.
  const std::pair<const char*, std::string> cases[] = {
      {"empty text", ""},
      {"not JSON", "hello"},
      {"top level array", "[" + ok + "]"},
      {"books missing", file_with(R"("id":"x")")},
      {"books not an array", file_with(R"("books":{})")},
      {"65 books", file_with(R"("books":)" + books_json(65))},
      {"67 books", file_with(R"("books":)" + books_json(67))},
      {"no books", file_with(R"("books":[])")},
      {"book lacks n", file_with(R"("books":)" + books_json(66, R"({"c":[]})"))},
      {"book lacks c", file_with(R"("books":)" + books_json(66, R"({"n":"G"})"))},
      {"n twice", file_with(R"("books":)" + books_json(66, R"({"n":"G","c":[],"n":"H"})"))},
      {"c twice", file_with(R"("books":)" + books_json(66, R"({"n":"G","c":[],"c":[]})"))},
      {"n not a string", file_with(R"("books":)" + books_json(66, R"({"n":1,"c":[]})"))},
      {"verse not a string", file_with(R"("books":)" + books_json(66, R"({"n":"G","c":[["a",1]]})"))},
      {"chapter not an array", file_with(R"("books":)" + books_json(66, R"({"n":"G","c":["a"]})"))},
      {"book a number", file_with(R"("books":)" + books_json(66, "7"))},
      {"short array entry", file_with(R"("books":)" + books_json(66, R"(["G"])"))},
      {"long array entry", file_with(R"("books":)" + books_json(66, R"(["G",[],[]])"))},
      {"trailing garbage", file_with(R"("books":)" + ok) + "x"},
      {"unterminated", file_with(R"("books":)" + ok).substr(0, 40)},
      {"raw control character", file_with(R"("name":"a)"
                                          "\x01"
                                          R"(","books":)" +
                                          ok)},
      {"bad escape", file_with(R"("name":"\q","books":)" + ok)},
      {"lone high surrogate", file_with(R"("name":"\ud83d","books":)" + ok)},
      {"lone low surrogate", file_with(R"("name":"\ude00x","books":)" + ok)},
      {"invalid UTF-8", file_with("\"name\":\"\xC3\x28\",\"books\":" + ok)},
      {"overlong UTF-8", file_with("\"name\":\"\xC0\xAF\",\"books\":" + ok)},
      {"encoded surrogate", file_with("\"name\":\"\xED\xA0\x80\",\"books\":" + ok)},
      {"bad number in unknown member", file_with(R"("x":01,"books":)" + ok)},
      {"books twice", file_with(R"("books":)" + ok + R"(,"books":)" + ok)},
      {"byte-order mark", "\xEF\xBB\xBF" + file_with(R"("books":)" + ok)},
  };
  for (const auto& [what, text] : cases) EXPECT_FALSE(parse_translation(text, "x", "X")) << what;
}

TEST(TranslationFile, HostileNestingNeitherCrashesNorRecurses) {
  // A million open brackets in an ignored member and as a verse.
  std::string deep(1'000'000, '[');
  // The brackets are never closed, so the reader has to follow all of them and then refuse at the
  // end of the text.
  EXPECT_FALSE(parse_translation("{\"x\":" + deep, "x", "X"));
  std::string closed = deep + std::string(1'000'000, ']');
  // Properly closed, the same depth is accepted: skipped values have no nesting limit that a
  // million levels would reach. A reader that called itself once per bracket would need a million
  // stack frames.
  auto t = parse_translation("{\"x\":" + closed + ",\"books\":" + books_json(66) + "}", "x", "X");
  EXPECT_TRUE(t);
  // Inside books the shape is fixed. The first bracket opens a book in array form and the second
  // stands where its name must be a string, so the reader can refuse at once.
  EXPECT_FALSE(parse_translation("{\"books\":[" + deep, "x", "X"));
}

TEST(TranslationFile, EscapesReadAndWrittenExactly) {
  // The surrogate pair d83d de00 joins into the single character U+1F600, and hex digits are taken
  // in either case. The escaped slash reads as a plain one.
  std::string first = R"({"n":"G","c":[["q\" b\\ s\/ \b\f\n\r\t \u00e9 \ud83d\ude00 \u20AC"]]})";
  auto t = parse_translation(file_with(R"("books":)" + books_json(66, first)), "x", "X");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->books[0].c[0][0], "q\" b\\ s/ \b\f\n\r\t é 😀 €");

  std::string out;
  // The writer escapes only what JSON requires: quotes, backslashes and characters below 0x20,
  // with the short form where one exists and lower-case hex otherwise. The slash, 0x7F and
  // non-ASCII text go out as they are. The surrounding quotes are added by the function as well.
  append_json_string(out, "q\" b\\ / \b\f\n\r\t \x01\x1f é 😀\x7f");
  EXPECT_EQ(out, R"("q\" b\\ / \b\f\n\r\t \u0001\u001f é 😀)"
                 "\x7f\"");
}

TEST(TranslationFile, WriterIsCompactOrderedAndReadsBack) {
  Translation t;
  t.id = "my-id";
  t.name = "Ünïcode \"name\"";
  t.abbrev = "MI";
  t.copyright = "©";
  // The reader takes exactly 66 books, so the others must be present, even without chapters, for
  // the text to read back.
  t.books.resize(66);
  for (std::size_t i = 0; i < 66; ++i) t.books[i].n = std::string(BOOK_NAMES[i]);
  // An empty verse and an empty chapter must both survive, since verses and chapters are found by
  // position.
  t.books[0].c = {{"In the beginning", ""}, {}};
  t.books[65].c = {{"Amen."}};
  std::string text = write_translation(t);
  EXPECT_TRUE(text.starts_with(
      R"({"id":"my-id","name":"Ünïcode \"name\"","books":[{"n":"Genesis","c":[["In the beginning",""],[]]},{"n":"Exodus","c":[]},)"))
      << text.substr(0, 200);
  // The short texts follow the books, and an empty edition is written as "" and not left out.
  EXPECT_TRUE(text.ends_with(R"({"n":"Revelation","c":[["Amen."]]}],"abbrev":"MI","edition":"","copyright":"©"})"));

  auto back = parse_translation(text, "x", "X");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, t.name);
  EXPECT_EQ(back->books[0].c, t.books[0].c);
  EXPECT_EQ(back->copyright, "©");
  // Writing what was read gives the same bytes, so repeated loading and saving does not alter a
  // file.
  EXPECT_EQ(write_translation(*back), text);
}

// The embedded texts: counts as the sources hold them, no markup, the kjv without id/name.
TEST(BuiltinTexts, AllReadWithTheirCounts) {
  struct Want {
    std::string_view id, name;
    std::size_t verses, empty;
  };
  // The rows are compared with builtin_texts() by index, so their order is part of the
  // expectation. `empty` counts the verses that are present without text; they are included in
  // `verses`.
  const Want want[] = {
      {"kjv", "King James Version", 31102, 0},           {"asv", "American Standard Version", 31102, 16},
      {"web", "World English Bible", 31103, 5},          {"bbe", "Bible in Basic English", 31102, 16},
      {"bsb", "Berean Standard Bible (BSB)", 31102, 16}, {"lsv", "Literal Standard Version (LSV)", 31104, 2},
      {"fbv", "Free Bible Version (FBV)", 31103, 16},
  };
  auto texts = builtin_texts();
  ASSERT_EQ(texts.size(), std::size(want));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Adds the id to the failure messages of this round; the assertions below would otherwise not
    // tell which text failed.
    SCOPED_TRACE(std::string(want[i].id));
    EXPECT_EQ(texts[i].id, want[i].id);
    EXPECT_EQ(texts[i].name, want[i].name);
    // The id and name are handed in as defaults, so a text that lacks them still passes the checks
    // below.
    auto t = parse_translation(texts[i].text, texts[i].id, texts[i].name);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->id, want[i].id);
    EXPECT_EQ(t->name, want[i].name);
    // The texts carry none of these three; for built-ins they are held in bundled_meta().
    EXPECT_TRUE(t->abbrev.empty() && t->edition.empty() && t->copyright.empty());
    std::size_t chapters = 0, verses = 0, empty = 0;
    for (std::size_t b = 0; b < 66; ++b) {
      EXPECT_EQ(t->books[b].n, BOOK_NAMES[b]);
      chapters += t->books[b].c.size();
      for (const auto& ch : t->books[b].c) {
        verses += ch.size();
        for (const auto& v : ch) {
          if (v.empty()) ++empty;
          // Remains of source markup: tags, backslash markers, bars, attributes with word numbers,
          // and C2 B6, the paragraph sign in UTF-8. A double space would show a badly joined line
          // or a removed piece that left both its spaces behind.
          for (std::string_view bad : {"<", "\\", "|", "strong=", "strong:H", "strong:G", "\xC2\xB6", "  "})
            ASSERT_EQ(v.find(bad), std::string::npos) << v;
          // The test for empty must come first, because front() and back() are undefined on an
          // empty string.
          ASSERT_TRUE(v.empty() || (v.front() != ' ' && v.back() != ' ')) << v;
        }
      }
    }
    // The chapter total is the same for every text, while the verse totals differ from row to row.
    EXPECT_EQ(chapters, 1189u);
    EXPECT_EQ(verses, want[i].verses);
    EXPECT_EQ(empty, want[i].empty);
  }
  // The kjv text carries no id and no name; its defaults decide.
  auto kjv = parse_translation(texts[0].text, "kjv", "King James Version");
  EXPECT_EQ(texts[0].text.find("\"id\""), std::string_view::npos);
  // John 3:16 by zero-based indexes; comparing the first 24 bytes is enough to show that book,
  // chapter and verse line up.
  EXPECT_EQ(kjv->books[42].c[2][15].substr(0, 24), "For God so loved the wor");
  // Book 18 is Psalms, so this is Psalm 119:1. Being so far into the book, it would expose a psalm
  // lost or split earlier.
  EXPECT_EQ(kjv->books[18].c[118][0], "Blessed are the undefiled in the way, who walk in the law of the LORD.");
}

TEST(BuiltinTexts, ParagraphJoinsAndDroppedTitles) {
  auto texts = builtin_texts();
  // Parses the whole text on each call and returns it by value. The result is dereferenced and
  // indexed without a check, so the id passed must be that of a built-in text.
  auto get = [&](std::string_view id) {
    for (const auto& b : texts)
      if (b.id == id) return *parse_translation(b.text, b.id, b.name);
    return Translation{};
  };
  // The source has no space between these two poetry lines.
  EXPECT_EQ(get("web").books[18].c[2][0],
            "Yahweh, how my adversaries have increased! Many are those who rise up against me.");
  // Titles inside verse 1 in the sources are not verse text.
  EXPECT_EQ(get("asv").books[18].c[2][0],
            "Jehovah, how are mine adversaries increased! Many are they that rise up against me.");
  EXPECT_EQ(get("lsv").books[18].c[2][0], "YHWH, how my distresses have multiplied! Many are rising up against me.");
  EXPECT_TRUE(get("bbe").books[18].c[2][0].starts_with("Lord, how greatly"));
  // A psalm without a verse-1 marker in its source.
  EXPECT_TRUE(get("bsb").books[18].c[0][0].starts_with("Blessed is the man who does not walk"));
}

TEST(BuiltinTexts, BundledMetaHasAllSevenRows) {
  auto meta = bundled_meta();
  ASSERT_EQ(meta.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    // The rows must follow the order of BUILTIN_IDS; the fixed indexes below rely on it too.
    EXPECT_EQ(meta[i].id, BUILTIN_IDS[i]);
    EXPECT_EQ(meta[i].abbrev, to_upper(meta[i].id));
    EXPECT_FALSE(meta[i].edition.empty()) << meta[i].id;
    EXPECT_FALSE(meta[i].copyright.empty());
  }
  EXPECT_EQ(meta[0].edition, "1769 Oxford edition");
  EXPECT_EQ(meta[0].copyright, "Public domain (Crown copyright in the UK).");
  EXPECT_EQ(meta[3].edition, "1965");
  // This licence requires attribution, so the notices of these two texts must keep naming it when
  // the table is edited.
  EXPECT_NE(meta[5].copyright.find("CC BY-SA 4.0"), std::string_view::npos);
  EXPECT_NE(meta[6].copyright.find("CC BY-SA 4.0"), std::string_view::npos);
  EXPECT_NE(meta[6].copyright.find("Jonathan Gallagher"), std::string_view::npos);
  EXPECT_TRUE(is_builtin_id("fbv"));
  // The comparison is exact. An id has to be lower-cased first, as parse_translation does.
  EXPECT_FALSE(is_builtin_id("KJV"));
}

TEST(Unicode, CaseMappingAndClasses) {
  // Sigma takes its final form only at the end of a word with a letter before it: the last one in
  // ΣΑΣ changes, while the one standing alone becomes an ordinary σ.
  EXPECT_EQ(to_lower("ÀÉÎ ΣΑΣ Σ"), "àéî σας σ");
  // One character may become two: ß gives SS and the fi ligature gives FI, so the result can have
  // more characters than the input.
  EXPECT_EQ(to_upper("straße ﬁ"), "STRASSE FI");
  EXPECT_EQ(to_lower("abc\xFFZ"), "abc\xFFz");  // invalid bytes kept, the rest mapped
  EXPECT_TRUE(is_alphanumeric(U'é'));
  // An Arabic-Indic digit: digits outside ASCII count as well.
  EXPECT_TRUE(is_alphanumeric(U'٣'));
  EXPECT_FALSE(is_alphanumeric(U'—'));
  EXPECT_TRUE(is_whitespace(0x3000));
  // The zero width space has no White_Space property in Unicode in spite of its name, unlike the
  // ideographic space above.
  EXPECT_FALSE(is_whitespace(0x200B));
  EXPECT_TRUE(valid_utf8("ok é 😀"));
  // These bytes would decode to 0x110000, one past the last code point, though each has the form
  // UTF-8 expects at its place.
  EXPECT_FALSE(valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  // E2 announces three bytes and the text ends after two, so the check must not read past the end.
  EXPECT_FALSE(valid_utf8("abc\xE2\x82"));       // cut short
}
