// Import formats: format detection, the JSON layouts, Zefania, OpenSong and OSIS, the name
// and id rules, and real files made elsewhere checked against an independent reading.
#include "quelt/import.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <tuple>

#include "quelt/books.hpp"

using namespace quelt;
using nlohmann::json;

namespace {

// The sample files are opened relative to this directory. EveryVerseArrivesWhereTheFilePutsIt also
// climbs two parents up from it to reach tools/, so the macro has to name the directory two levels
// below the project root, without a trailing slash, which would use up one of the parent steps.
const std::filesystem::path DATA = QUELT_TEST_DATA;

// Binary mode keeps byte order marks and line ends as they are on disk. A file that can't be
// opened gives an empty string rather than an error here, and the parse of that empty text is what
// then fails in the calling test.
std::string read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The book index counts from 0, while chapter and verse count from 1 as in print: John 3:16 is
// (42, 3, 16). A place beyond the stored data gives "<absent>", which is different from the "" of
// a gap between verses, and tests rely on telling the two apart. The sentinel is static because a
// reference to it is returned; other results point into t and last as long as it does.
const std::string& verse(const Translation& t, std::size_t b, std::size_t c, std::size_t v) {
  static const std::string none = "<absent>";
  if (b >= t.books.size() || c == 0 || c > t.books[b].c.size() || v == 0 || v > t.books[b].c[c - 1].size()) return none;
  return t.books[b].c[c - 1][v - 1];
}

// A nested-map JSON Bible of the first `books` books, one verse each.
json nested_map(std::size_t books) {
  // For one book the result is {"Genesis":{"1":{"1":"Text 0"}}}. The json object sorts its names,
  // so the dumped books come in alphabetical order and the reader can place them by name only.
  json j = json::object();
  for (std::size_t i = 0; i < books; ++i) j[std::string(BOOK_NAMES[i])] = {{"1", {{"1", "Text " + std::to_string(i)}}}};
  return j;
}

// Verse rows for 27 books (enough to be accepted) plus the rows given.
json verse_rows(const json& extra) {
  json rows = json::array();
  // Indexes 39 to 65 are the New Testament, written as book numbers 40 to 66 because rows count
  // from 1. The Old Testament is left free, so a test can add rows for Genesis and know that
  // nothing else fills it.
  for (std::size_t i = 39; i < 66; ++i) rows.push_back({{"book", i + 1}, {"chapter", 1}, {"verse", 1}, {"text", "x"}});
  for (auto& r : extra) rows.push_back(r);
  return rows;
}

}  // namespace

TEST(ImportNames, CleanNameAndId) {
  // "_" and "-" count as blanks and the word "bible" is dropped, so three words become two.
  EXPECT_EQ(clean_translation_name("kjv_bible-2020"), "kjv 2020");
  EXPECT_EQ(clean_translation_name("my-bible"), "my");
  // Dropping the word would leave nothing, so the name stays.
  EXPECT_EQ(clean_translation_name("bible"), "bible");
  // The underscore is still there, which shows that the input itself comes back here and not a
  // half-cleaned form of it.
  EXPECT_EQ(clean_translation_name("BIBLE_Json"), "BIBLE_Json");
  EXPECT_EQ(clean_translation_name("  La   Biblia  "), "La Biblia");
  EXPECT_EQ(translation_id("my"), "my");
  // The suffix keeps an imported file from ending up with the plain id "kjv".
  EXPECT_EQ(translation_id("KJV"), "kjv-imported");
  // The "ó" is dropped without a substitute, and the result stops at 24 characters: 5 + 6 + 13 for
  // the first three words. made_id, tested further down, lets ids grow to 40.
  EXPECT_EQ(translation_id("Nueva Versión Internacional 2022 edición"), "nuevaversininternacional");
  // With no character left that an id may hold, a fixed word stands in, so the id isn't empty.
  EXPECT_EQ(translation_id("日本語"), "imported");
}

TEST(ImportNames, BookNames) {
  // The names accepted in JSON files are full names with variants of the leading number, in any
  // case and with blanks around them. Abbreviations such as "Gen" are refused here, though
  // book_index_by_name below takes them. -1 in the table stands for an empty optional.
  const std::pair<const char*, int> json_names[] = {{"Genesis", 0},   {"  genesis ", 0},          {"1 Samuel", 8},
                                                    {"I Samuel", 8},  {"First Samuel", 8},        {"1Samuel", 8},
                                                    {"III John", 63}, {"Song of Songs", 21},      {"Canticles", 21},
                                                    {"Psalm", 18},    {"REVELATION OF JOHN", 65}, {"I John", 61},
                                                    {"Gen", -1},      {"Genesis 2", -1},          {"", -1}};
  for (const auto& [name, want] : json_names) {
    auto got = book_index_from_name(name);
    EXPECT_EQ(got ? static_cast<int>(*got) : -1, want) << name;
  }
  // This lookup takes abbreviations too, but a name with something left over, such as "Genesis 2",
  // still finds no book in either function.
  const std::pair<const char*, int> aliases[] = {
      {"Gen", 0},  {"GENESIS", 0}, {"1 Sam", 8},      {"1sam", 8}, {"Ps", 18}, {"Song of Songs", 21},
      {"Rev", 65}, {"Phlm", 56},   {"Genesis 2", -1}, {"xyz", -1}};
  for (const auto& [name, want] : aliases) {
    auto got = book_index_by_name(name);
    EXPECT_EQ(got ? static_cast<int>(*got) : -1, want) << name;
  }
  EXPECT_EQ(normalize_book_name("1 Sam."), "1sam");
}

TEST(ImportJson, OwnFormatWithBomAndBlankLines) {
  Translation t;
  t.id = "Mine";
  t.name = "My Own";
  t.edition = "2";
  // The own format needs the full list of 66 books, even when a single one has text; a list of 65
  // is refused in BookRowsAndChapterShapes.
  t.books.resize(66);
  t.books[0].n = "Genesis";
  t.books[0].c = {{"In the beginning"}};
  // Two byte order marks, blank lines and indentation come before the opening brace, and all must
  // be skipped before the format is detected.
  std::string text = "\xEF\xBB\xBF\xEF\xBB\xBF\n\n  " + write_translation(t);
  auto got = parse_translation_any(text, "whatever-bible");
  ASSERT_TRUE(got);
  // The id in the file wins over the default name but is put into lower case, while the name keeps
  // its spelling.
  EXPECT_EQ(got->id, "mine");
  EXPECT_EQ(got->name, "My Own");
  EXPECT_EQ(got->edition, "2");

  // Whether the id is the file's own or made from a name: the import command treats the two
  // differently when the id is taken.
  struct Case {
    std::string id_member, default_name;
    bool stated;
  } cases[] = {
      {R"("id":"Mine",)", "whatever-bible", true},
      {"", "whatever-bible", false},
      {R"("id":"whatever",)", "whatever-bible", false},  // the same id the name gives
      {R"("id":"kjv",)", "kjv", true},                   // the name gives kjv-imported
  };
  // With an empty id the writer's output starts with {"id":"", and the next line cuts exactly that
  // prefix off. What remains is the other members and the closing brace, to which each case
  // prepends "{" and its own id member or none. This depends on write_translation putting id
  // first; if that order changes, the cut has to change too.
  t.id.clear();
  const std::string plain = write_translation(t).substr(std::string_view(R"({"id":"",)").size());
  for (const auto& c : cases) {
    auto r = read_import("{" + c.id_member + plain, c.default_name).read;
    ASSERT_TRUE(r) << c.id_member;
    EXPECT_EQ(r->id_stated, c.stated) << c.id_member;
  }
  // A Zefania file gives a name but no id, so its id counts as made even though biblename is the
  // same word as the stated id above.
  EXPECT_FALSE(read_import(R"(<XMLBIBLE biblename="Mine"><BIBLEBOOK bnumber="1"><CHAPTER cnumber="1">)"
                           R"(<VERS vnumber="1">x</VERS></CHAPTER></BIBLEBOOK></XMLBIBLE>)",
                           "x")
                   .read->id_stated);

  // Without id and name the file name decides.
  auto anon = parse_translation_any(R"({"books":)" + json(json::array()).dump() + "}", "x");
  EXPECT_FALSE(anon);  // 0 books: neither own format nor any layout
}

TEST(ImportJson, NestedMap) {
  auto all = parse_translation_any(nested_map(66).dump(), "KJV");
  ASSERT_TRUE(all);
  // The JSON layouts make the id from the default name in the way translation_id does, so "KJV"
  // gets the suffix.
  EXPECT_EQ(all->id, "kjv-imported");
  EXPECT_EQ(all->name, "KJV");
  EXPECT_EQ(verse(*all, 65, 1, 1), "Text 65");
  EXPECT_EQ(all->books[3].n, "Numbers");
  EXPECT_TRUE(all->abbrev.empty());

  EXPECT_FALSE(parse_translation_any(nested_map(1).dump(), "x"));   // Genesis alone
  // The limit lies between 26 and 27 books. 27 is the size of the New Testament, which has to be
  // accepted alone, as the next part checks.
  EXPECT_FALSE(parse_translation_any(nested_map(26).dump(), "x"));  // 26 books received chapters

  // The New Testament alone, with chapter keys spaced and signed, arrays of verses, and junk.
  json nt = json::object();
  // The key " +3 " has to be read as chapter 3. In an array the position gives the verse number,
  // so the 7, which is not a text, leaves verse 2 as a gap and "c" stays verse 3.
  for (std::size_t i = 39; i < 66; ++i) nt[std::string(BOOK_NAMES[i])] = {{" +3 ", json::array({"a", 7, "c"})}};
  // This replaces the John written by the loop. The verse key "x", the number as the text of verse
  // 17 and the chapter "-1" must each be skipped without spoiling verse 16 beside them.
  nt["John"] = {{"3", {{"16", "For  God\tso loved"}, {"x", "no"}, {"17", 5}}}, {"-1", {{"1", "neg"}}}};
  nt["Nonsense"] = {{"1", {{"1", "skip"}}}};
  auto got = parse_translation_any(nt.dump(), "my-bible");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->name, "my");
  EXPECT_EQ(got->id, "my");
  EXPECT_EQ(verse(*got, 42, 3, 16), "For God so loved");
  // Verse 17 was the last one and had no text, so the list ends at 16 and the place is absent.
  // Verse 2 in the next check lies before a verse that has text, so it exists and is empty.
  EXPECT_EQ(verse(*got, 42, 3, 17), "<absent>");
  EXPECT_EQ(verse(*got, 39, 3, 2), "");
  EXPECT_EQ(verse(*got, 39, 3, 3), "c");
  EXPECT_TRUE(got->books[0].c.empty());
}

TEST(ImportJson, VerseRows) {
  // Each row tries one rule. A usable book_name wins over the book number, so "I John" with book 1
  // lands in index 61. Verse numbers may be integers or strings such as " +7 ", but not the float
  // 7.0. Verse 201, chapter 0, book 67 and a text that is a number each drop their own row. Bad
  // rows use chapters of their own, so a row taken by mistake would show up.
  json extra = json::array({
      {{"book", 1}, {"chapter", 1}, {"verse", 1}, {"text", "  In   the\nbeginning  "}},
      {{"book", 1}, {"chapter", 1}, {"verse", 3}, {"text", "third"}},
      {{"book", "Gen"}, {"chapter", 2}, {"verse", 1}, {"text", "abbreviation"}},
      {{"book_name", "I John"}, {"book", 1}, {"chapter", 1}, {"verse", " +7 "}, {"text", "seven"}},
      {{"book", 1}, {"chapter", 3}, {"verse", 201}, {"text", "too far"}},
      {{"book", 1}, {"chapter", 0}, {"verse", 1}, {"text", "chapter zero"}},
      {{"book", 1}, {"chapter", 4}, {"verse", 7.0}, {"text", "float"}},
      {{"book", 1}, {"chapter", 5}, {"verse", "7"}, {"text", "string seven"}},
      {{"book", 67}, {"chapter", 1}, {"verse", 1}, {"text", "no book"}},
      {{"book", 2}, {"chapter", 1}, {"verse", 1}, {"text", 5}},
  });
  // The rows sit under "books" here, with the name beside them, while other tests pass the bare
  // array. Both forms have to be recognised.
  json doc = {{"translation", "  Row Bible "}, {"books", verse_rows(extra)}};
  auto t = parse_translation_any(doc.dump(), "file");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "Row Bible");
  EXPECT_EQ(t->id, "file");  // the id comes from the file name only
  EXPECT_EQ(verse(*t, 0, 1, 1), "In the beginning");
  EXPECT_EQ(verse(*t, 0, 1, 2), "");
  EXPECT_EQ(verse(*t, 0, 1, 3), "third");
  // The list of chapters reaches up to the highest chapter that received a verse, here 5, and the
  // chapters below it are filled in empty. Had the last row been refused, the size would be 1.
  EXPECT_EQ(t->books[0].c.size(), 5u);  // chapter 2 (abbreviation) and 3, 4 skipped; 5 read
  EXPECT_TRUE(t->books[0].c[1].empty() && t->books[0].c[2].empty() && t->books[0].c[3].empty());
  EXPECT_EQ(verse(*t, 0, 5, 7), "string seven");
  EXPECT_EQ(verse(*t, 61, 1, 7), "seven");
  // The only row for Exodus had a number as its text, and such a row must not create a chapter
  // either.
  EXPECT_TRUE(t->books[1].c.empty());
}

TEST(ImportJson, BookRowsAndChapterShapes) {
  // 66 rows without names: the position is the book.
  json rows = json::array();
  // Each book holds one bare chapter array, so chapter and verse both come from the position. The
  // 3 is not a text and leaves verse 2 empty.
  for (int i = 0; i < 66; ++i) rows.push_back({{"chapters", json::array({json::array({"v1", 3, "v3"})})}});
  // Genesis mixes the shapes a chapter may have: a bare array, an object with its own number, an
  // object whose verses are unusable, and a plain number. The last two must be passed over without
  // the whole file being refused.
  rows[0]["chapters"] = json::array({
      json::array({"a", {{"text", "b"}, {"verse", 4}}, {{"text", "no verse"}}}),
      {{"chapter", 5}, {"verses", json::array({"x", {{"text", "y"}}, {{"text", "z"}, {"verse", "9"}}})}},
      {{"verses", "not an array"}},
      7,
  });
  auto t = parse_translation_any(rows.dump(), "rows");
  ASSERT_TRUE(t);
  EXPECT_EQ(verse(*t, 0, 1, 1), "a");
  EXPECT_EQ(verse(*t, 0, 1, 4), "b");
  // The object without a verse number is not counted on from the one before it; after verse 4 that
  // would have made a verse 5 and a size of 5.
  EXPECT_EQ(t->books[0].c[0].size(), 4u);
  // The chapter's own number beats its place in the list: it stands second but is stored as
  // chapter 5.
  EXPECT_EQ(verse(*t, 0, 5, 1), "x");
  // Inside a "verses" list an object without a number takes its position, here 2, while the next
  // one, with "9", goes to verse 9 instead of 3.
  EXPECT_EQ(verse(*t, 0, 5, 2), "y");
  EXPECT_EQ(verse(*t, 0, 5, 9), "z");
  EXPECT_EQ(verse(*t, 65, 1, 3), "v3");
  EXPECT_EQ(verse(*t, 65, 1, 2), "");

  // A native-looking file with 65 books reads as nothing.
  json native = json::array();
  for (int i = 0; i < 65; ++i) native.push_back({{"n", "B"}, {"c", json::array({json::array({"v"})})}});
  EXPECT_FALSE(parse_translation_any(json({{"books", native}}).dump(), "x"));
  EXPECT_FALSE(parse_translation_any("{ not json", "x"));
  // 100001 brackets are opened and none is closed. The parse has to end in a plain failure and not
  // exhaust the stack.
  EXPECT_FALSE(parse_translation_any("[" + std::string(100000, '['), "x"));
}

TEST(ImportXml, Zefania) {
  auto t = parse_translation_any(read(DATA / "tiny.zefania.xml"), "tiny");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "Tiny Zefania");
  // The id is made from the biblename in the file, not from the "tiny" that was passed in.
  EXPECT_EQ(t->id, "tinyzefania");
  // Verses are placed by their numbers: the missing verse 3 stays a gap.
  ASSERT_EQ(t->books[0].c.size(), 3u);
  EXPECT_EQ(t->books[0].c[0],
            (std::vector<std::string>{"First verse.", "Second verse.", "", "Fourth verse with a note."}));
  EXPECT_TRUE(t->books[0].c[1].empty());
  EXPECT_EQ(verse(*t, 0, 3, 1), "Chapter three.");
  EXPECT_TRUE(t->books[1].c.empty());  // bnumber " 2"
  EXPECT_EQ(verse(*t, 42, 3, 16), "For God so loved the world.");
  EXPECT_EQ(t->books[42].n, "John");

  // Without biblename the given name is used as is and the id has no -imported ending.
  auto k = parse_translation_any(
      R"(<XMLBIBLE><BIBLEBOOK bnumber="1"><CHAPTER cnumber="1"><VERS vnumber="1">x</VERS></CHAPTER></BIBLEBOOK></XMLBIBLE>)",
      "kjv");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->name, "kjv");
  EXPECT_EQ(k->id, "kjv");
  // Book 67 lies outside the 66 and the file has no other book, so there is nothing to return and
  // the result is empty rather than a translation without verses.
  EXPECT_FALSE(parse_translation_any("<XMLBIBLE><BIBLEBOOK bnumber='67'/></XMLBIBLE>", "x"));
}

TEST(ImportXml, OpenSong) {
  auto t = parse_translation_any(read(DATA / "tiny.opensong.xml"), "file");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "Tiny OpenSong");
  EXPECT_EQ(t->id, "tinyopensong");
  // Three spellings of Genesis fill one book; the later chapter 1 replaces the earlier.
  EXPECT_EQ(t->books[0].c.at(0), (std::vector<std::string>{"Replaced first.", "Second."}));
  EXPECT_EQ(verse(*t, 0, 2, 1), "Chapter two.");
  EXPECT_EQ(verse(*t, 8, 1, 1), "Samuel.");
  // One verse in Revelation 22 is enough for 22 chapters, since the lower ones are filled in to
  // keep index and chapter number in step.
  EXPECT_EQ(t->books[65].c.size(), 22u);
  EXPECT_EQ(verse(*t, 65, 22, 21), "The grace.");
  EXPECT_EQ(verse(*t, 65, 22, 20), "");
  // Counting the books with text catches a verse that landed in a wrong book, which the single
  // checks above would not notice.
  std::size_t filled = 0;
  for (const auto& b : t->books) filled += !b.c.empty();
  EXPECT_EQ(filled, 3u);
}

TEST(ImportXml, Osis) {
  auto t = parse_translation_any(read(DATA / "tiny.osis.xml"), "Tiny Osis");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "Tiny Osis");
  EXPECT_EQ(t->id, "tinyosis");
  EXPECT_EQ(verse(*t, 0, 1, 1), "In the beginninga note.");  // a note's text is verse text
  EXPECT_EQ(verse(*t, 0, 1, 2), "");
  EXPECT_EQ(verse(*t, 0, 1, 3), "Third.");
  EXPECT_EQ(verse(*t, 0, 2, 1), "Chapter two, with a piece more.");
  EXPECT_EQ(verse(*t, 0, 2, 2), "Lower-case attribute.");

  // In the milestone form an empty element marks where a verse starts and another where it ends,
  // so the text has to be gathered from whatever lies between the two and not from inside one
  // element.
  auto m = parse_translation_any(read(DATA / "tiny-milestone.osis.xml"), "m");
  ASSERT_TRUE(m);
  EXPECT_EQ(verse(*m, 18, 23, 1), "The Lord is my shepherd; I shall not want.");
  EXPECT_EQ(verse(*m, 18, 23, 2), "He makes me lie downn in green pastures.");
  EXPECT_EQ(m->books[18].c.size(), 23u);

  // In a book that is known, a verse number that can't be read refuses the whole file, even with a
  // good verse beside it; in an unknown book such as "Foo" it does no harm. A number with too many
  // digits for any integer type and one that is merely huge are both refused. The root name is
  // matched with its case but without its namespace prefix, and a file whose only verse is empty
  // holds nothing to import.
  const std::pair<const char*, bool> cases[] = {
      {R"(<osis><verse osisID="Gen.1.x">t</verse></osis>)", false},
      {R"(<osis><verse osisID="Gen.1.1">ok</verse><verse osisID="Gen.1.x">t</verse></osis>)", false},
      {R"(<osis><verse osisID="Foo.1.x">t</verse><verse osisID="Gen.1.1">ok</verse></osis>)", true},
      {R"(<o:osisText xmlns:o="u"><o:verse osisID="Gen.1.1">ok</o:verse></o:osisText>)", true},
      {R"(<osis><verse osisID="Gen.1.1"></verse></osis>)", false},
      {R"(<osis><verse osisID="Gen.1.99999999999999999999">t</verse></osis>)", false},
      {R"(<osis><verse osisID="Gen.1.1000000">huge</verse></osis>)", false},
      {R"(<OSIS><verse osisID="Gen.1.1">t</verse></OSIS>)", false},
      {"<osis><verse osisID='Gen.1.1'>t</verse>", false},
      {"", false},
      {"   ", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(parse_translation_any(text, "x").has_value(), ok) << text;
}

TEST(ImportXml, TextsAreAlwaysValidUtf8) {
  // A character reference to a surrogate and raw invalid bytes: replaced, so the result
  // writes and reads back as a translation file.
  auto t = parse_translation_any(
      "<XMLBIBLE biblename='N\xFF'><BIBLEBOOK bnumber='1'><CHAPTER cnumber='1'>"
      "<VERS vnumber='1'>a&#xD800;b \xC3\x28</VERS></CHAPTER></BIBLEBOOK></XMLBIBLE>",
      "x");
  ASSERT_TRUE(t);
  // The strict reader of the own format is used here, not the import path, because an imported
  // text has to survive being saved and loaded again.
  auto back = parse_translation(write_translation(*t), "x", "X");
  ASSERT_TRUE(back);
  // The single bad byte \xFF becomes exactly one replacement character.
  EXPECT_EQ(back->name, "N\uFFFD");
  // Only the first letter is compared, so the test doesn't fix how many replacement characters the
  // surrogate and the broken sequence turn into.
  EXPECT_EQ(back->books[0].c[0][0].substr(0, 1), "a");
}

TEST(ImportJson, DeepButValidNesting) {
  // A million brackets are opened and closed, so this is valid JSON that merely holds no books.
  // The refusal has to come from the missing content, and neither reading nor freeing the value
  // may overflow the stack.
  std::string deep = "{\"books\":" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
  EXPECT_FALSE(parse_translation_any(deep, "x"));
  // A name given twice whose values nest deep: merged without recursion.
  std::string nested;
  // Each value is 300,000 objects deep, and "b" is given twice below, so the two have to be
  // brought together level by level down to the bottom.
  for (int i = 0; i < 300'000; ++i) nested += "{\"a\":";
  nested += "\"x\"" + std::string(300'000, '}');
  EXPECT_FALSE(parse_translation_any("{\"b\":" + nested + ",\"b\":" + nested + "}", "x"));
}

TEST(ImportXml, NestingThatWouldTakeQuadraticTimeIsRefused) {
  // Every verse element inside the one before it: each verse's text holds all those below.
  std::string deep = "<XMLBIBLE><BIBLEBOOK bnumber='1'><CHAPTER cnumber='1'>";
  // The outermost verse would hold 20,000 words, the next 19,999 and so on, about 200 million in
  // total from a file of well under a megabyte. Closing tags are added in a loop of their own so
  // that the XML is well formed and the nesting is the only ground for refusal.
  for (int i = 0; i < 20000; ++i) deep += "<VERS vnumber='1'>word ";
  for (int i = 0; i < 20000; ++i) deep += "</VERS>";
  deep += "</CHAPTER></BIBLEBOOK></XMLBIBLE>";
  EXPECT_FALSE(parse_translation_any(deep, "x"));
  // A little nesting, as a real file may have, still reads.
  auto t = parse_translation_any(
      "<XMLBIBLE><BIBLEBOOK bnumber='1'><CHAPTER cnumber='1'><VERS vnumber='1'>a "
      "<VERS vnumber='2'>b</VERS></VERS></CHAPTER></BIBLEBOOK></XMLBIBLE>",
      "x");
  ASSERT_TRUE(t);
  // The outer verse keeps the text of the inner one, and the inner one is stored under its own
  // number as well.
  EXPECT_EQ(t->books[0].c[0], (std::vector<std::string>{"a b", "b"}));
}

TEST(ImportXml, HostileNesting) {
  // Depth alone is no ground for refusal: 200,000 plain elements around a single verse don't
  // multiply any text, so the verse must be found without recursing through them.
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<d>";
  deep += "<verse osisID='Gen.1.1'>deep</verse>";
  for (int i = 0; i < 200000; ++i) deep += "</d>";
  auto t = parse_translation_any("<osis>" + deep + "</osis>", "x");
  ASSERT_TRUE(t);
  EXPECT_EQ(verse(*t, 0, 1, 1), "deep");
  // The first 300,000 characters are 100,000 opening "<d>" tags and nothing else. The closing
  // "</osis>" is missing too, so this is an unfinished document that has to fail cleanly at great
  // depth.
  EXPECT_FALSE(parse_translation_any("<osis>" + deep.substr(0, 300000), "x"));
}

// A line break inside a verse stands for a blank: real files put it between two words with none
// around it. Every other element inside a verse adds its text and nothing else (a note's text
// joins the words beside it as it stands).
TEST(ImportXml, ALineBreakInAVerseSeparatesTheWordsAroundIt) {
  // bnumber 19 is Psalms, index 18 in the cases below. The parameter hides the helper verse()
  // inside this lambda only.
  auto zefania = [](const std::string& verse) {
    return R"(<XMLBIBLE><BIBLEBOOK bnumber="19"><CHAPTER cnumber="1"><VERS vnumber="3">)" + verse +
           "</VERS></CHAPTER></BIBLEBOOK></XMLBIBLE>";
  };
  // The expected texts show how the break works together with the folding of blanks: it adds a
  // blank, runs of blanks become one, and blanks at either end go away. So "<BR/>a <BR/> b<BR/>"
  // gives "a b", while "was<STYLE>er" stays joined as "waser".
  const struct {
    const char* what;
    std::string text;
    std::size_t book, chapter, verse;
    const char* want;
  } cases[] = {
      {"Zefania BR", zefania(R"(welken nicht.<BR art="x-nl"/>Und was er tut)"), 18, 1, 3,
       "welken nicht. Und was er tut"},
      {"Zefania BR with blanks, first and last", zefania("<BR/>a <BR/> b<BR/>"), 18, 1, 3, "a b"},
      {"Zefania inline markup", zefania(R"(<gr str="7">Und</gr> was<STYLE css="x">er</STYLE>)"), 18, 1, 3, "Und waser"},
      {"OSIS lb", R"(<osis><verse osisID="Ps.1.3">welken nicht.<lb type="x-end"/>Und was</verse></osis>)", 18, 1, 3,
       "welken nicht. Und was"},
      {"OSIS lb in a namespace", R"(<o:osis xmlns:o="u"><o:verse osisID="Ps.1.3">nicht.<o:lb/>Und</o:verse></o:osis>)",
       18, 1, 3, "nicht. Und"},
      {"OSIS lb inside a quote", R"(<osis><verse osisID="Ps.1.3"><q>nicht.<l>x<lb/>y</l></q></verse></osis>)", 18, 1, 3,
       "nicht.x y"},
      {"OSIS milestones", R"(<osis><verse sID="a" osisID="Ps.1.3"/>nicht.<lb/>Und<verse eID="a"/></osis>)", 18, 1, 3,
       "nicht. Und"},
      {"OSIS note", R"(<osis><verse osisID="Ps.1.3">nicht<note>n</note>.<lb/>Und</verse></osis>)", 18, 1, 3,
       "nichtn. Und"},
  };
  for (const auto& c : cases) {
    auto t = parse_translation_any(c.text, "x");
    ASSERT_TRUE(t) << c.what;
    EXPECT_EQ(verse(*t, c.book, c.chapter, c.verse), c.want) << c.what;
  }
}

// A number too large for any reader (1e400), or the NaN and Infinity some writers put, gives no
// number, so only its row is skipped; the same digits inside a text are text.
TEST(ImportJson, ANumberTooLargeSkipsOnlyItsRow) {
  // A plain integer of 400 digits overflows a double just as 1e400 does, but takes another path
  // through a number reader because it has no exponent.
  const std::string digits400(400, '9');
  const std::string rows = verse_rows(json::array({
                                          {{"book", 1}, {"chapter", 1}, {"verse", 1}, {"text", "kept 1e400"}},
                                          {{"book", 1}, {"chapter", 1}, {"verse", 2}, {"text", "two"}},
                                      }))
                               .dump();
  // Written by hand: a JSON writer cannot write these numbers.
  const std::string bad = R"(,{"book":1,"chapter":1,"verse":1e400,"text":"huge verse"})"
                          R"(,{"book":1,"chapter":-1E+400,"verse":3,"text":"huge chapter"})"
                          R"(,{"book":1e999,"chapter":1,"verse":4,"text":"huge book"})"
                          R"(,{"book":1,"chapter":1,"verse":NaN,"text":"NaN verse"})"
                          R"(,{"book":1,"chapter":Infinity,"verse":5,"text":"endless chapter"})"
                          R"(,{"book":-Infinity,"chapter":1,"verse":6,"text":"endless book"})"
                          R"(,{"book":1,"chapter":1,"verse":)" +
                          digits400 + R"(,"text":"400 digits"})";
  // The closing bracket of the dumped array is cut off, the handwritten rows, which begin with a
  // comma, are added, and the array is closed again.
  const std::string text = rows.substr(0, rows.size() - 1) + bad + "]";
  auto t = parse_translation_any(text, "rows");
  ASSERT_TRUE(t);
  // The rows with an endless or hugely negative chapter must not stretch the list of chapters.
  EXPECT_EQ(t->books[0].c.size(), 1u);
  // "kept 1e400" shows that whatever deals with such numbers leaves the insides of strings alone.
  // Exactly two verses means that none of the seven bad rows got in under some other verse number.
  EXPECT_EQ(t->books[0].c[0], (std::vector<std::string>{"kept 1e400", "two"}));

  // In a chapter's list of verse objects, the verse of its position.
  json book_rows = json::array();
  for (int i = 0; i < 66; ++i) book_rows.push_back({{"chapters", json::array({json::array({"x"})})}});
  // The 0 is a placeholder for an object that the JSON writer can't produce. After dump() it is
  // found together with the text before it, which makes the place unique, and is replaced by the
  // raw object.
  book_rows[0]["chapters"] = json::array({{{"chapter", 1}, {"verses", json::array({{{"text", "first"}}, 0})}}});
  std::string books = book_rows.dump();
  const std::string marker = R"({"text":"first"},0)";
  // If the marker were not in the dump, find would give npos and replace would throw, so a changed
  // layout can't go unnoticed.
  books.replace(books.find(marker), marker.size(), R"({"text":"first"},{"verse":1e400,"text":"second"})");
  auto b = parse_translation_any(books, "books");
  ASSERT_TRUE(b);
  // A verse number that can't be represented is treated like none at all: the second object takes
  // its position and becomes verse 2. In verse rows there is no position to fall back on, so there
  // the row is dropped.
  EXPECT_EQ(b->books[0].c.at(0), (std::vector<std::string>{"first", "second"}));
}

// A verse number given twice loses neither text: the later one joins the earlier, in file order,
// and the chapter is reported once, whatever the format.
TEST(ImportRepeats, AVerseNumberGivenTwiceKeepsBothTexts) {
  // Book 43 is John, which the checks look up as index 42.
  auto zefania = [](const std::string& verses) {
    return R"(<XMLBIBLE><BIBLEBOOK bnumber="43"><CHAPTER cnumber="4">)" + verses + "</CHAPTER></BIBLEBOOK></XMLBIBLE>";
  };
  auto rows = [](std::initializer_list<std::pair<int, const char*>> verses) {
    json extra = json::array();
    for (const auto& [v, text] : verses) extra.push_back({{"book", 43}, {"chapter", 4}, {"verse", v}, {"text", text}});
    return verse_rows(extra).dump();
  };
  // nested_map(27) stops well before John, so the John members added here are the only ones. They
  // are put in as raw text before the closing brace because a json object would drop the repeated
  // names before the reader could see them.
  auto map_with = [](const std::string& members) {
    std::string text = nested_map(27).dump();
    return text.substr(0, text.size() - 1) + "," + members + "}";
  };
  // Verses as objects in a chapter array (the book-rows layout): 66 books, John's chapter 4.
  json book_rows = json::array();
  for (int i = 0; i < 66; ++i) book_rows.push_back({{"chapters", json::array({json::array({"x"})})}});
  // Three empty chapters stand before chapter 4, so that its place in the list and its own number
  // agree.
  book_rows[42]["chapters"] = json::array({json::array(),
                                           json::array(),
                                           json::array(),
                                           {{"chapter", 4},
                                            {"verses", json::array({{{"verse", 1}, {"text", "one"}},
                                                                    {{"verse", 2}, {"text", "two a"}},
                                                                    {{"verse", 2}, {"text", " two   b "}},
                                                                    {{"verse", 3}, {"text", "three"}}})}}});
  struct Case {
    const char* format;
    std::string text;
  } cases[] = {
      {"Zefania", zefania(R"(<VERS vnumber="1">one</VERS><VERS vnumber="2">two a</VERS>)"
                          R"(<VERS vnumber="2"> two   b </VERS><VERS vnumber="3">three</VERS>)")},
      {"OpenSong", R"(<bible><b n="John"><c n="4"><v n="1">one</v><v n="2">two a</v><v n="2">two b</v>)"
                   R"(<v n="3">three</v></c></b></bible>)"},
      {"OSIS", R"(<osis><verse osisID="John.4.1">one</verse><verse osisID="John.4.2">two a</verse>)"
               R"(<verse osisID="John.4.2">two b</verse><verse osisID="John.4.3">three</verse></osis>)"},
      {"OSIS milestones", R"(<osis><verse sID="a" osisID="John.4.1"/>one<verse eID="a"/>)"
                          R"(<verse sID="b" osisID="John.4.2"/>two a<verse eID="b"/>)"
                          R"(<verse sID="c" osisID="John.4.2"/>two b<verse eID="c"/>)"
                          R"(<verse sID="d" osisID="John.4.3"/>three<verse eID="d"/></osis>)"},
      {"JSON verse rows", rows({{1, "one"}, {2, "two a"}, {2, "two b"}, {3, "three"}})},
      {"JSON verse objects", book_rows.dump()},
      // A map cannot hold one name twice, but a file can: the reader keeps both.
      {"JSON map, a verse twice", map_with(R"("John":{"4":{"1":"one","2":"two a","2":"two b","3":"three"}})")},
      {"JSON map, a book twice",
       map_with(R"("John":{"4":{"1":"one","2":"two a"}},"John":{"4":{"2":" two b","3":"three"}})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    auto r = read_import(c.text, "x");
    ASSERT_TRUE(r.read);
    // Each text is cleaned before it is joined, so " two   b " adds just "two b", with a single
    // blank between the two parts.
    EXPECT_EQ(r.read->translation.books[42].c.at(3), (std::vector<std::string>{"one", "two a two b", "three"}));
    ASSERT_EQ(r.read->report.repeated.size(), 1u);
    // The report uses the index of the book, counted from 0, next to the printed chapter number,
    // counted from 1.
    EXPECT_EQ(r.read->report.repeated[0].book, 42u);
    EXPECT_EQ(r.read->report.repeated[0].chapter, 4u);
    EXPECT_EQ(r.read->report.repeated[0].verses, (std::vector<std::uint64_t>{2}));
  }

  // One note per chapter, each number once, however often it comes; an empty repeat adds
  // nothing, and a gap still stays a gap.
  auto r = read_import(zefania(R"(<VERS vnumber="5">five</VERS><VERS vnumber="2">a</VERS><VERS vnumber="2">b</VERS>)"
                               R"(<VERS vnumber="2">c</VERS><VERS vnumber="5"> </VERS><VERS vnumber="5">again</VERS>)"),
                       "x");
  ASSERT_TRUE(r.read);
  // Verse 5 comes before verse 2 in the file and still goes to its own place. Verse 2 collects
  // "a", "b" and "c" in turn; the blank repeat of verse 5 adds no extra space before "again".
  EXPECT_EQ(r.read->translation.books[42].c.at(3), (std::vector<std::string>{"", "a b c", "", "", "five again"}));
  ASSERT_EQ(r.read->report.repeated.size(), 1u);
  // Verse 2 was repeated twice and is listed once. A chapter gets one entry that holds all its
  // repeated numbers.
  EXPECT_EQ(r.read->report.repeated[0].verses, (std::vector<std::uint64_t>{2, 5}));
  // A gap in the numbers is not a repeat, so the sample with the missing verse 3 has nothing to
  // report.
  EXPECT_TRUE(read_import(read(DATA / "tiny.zefania.xml"), "x").read->report.repeated.empty());
}

// A book that no number or name of the 66 names is left out, and the report says which, once
// each, in file order; what holds no verse (a name member, an empty book) is not a book.
TEST(ImportSkippedBooks, EveryLeftOutBookIsNamed) {
  // 27 known books make the file acceptable, so that the report of what was left out can be
  // examined. "name" and "meta" hold no chapters with verses and must not be reported as books.
  json nested = nested_map(27);
  nested["Tobit"] = {{"1", {{"1", "Tobit's text"}}}};
  nested["name"] = "A Bible";
  nested["meta"] = {{"lang", "af"}};
  json book_rows = json::array();
  // The named rows are 1 to 27, Sirach is row 28, the empty book 29 and the nameless one 30, which
  // is where "(row 30)" comes from. With 30 rows instead of 66 the position can't tell which book
  // a row is.
  for (std::size_t i = 39; i < 66; ++i)
    book_rows.push_back({{"name", std::string(BOOK_NAMES[i])}, {"chapters", json::array({json::array({"x"})})}});
  book_rows.push_back({{"name", "Sirach"}, {"chapters", json::array({json::array({"s"})})}});
  book_rows.push_back({{"name", "Empty"}, {"chapters", json::array()}});
  book_rows.push_back({{"chapters", json::array({json::array({"anonymous"})})}});
  // The entry for a skipped book takes the best label the file offers. In Zefania that is bname,
  // then bsname, with the number added; then the number alone; then a phrase for neither. A number
  // that isn't written cleanly is shown in quotes, so the blank in " 2" can be seen. Books whose
  // verses are all empty, and rows that aren't valid verses (chapter 0), are not counted. Entries
  // are compared in order.
  struct Case {
    const char* format;
    std::string text;
    std::vector<std::string> skipped;
  } cases[] = {
      {"Zefania by number",
       R"(<XMLBIBLE><BIBLEBOOK bnumber="1"><CHAPTER cnumber="1"><VERS vnumber="1">In the beginning</VERS></CHAPTER></BIBLEBOOK>)"
       R"(<BIBLEBOOK bnumber="89" bname="Psalms"><CHAPTER cnumber="23"><VERS vnumber="1">The Lord</VERS></CHAPTER></BIBLEBOOK>)"
       R"(<BIBLEBOOK bnumber="89" bname="Psalms"><CHAPTER cnumber="24"><VERS vnumber="1">again</VERS></CHAPTER></BIBLEBOOK>)"
       R"(<BIBLEBOOK bnumber="70" bsname="Sir"><CHAPTER cnumber="1"><VERS vnumber="1">s</VERS></CHAPTER></BIBLEBOOK>)"
       R"(<BIBLEBOOK bnumber="71"><CHAPTER cnumber="1"><VERS vnumber="1">t</VERS></CHAPTER></BIBLEBOOK>)"
       R"(<BIBLEBOOK bnumber="72"><CHAPTER cnumber="1"><VERS vnumber="1"></VERS></CHAPTER></BIBLEBOOK>)"
       R"(<BIBLEBOOK><CHAPTER cnumber="1"><VERS vnumber="1">u</VERS></CHAPTER></BIBLEBOOK></XMLBIBLE>)",
       {"Psalms (numbered 89)", "Sir (numbered 70)", "a book numbered 71", "a book without a number"}},
      {"Zefania sample", read(DATA / "tiny.zefania.xml"), {"a book numbered 67", "a book numbered \" 2\""}},
      {"OpenSong by name",
       R"(<bible><b n="Gen"><c n="1"><v n="1">x</v></c></b><b n="Psalmen"><c n="1"><v n="1">y</v></c></b>)"
       R"(<b><c n="1"><v n="1">z</v></c></b><b n="Leer"><c n="1"/></b></bible>)",
       {"Psalmen (unknown name)", "a book without a name"}},
      {"OSIS by code",
       R"(<osis><verse osisID="Gen.1.1">x</verse><verse osisID="Tob.1.1">t</verse><verse osisID="Tob.1.2">u</verse>)"
       R"(<verse sID="s" osisID="Sir.1.1"/>s<verse eID="s"/><verse osisID="Bar.1.1"></verse></osis>)",
       {"Tob (unknown name)", "Sir (unknown name)"}},
      {"JSON nested map", nested.dump(), {"Tobit (unknown name)"}},
      {"JSON verse rows",
       verse_rows(json::array({{{"book", "Gen"}, {"chapter", 1}, {"verse", 1}, {"text", "abbreviation"}},
                               {{"book", 67}, {"chapter", 1}, {"verse", 1}, {"text", "no book"}},
                               {{"book", 67}, {"chapter", 1}, {"verse", 2}, {"text", "no book again"}},
                               {{"book", "Gen"}, {"chapter", 0}, {"verse", 1}, {"text", "not a verse"}}}))
           .dump(),
       {"Gen (unknown name)", "a book numbered 67"}},
      {"JSON book rows", book_rows.dump(), {"Sirach (unknown name)", "a book without a name (row 30)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    auto r = read_import(c.text, "x");
    ASSERT_TRUE(r.read);
    EXPECT_EQ(r.read->report.skipped_books, c.skipped);
    // The count is of different books, not of their verses or rows: "Tob" has two verses in the
    // OSIS case and counts once.
    EXPECT_EQ(r.read->report.skipped_count, c.skipped.size());
  }

  // A hostile file naming thousands of books: a hundred listed, all counted, names cut short.
  json many = json::array();
  // The number comes before the padding so that the 500 names differ even after they are cut;
  // otherwise they would fall together into one entry.
  for (int i = 0; i < 500; ++i)
    many.push_back(
        {{"book", "Book " + std::to_string(i) + std::string(100, 'x')}, {"chapter", 1}, {"verse", 1}, {"text", "t"}});
  auto r = read_import(verse_rows(many).dump(), "x");
  ASSERT_TRUE(r.read);
  EXPECT_EQ(r.read->report.skipped_count, 500u);
  // The list stops at the limit while the count goes on to 500, so a reader of the report can tell
  // how many entries are not shown.
  ASSERT_EQ(r.read->report.skipped_books.size(), ImportReport::MAX_LISTED);
  // "Book 0" is 6 characters and 54 more make 60, where the name is cut and an ellipsis added. The
  // reason in brackets comes after the cut and isn't shortened.
  EXPECT_EQ(r.read->report.skipped_books[0], "Book 0" + std::string(54, 'x') + "\u2026 (unknown name)");
}

// An id made from a name fits the id limit, cut at a word where there is one.
TEST(ImportNames, MadeIdsFitTheLimit) {
  // Whole words are taken while they fit into 40 characters. In the first case the words up to
  // "as" make 36, and "tsarigrad" with 9 more would make 45, so it is left out. The sixth case
  // also ends at 36, since "estudio" would make 43. A single word that is too long is cut hard at
  // 40, because there would be no id otherwise.
  const std::pair<std::string, std::string> cases[] = {
      {"Bulgarian New Testament from 1914, known as 'Tsarigrad Edition'", "bulgariannewtestamentfrom1914knownas"},
      {"Tiny Zefania", "tinyzefania"},
      {std::string(40, 'a'), std::string(40, 'a')},
      {std::string(45, 'a'), std::string(40, 'a')},  // no word boundary
      {"a " + std::string(45, 'b'), "a"},            // only the first word fits
      // "-" and "_" end words, letters of other scripts are dropped without ending one.
      {"Nueva_Versión-Internacional 2022 edición de estudio, revisada", "nuevaversininternacional2022edicinde"},
      {"日本語", "imported"},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(made_id(name), id) << name;
  // The same name now goes through a whole import: the id is shortened, but the name shown to the
  // user keeps its full length.
  auto t = parse_translation_any(R"(<XMLBIBLE biblename="Bulgarian New Testament from 1914, known as 'Tsarigrad )"
                                 R"(Edition'"><BIBLEBOOK bnumber="43"><CHAPTER cnumber="1"><VERS vnumber="1">x</VERS>)"
                                 R"(</CHAPTER></BIBLEBOOK></XMLBIBLE>)",
                                 "x");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->id, "bulgariannewtestamentfrom1914knownas");
  EXPECT_EQ(t->name, "Bulgarian New Testament from 1914, known as 'Tsarigrad Edition'");
}

// A document type declaration with an internal subset is refused before the text is parsed; one
// that only names an outside definition, as real files do, is read.
TEST(ImportXml, ADoctypeWithAnInternalSubsetIsRefused) {
  // The verse refers to an entity that this text doesn't declare, so the same body serves both
  // with the declarations below and without any.
  const std::string bible =
      R"(<XMLBIBLE><BIBLEBOOK bnumber="1"><CHAPTER cnumber="1"><VERS vnumber="1">x &lol;</VERS></CHAPTER></BIBLEBOOK></XMLBIBLE>)";
  // Nine further levels follow the first entity, each made of ten references to the one below it,
  // so the last one would expand to 10^9 copies of "lol". The first of these levels refers to the
  // plain name "lol", which has no number.
  std::string laughs = "<!DOCTYPE XMLBIBLE [<!ENTITY lol \"lol\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&lol" + (i > 1 ? std::to_string(i - 1) : std::string()) + ";";
    laughs += "\">";
  }
  laughs += "]>";
  // The flag says whether the file must be refused. A byte order mark, the XML declaration,
  // comments and processing instructions may come before the DOCTYPE and must not hide it. An
  // empty subset "[\n]" is refused as well, while a bracket inside a quoted name doesn't open one.
  const std::pair<std::string, bool> cases[] = {
      {"<?xml version=\"1.0\"?>\n" + laughs + bible, true},
      {"\xEF\xBB\xBF<?xml version='1.0'?><!-- made by hand --><?pi x?>\n<!DOCTYPE XMLBIBLE [\n]>" + bible, true},
      {"<!DOCTYPE XMLBIBLE SYSTEM \"zef2005.dtd\" [<!ATTLIST VERS vnumber CDATA \"1\">]>" + bible, true},
      {"<!DOCTYPE XMLBIBLE SYSTEM \"zef[2005].dtd\">" + bible, false},  // a bracket in the quoted name
      {"<!DOCTYPE XMLBIBLE PUBLIC '-//Z//DTD X//EN' 'x.dtd'>" + bible, false},
      {bible, false},
      {bible + "<!DOCTYPE late [<!ENTITY x 'y'>]>", false},  // not in the prolog: the parser refuses it
  };
  for (const auto& [text, refused] : cases) {
    // Only the start of the text is traced, as the full declarations would flood a failure
    // message.
    SCOPED_TRACE(text.substr(0, 60));
    auto r = read_import(text, "x");
    // The check alone and the import must agree, so the refusal is tested on the raw text as well
    // as on the result.
    EXPECT_EQ(untrusted_xml_refusal(text).has_value(), refused);
    if (refused) {
      EXPECT_FALSE(r.read);
      EXPECT_EQ(r.refused,
                "Refused: this XML file carries a DOCTYPE with declarations of its own (an internal subset), which "
                "can make a small file grow without end. Remove the DOCTYPE from the file and import it again.");
      // The XML parser's own entry point has to refuse too, since a caller can reach it without
      // going through read_import.
      EXPECT_FALSE(parse_translation_xml(text, "x"));
    } else {
      // Whether the file was read isn't checked here: the one with the late DOCTYPE fails to
      // parse, but that is an ordinary failure and must not carry the refusal message.
      EXPECT_TRUE(r.refused.empty());
    }
  }
  // What the parser makes of an entity it was never told of: the reference stays as text.
  auto plain = read_import(bible, "x");
  ASSERT_TRUE(plain.read);
  EXPECT_EQ(plain.read->translation.books[0].c[0][0], "x &lol;");
  // Text that is simply unreadable gives no refusal message either; that message is kept for the
  // DOCTYPE case.
  EXPECT_TRUE(read_import("not xml at all", "x").refused.empty());
}

// The files in tests/data/import-samples were made elsewhere. tools/xml_verses.py reads each
// with Python's XML parser into "book chapter verse text" lines; every one of those verses
// must arrive where the file puts it, and nothing else.
TEST(ImportSamples, EveryVerseArrivesWhereTheFilePutsIt) {
  const std::filesystem::path script =
      std::filesystem::path(QUELT_TEST_DATA).parent_path().parent_path() / "tools" / "xml_verses.py";
  struct Sample {
    const char* file;
    std::size_t verses;
  };
  // The counts are fixed here because the checks below only compare against what the script
  // printed. If the script lost verses and the importer lost the same ones, the two would still
  // agree.
  const Sample samples[] = {{"eng-ylt.zefania.xml", 7957},
                            {"eng-us-oeb.osis.xml", 11722},
                            {"lav-latvian.osis.xml", 7899},
                            {"swa-swahili.osis.xml", 7815}};
  for (const auto& s : samples) {
    SCOPED_TRACE(s.file);
    auto path = DATA / "import-samples" / s.file;
    // The process id in the name keeps test processes that run at the same time from writing over
    // each other's output.
    auto out = std::filesystem::temp_directory_path() / (std::string("quelt-") + std::to_string(getpid()) + ".tsv");
    {
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      // Descriptor 1 of the child is opened on the file, so the script just prints to standard
      // output. No shell is involved, so the paths need no quoting.
      posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // argv wants writable char pointers, so the arguments live in named strings that outlast the
      // spawn call. The list has to end in nullptr.
      std::string a0 = "python3", a1 = script.string(), a2 = path.string();
      char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
      pid_t pid;
      ASSERT_EQ(posix_spawnp(&pid, "python3", &fa, nullptr, argv, environ), 0);
      int status = 0;
      // The child has to be finished before its output is read, or the last lines could be
      // missing.
      waitpid(pid, &status, 0);
      posix_spawn_file_actions_destroy(&fa);
      // Killed by a signal and ended with an error code are both failures; without this check a
      // half-written file might be compared.
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::map<std::tuple<std::size_t, std::size_t, std::size_t>, std::string> want;
    {
      std::ifstream in(out);
      std::string line;
      while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::size_t b, c, v;
        ls >> b >> c >> v;
        // One separator after the verse number is taken away, and everything behind it belongs to
        // the text, so blanks that the script printed there would be compared as well.
        ls.get();
        std::string text;
        std::getline(ls, text);
        // The book number is used as an index into t->books below, so the script has to count
        // books from 0 and chapters and verses from 1. Two lines for the same place would leave
        // only the later one and lower the size checked below.
        want[{b, c, v}] = text;
      }
    }
    // The file is removed before the size check, since a failing ASSERT leaves the test at once.
    std::filesystem::remove(out);
    ASSERT_EQ(want.size(), s.verses);

    // stem() takes off only the last ending, so the default name for the first file is
    // "eng-ylt.zefania", as in KnownVerses.
    auto t = parse_translation_any(read(path), std::filesystem::path(s.file).stem().string());
    ASSERT_TRUE(t);
    std::size_t mismatches = 0;
    for (const auto& [key, text] : want) {
      auto [b, c, v] = key;
      // The counter rises only on a mismatch, because && stops before it otherwise. The first five
      // are printed in full and the rest are just counted, so a systematic error doesn't print
      // thousands of lines.
      if (verse(*t, b, c, v) != text && ++mismatches <= 5)
        ADD_FAILURE() << b << " " << c << ":" << v << " got \"" << verse(*t, b, c, v) << "\" want \"" << text << "\"";
    }
    EXPECT_EQ(mismatches, 0u);
    std::size_t got = 0;
    std::set<std::size_t> books_in_file;
    for (const auto& [key, text] : want) books_in_file.insert(std::get<0>(key));
    // The loop above shows that each expected verse is in its place; this one goes the other way.
    // Empty strings are gaps and aren't counted, so if the number of filled verses equals the
    // number expected, there can be no extra one.
    for (std::size_t b = 0; b < 66; ++b) {
      if (!books_in_file.count(b)) {
        EXPECT_TRUE(t->books[b].c.empty()) << b;
      }
      for (const auto& ch : t->books[b].c)
        for (const auto& v : ch) got += !v.empty();
    }
    EXPECT_EQ(got, want.size());
  }
}

// These texts are written out here, so they hold even if the script and the importer were to make
// the same mistake.
TEST(ImportSamples, KnownVerses) {
  auto ylt = parse_translation_any(read(DATA / "import-samples" / "eng-ylt.zefania.xml"), "eng-ylt.zefania");
  ASSERT_TRUE(ylt);
  // The name comes from inside the file and replaces the default that was passed in.
  EXPECT_EQ(ylt->name, "Revised Young's Literal Translation NT");
  EXPECT_EQ(verse(*ylt, 42, 3, 16),
            "for God did so love the world, that His Son -- the only begotten -- He gave, that every one who is "
            "believing in him may not perish, but may have life age-during.");
  EXPECT_TRUE(ylt->books[0].c.empty());
  // Together with the empty Genesis this shows a New Testament file filling its own 27 places and
  // not moving up to the front of the list.
  std::size_t nt = 0;
  for (std::size_t b = 39; b < 66; ++b) nt += !ylt->books[b].c.empty();
  EXPECT_EQ(nt, 27u);

  auto oeb = parse_translation_any(read(DATA / "import-samples" / "eng-us-oeb.osis.xml"), "eng-us-oeb.osis");
  ASSERT_TRUE(oeb);
  EXPECT_EQ(verse(*oeb, 42, 3, 16),
            "For God so loved the world, that he gave his only Son, so that everyone who believes in him may not be "
            "lost, but have eternal life.");
}
