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

extern char** environ;

namespace {

const std::filesystem::path DATA = QUELT_TEST_DATA;

std::string read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

const std::string& verse(const Translation& t, std::size_t b, std::size_t c, std::size_t v) {
  static const std::string none = "<absent>";
  if (b >= t.books.size() || c == 0 || c > t.books[b].c.size() || v == 0 || v > t.books[b].c[c - 1].size()) return none;
  return t.books[b].c[c - 1][v - 1];
}

// A nested-map JSON Bible of the first `books` books, one verse each.
json nested_map(std::size_t books) {
  json j = json::object();
  for (std::size_t i = 0; i < books; ++i) j[std::string(BOOK_NAMES[i])] = {{"1", {{"1", "Text " + std::to_string(i)}}}};
  return j;
}

// Verse rows for 27 books (enough to be accepted) plus the rows given.
json verse_rows(json extra) {
  json rows = json::array();
  for (std::size_t i = 39; i < 66; ++i) rows.push_back({{"book", i + 1}, {"chapter", 1}, {"verse", 1}, {"text", "x"}});
  for (auto& r : extra) rows.push_back(r);
  return rows;
}

}  // namespace

TEST(ImportNames, CleanNameAndId) {
  EXPECT_EQ(clean_translation_name("kjv_bible-2020"), "kjv 2020");
  EXPECT_EQ(clean_translation_name("my-bible"), "my");
  EXPECT_EQ(clean_translation_name("bible"), "bible");
  EXPECT_EQ(clean_translation_name("BIBLE_Json"), "BIBLE_Json");
  EXPECT_EQ(clean_translation_name("  La   Biblia  "), "La Biblia");
  EXPECT_EQ(translation_id("my"), "my");
  EXPECT_EQ(translation_id("KJV"), "kjv-imported");
  EXPECT_EQ(translation_id("Nueva Versión Internacional 2022 edición"), "nuevaversininternacional");
  EXPECT_EQ(translation_id("日本語"), "imported");
}

TEST(ImportNames, BookNames) {
  const std::pair<const char*, int> json_names[] = {{"Genesis", 0},   {"  genesis ", 0},          {"1 Samuel", 8},
                                                    {"I Samuel", 8},  {"First Samuel", 8},        {"1Samuel", 8},
                                                    {"III John", 63}, {"Song of Songs", 21},      {"Canticles", 21},
                                                    {"Psalm", 18},    {"REVELATION OF JOHN", 65}, {"I John", 61},
                                                    {"Gen", -1},      {"Genesis 2", -1},          {"", -1}};
  for (const auto& [name, want] : json_names) {
    auto got = book_index_from_name(name);
    EXPECT_EQ(got ? static_cast<int>(*got) : -1, want) << name;
  }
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
  t.books.resize(66);
  t.books[0].n = "Genesis";
  t.books[0].c = {{"In the beginning"}};
  std::string text = "\xEF\xBB\xBF\xEF\xBB\xBF\n\n  " + write_translation(t);
  auto got = parse_translation_any(text, "whatever-bible");
  ASSERT_TRUE(got);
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
  t.id.clear();
  const std::string plain = write_translation(t).substr(std::string_view(R"({"id":"",)").size());
  for (const auto& c : cases) {
    auto r = read_import("{" + c.id_member + plain, c.default_name);
    ASSERT_TRUE(r) << c.id_member;
    EXPECT_EQ(r->id_stated, c.stated) << c.id_member;
  }
  EXPECT_FALSE(read_import(R"(<XMLBIBLE biblename="Mine"><BIBLEBOOK bnumber="1"><CHAPTER cnumber="1">)"
                           R"(<VERS vnumber="1">x</VERS></CHAPTER></BIBLEBOOK></XMLBIBLE>)",
                           "x")
                   ->id_stated);

  // Without id and name the file name decides.
  auto anon = parse_translation_any(R"({"books":)" + json(json::array()).dump() + "}", "x");
  EXPECT_FALSE(anon);  // 0 books: neither own format nor any layout
}

TEST(ImportJson, NestedMap) {
  auto all = parse_translation_any(nested_map(66).dump(), "KJV");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->id, "kjv-imported");
  EXPECT_EQ(all->name, "KJV");
  EXPECT_EQ(verse(*all, 65, 1, 1), "Text 65");
  EXPECT_EQ(all->books[3].n, "Numbers");
  EXPECT_TRUE(all->abbrev.empty());

  EXPECT_FALSE(parse_translation_any(nested_map(1).dump(), "x"));   // Genesis alone
  EXPECT_FALSE(parse_translation_any(nested_map(26).dump(), "x"));  // 26 books received chapters

  // The New Testament alone, with chapter keys spaced and signed, arrays of verses, and junk.
  json nt = json::object();
  for (std::size_t i = 39; i < 66; ++i) nt[std::string(BOOK_NAMES[i])] = {{" +3 ", json::array({"a", 7, "c"})}};
  nt["John"] = {{"3", {{"16", "For  God\tso loved"}, {"x", "no"}, {"17", 5}}}, {"-1", {{"1", "neg"}}}};
  nt["Nonsense"] = {{"1", {{"1", "skip"}}}};
  auto got = parse_translation_any(nt.dump(), "my-bible");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->name, "my");
  EXPECT_EQ(got->id, "my");
  EXPECT_EQ(verse(*got, 42, 3, 16), "For God so loved");
  EXPECT_EQ(verse(*got, 42, 3, 17), "<absent>");
  EXPECT_EQ(verse(*got, 39, 3, 2), "");
  EXPECT_EQ(verse(*got, 39, 3, 3), "c");
  EXPECT_TRUE(got->books[0].c.empty());
}

TEST(ImportJson, VerseRows) {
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
  json doc = {{"translation", "  Row Bible "}, {"books", verse_rows(extra)}};
  auto t = parse_translation_any(doc.dump(), "file");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "Row Bible");
  EXPECT_EQ(t->id, "file");  // the id comes from the file name only
  EXPECT_EQ(verse(*t, 0, 1, 1), "In the beginning");
  EXPECT_EQ(verse(*t, 0, 1, 2), "");
  EXPECT_EQ(verse(*t, 0, 1, 3), "third");
  EXPECT_EQ(t->books[0].c.size(), 5u);  // chapter 2 (abbreviation) and 3, 4 skipped; 5 read
  EXPECT_TRUE(t->books[0].c[1].empty() && t->books[0].c[2].empty() && t->books[0].c[3].empty());
  EXPECT_EQ(verse(*t, 0, 5, 7), "string seven");
  EXPECT_EQ(verse(*t, 61, 1, 7), "seven");
  EXPECT_TRUE(t->books[1].c.empty());
}

TEST(ImportJson, BookRowsAndChapterShapes) {
  // 66 rows without names: the position is the book.
  json rows = json::array();
  for (int i = 0; i < 66; ++i) rows.push_back({{"chapters", json::array({json::array({"v1", 3, "v3"})})}});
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
  EXPECT_EQ(t->books[0].c[0].size(), 4u);
  EXPECT_EQ(verse(*t, 0, 5, 1), "x");
  EXPECT_EQ(verse(*t, 0, 5, 2), "y");
  EXPECT_EQ(verse(*t, 0, 5, 9), "z");
  EXPECT_EQ(verse(*t, 65, 1, 3), "v3");
  EXPECT_EQ(verse(*t, 65, 1, 2), "");

  // A native-looking file with 65 books reads as nothing.
  json native = json::array();
  for (int i = 0; i < 65; ++i) native.push_back({{"n", "B"}, {"c", json::array({json::array({"v"})})}});
  EXPECT_FALSE(parse_translation_any(json({{"books", native}}).dump(), "x"));
  EXPECT_FALSE(parse_translation_any("{ not json", "x"));
  EXPECT_FALSE(parse_translation_any("[" + std::string(100000, '['), "x"));
}

TEST(ImportXml, Zefania) {
  auto t = parse_translation_any(read(DATA / "tiny.zefania.xml"), "tiny");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "Tiny Zefania");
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
  EXPECT_EQ(t->books[65].c.size(), 22u);
  EXPECT_EQ(verse(*t, 65, 22, 21), "The grace.");
  EXPECT_EQ(verse(*t, 65, 22, 20), "");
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

  auto m = parse_translation_any(read(DATA / "tiny-milestone.osis.xml"), "m");
  ASSERT_TRUE(m);
  EXPECT_EQ(verse(*m, 18, 23, 1), "The Lord is my shepherd; I shall not want.");
  EXPECT_EQ(verse(*m, 18, 23, 2), "He makes me lie downn in green pastures.");
  EXPECT_EQ(m->books[18].c.size(), 23u);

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
  auto back = parse_translation(write_translation(*t), "x", "X");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "N\uFFFD");
  EXPECT_EQ(back->books[0].c[0][0].substr(0, 1), "a");
}

TEST(ImportJson, DeepButValidNesting) {
  std::string deep = "{\"books\":" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
  EXPECT_FALSE(parse_translation_any(deep, "x"));
}

TEST(ImportXml, NestingThatWouldTakeQuadraticTimeIsRefused) {
  // Every verse element inside the one before it: each verse's text holds all those below.
  std::string deep = "<XMLBIBLE><BIBLEBOOK bnumber='1'><CHAPTER cnumber='1'>";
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
  EXPECT_EQ(t->books[0].c[0], (std::vector<std::string>{"a b", "b"}));
}

TEST(ImportXml, HostileNesting) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<d>";
  deep += "<verse osisID='Gen.1.1'>deep</verse>";
  for (int i = 0; i < 200000; ++i) deep += "</d>";
  auto t = parse_translation_any("<osis>" + deep + "</osis>", "x");
  ASSERT_TRUE(t);
  EXPECT_EQ(verse(*t, 0, 1, 1), "deep");
  EXPECT_FALSE(parse_translation_any("<osis>" + deep.substr(0, 300000), "x"));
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
  const Sample samples[] = {{"eng-ylt.zefania.xml", 7957},
                            {"eng-us-oeb.osis.xml", 11722},
                            {"lav-latvian.osis.xml", 7899},
                            {"swa-swahili.osis.xml", 7815}};
  for (const auto& s : samples) {
    SCOPED_TRACE(s.file);
    auto path = DATA / "import-samples" / s.file;
    auto out = std::filesystem::temp_directory_path() / (std::string("quelt-") + std::to_string(getpid()) + ".tsv");
    {
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      std::string a0 = "python3", a1 = script.string(), a2 = path.string();
      char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
      pid_t pid;
      ASSERT_EQ(posix_spawnp(&pid, "python3", &fa, nullptr, argv, environ), 0);
      int status = 0;
      waitpid(pid, &status, 0);
      posix_spawn_file_actions_destroy(&fa);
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
        ls.get();
        std::string text;
        std::getline(ls, text);
        want[{b, c, v}] = text;
      }
    }
    std::filesystem::remove(out);
    ASSERT_EQ(want.size(), s.verses);

    auto t = parse_translation_any(read(path), std::filesystem::path(s.file).stem().string());
    ASSERT_TRUE(t);
    std::size_t mismatches = 0;
    for (const auto& [key, text] : want) {
      auto [b, c, v] = key;
      if (verse(*t, b, c, v) != text && ++mismatches <= 5)
        ADD_FAILURE() << b << " " << c << ":" << v << " got \"" << verse(*t, b, c, v) << "\" want \"" << text << "\"";
    }
    EXPECT_EQ(mismatches, 0u);
    std::size_t got = 0;
    std::set<std::size_t> books_in_file;
    for (const auto& [key, text] : want) books_in_file.insert(std::get<0>(key));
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

TEST(ImportSamples, KnownVerses) {
  auto ylt = parse_translation_any(read(DATA / "import-samples" / "eng-ylt.zefania.xml"), "eng-ylt.zefania");
  ASSERT_TRUE(ylt);
  EXPECT_EQ(ylt->name, "Revised Young's Literal Translation NT");
  EXPECT_EQ(verse(*ylt, 42, 3, 16),
            "for God did so love the world, that His Son -- the only begotten -- He gave, that every one who is "
            "believing in him may not perish, but may have life age-during.");
  EXPECT_TRUE(ylt->books[0].c.empty());
  std::size_t nt = 0;
  for (std::size_t b = 39; b < 66; ++b) nt += !ylt->books[b].c.empty();
  EXPECT_EQ(nt, 27u);

  auto oeb = parse_translation_any(read(DATA / "import-samples" / "eng-us-oeb.osis.xml"), "eng-us-oeb.osis");
  ASSERT_TRUE(oeb);
  EXPECT_EQ(verse(*oeb, 42, 3, 16),
            "For God so loved the world, that he gave his only Son, so that everyone who believes in him may not be "
            "lost, but have eternal life.");
}
