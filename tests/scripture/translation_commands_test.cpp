/*
 * Tests importing, editing, listing and removing translations through the command table, along
 * with the id check and the decoding of a Bible file's bytes. An import takes either text or a
 * path, parses it, and ends as a file in the app's translations folder and an entry in the
 * process-wide engine; the tests look at both ends, and two load a second engine from the folder
 * to show that a restart gives the same list. Since the engine outlives each test, the fixture
 * takes the imports out again afterwards. Refusals are checked by their message and by the list
 * and folder staying as they were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <quelt/engine.hpp>
#include <quelt/json.hpp>
#include <quelt/translation_file.hpp>

#include "base/log.hpp"
#include "scripture/file_text.hpp"
#include "scripture/scripture.hpp"
#include "scripture/translations.hpp"
#include "support/test_app.hpp"

using testing_support::slurp;

namespace fs = std::filesystem;
using testing_support::call;

namespace {

// A small translation in the program's own format: 66 books, one chapter of two verses each.
std::string own_format(const std::string& id_member, const std::string& name = "Test Bible") {
  std::string books;
  for (int b = 0; b < 66; ++b) {
    if (b) books += ",";
    // The first verse carries the book's zero-based number, so a test can tell which book it got:
    // book 42 reads "first 42".
    books += R"({"n":"Book )" + std::to_string(b) + R"(","c":[["first )" + std::to_string(b) + R"(","second"]]})";
  }
  // id_member goes in as raw JSON and has to bring its own trailing comma, as in "id":"tst", while
  // name is not escaped, so it must not hold quotes or backslashes.
  return "{" + id_member + R"("name":")" + name + R"(","books":[)" + books + "]}";
}

// Holds John 3:16 alone and states no id. The format numbers books from one, so bnumber 43 is book
// 42 in the commands.
constexpr const char* kZefania = R"(<?xml version="1.0" encoding="utf-8"?>
<XMLBIBLE biblename="Tiny Zefania">
  <BIBLEBOOK bnumber="43"><CHAPTER cnumber="3"><VERS vnumber="16">For God so loved</VERS></CHAPTER></BIBLEBOOK>
</XMLBIBLE>)";

struct TranslationFixture : ::testing::Test {
  testing_support::FakeApp app;
  Context ctx{app};
  app::commands::Table table =
      testing_support::table_of(scripture::register_commands, scripture::translations::register_commands);
  fs::path dir() const { return app.data / "translations"; }

  // Runs even when an ASSERT has ended the test early, so a failed test does not pass its imports
  // on. It clears the engine's entries only, not the files.
  void TearDown() override {
    // The engine is process-wide: leave it as the built-in texts alone for the next test.
    for (const auto& m : quelt::engine().translation_meta())
      if (!m.bundled) quelt::engine().remove_translation(m.id);
  }
  Json list() { return *call(ctx, table, "list_translations", Json::object()); }
  // The folder may not exist before the first import, which counts as no files. The names are
  // sorted because a directory is listed in no fixed order, and subfolders are included, so any
  // leftover shows up.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    if (fs::exists(dir()))
      for (const auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

TEST_F(TranslationFixture, StartListsTheBuiltInTexts) {
  auto l = list();
  std::vector<std::string> ids;
  for (const auto& m : l) ids.push_back(m["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"kjv", "asv", "web", "bbe", "bsb", "lsv", "fbv"}));
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[6]["name"], "Free Bible Version (FBV)");
  EXPECT_EQ(l[6]["abbrev"], "FBV");
  // The whole text is compared, so the order of the members is pinned along with their values.
  EXPECT_EQ(
      l[0].dump(),
      R"({"id":"kjv","name":"King James Version","abbrev":"KJV","edition":"1769 Oxford edition","copyright":"Public domain (Crown copyright in the UK).","bundled":true})");
  for (const auto& m : l) EXPECT_TRUE(m["bundled"].get<bool>());
}

TEST_F(TranslationFixture, ImportRestartAndRemove) {
  auto r = call(ctx, table, "import_translation", {{"content", own_format(R"("id":"tst",)")}, {"filename", "x.json"}});
  ASSERT_TRUE(r.ok()) << r.error();
  // The id comes from the content, not from the file name x.json.
  EXPECT_EQ(r->dump(), R"({"id":"tst","name":"Test Bible","skipped_books":[],"skipped_count":0})");
  EXPECT_EQ(files(), std::vector<std::string>{"tst.json"});
  // The file is the compact translation file the next start reads.
  auto back = quelt::parse_translation(slurp(dir() / "tst.json"), "imported", "Imported");
  ASSERT_TRUE(back.has_value());
  // All three indexes count from zero, so this is the first verse of the first chapter of John.
  EXPECT_EQ(back->books[42].c[0][0], "first 42");

  // Importing the same id again replaces it instead of adding a second.
  ASSERT_TRUE(call(ctx, table, "import_translation", {{"content", own_format(R"("id":"tst",)", "Renamed")}}).ok());
  auto l = list();
  EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const Json& m) { return m["id"] == "tst"; }), 1);
  // The import stands after the built-in texts, and its new name shows that the entry was
  // replaced, not merely kept.
  EXPECT_EQ(l.back()["name"], "Renamed");
  // The content gives no abbreviation; the one expected is the id in capitals, not something taken
  // from the new name.
  EXPECT_EQ(l.back()["abbrev"], "TST");
  EXPECT_FALSE(l.back()["bundled"].get<bool>());

  // A restart reads the folder back into the same list.
  auto restarted = quelt::Engine::load(dir());
  Json again = Json::array();
  for (const auto& m : restarted->translation_meta()) again.push_back(Json(m));
  EXPECT_EQ(again, list());

  ASSERT_TRUE(call(ctx, table, "remove_translation", {{"id", "tst"}}).ok());
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(list().size(), quelt::engine().translation_meta().size());
}

TEST_F(TranslationFixture, ImportOfOtherFormatsAndDefaultNames) {
  auto r =
      call(ctx, table, "import_translation", {{"content", kZefania}, {"filename", "/home/op/My Bibles/tiny zef.xml"}});
  ASSERT_TRUE(r.ok()) << r.error();
  // The id is taken from the answer, since this test does not fix what the import calls itself.
  auto hit = call(ctx, table, "verse_at", {{"book", 42}, {"chapter", 3}, {"verse", 16}, {"translation", (*r)["id"]}});
  ASSERT_TRUE(hit.ok());
  EXPECT_EQ((*hit)["text"], "For God so loved");
  // The folders go, and only the last ending with them, so "My Bible.v2.json" keeps its ".v2". An
  // empty or absent name gives "imported", and a byte that is not valid UTF-8 becomes U+FFFD.
  EXPECT_EQ(scripture::translations::default_import_name(std::string("/a/b/My Bible.v2.json")), "My Bible.v2");
  EXPECT_EQ(scripture::translations::default_import_name(std::string("")), "imported");
  EXPECT_EQ(scripture::translations::default_import_name(std::nullopt), "imported");
  EXPECT_EQ(scripture::translations::default_import_name(std::string("bad\xff name.xml")), "bad\xEF\xBF\xBD name");
}

TEST_F(TranslationFixture, RefusalsChangeNothing) {
  const auto before = list();
  // Each case has a single reason to fail. The own-format texts are readable and fall only on
  // their id, and 41 letters is one more than an id may have. An id that is well formed but not
  // installed, "never-imported", gets the same answer as a bundled one.
  struct Case {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"import_translation",
       {{"content", "not a bible"}},
       "Could not read this Bible file. Supported: Zefania, OpenSong or OSIS XML, and JSON laid out by book, chapter "
       "and verse (for example {\"Genesis\": {\"1\": {\"1\": \"...\"}}})."},
      {"import_translation", {{"content", own_format(R"("id":"../evil",)")}}, "bad translation id"},
      {"import_translation", {{"content", own_format(R"("id":"a.b",)")}}, "bad translation id"},
      {"import_translation", {{"content", own_format(R"("id":"a b",)")}}, "bad translation id"},
      {"update_translation_info",
       {{"id", "kjv"}, {"name", "x"}, {"abbrev", ""}, {"edition", ""}, {"copyright", ""}},
       "The bundled translations cannot be edited."},
      {"update_translation_info",
       {{"id", "a/b"}, {"name", "x"}, {"abbrev", ""}, {"edition", ""}, {"copyright", ""}},
       "bad translation id"},
      {"update_translation_info",
       {{"id", std::string(41, 'a')}, {"name", "x"}, {"abbrev", ""}, {"edition", ""}, {"copyright", ""}},
       "bad translation id"},
      {"update_translation_info",
       {{"id", ""}, {"name", "x"}, {"abbrev", ""}, {"edition", ""}, {"copyright", ""}},
       "bad translation id"},
      {"remove_translation", {{"id", "asv"}}, "The bundled translations cannot be removed."},
      {"remove_translation", {{"id", "never-imported"}}, "The bundled translations cannot be removed."},
      {"remove_translation", {{"id", "x.y"}}, "bad translation id"},
  };
  for (const auto& c : cases) {
    auto r = call(ctx, table, c.command, c.args);
    // The arguments are cut to 80 characters because an own-format text holds all 66 books.
    ASSERT_FALSE(r.ok()) << c.command << " " << c.args.dump().substr(0, 80);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(list(), before);
    EXPECT_TRUE(files().empty()) << c.command;
    EXPECT_FALSE(fs::exists(app.data.parent_path() / "evil.json"));
  }
}

TEST_F(TranslationFixture, EditWritesTheFileAndRemoveToleratesAMissingFile) {
  ASSERT_TRUE(call(ctx, table, "import_translation", {{"content", own_format(R"("id":"ed",)")}}).ok());
  auto r = call(ctx, table, "update_translation_info",
                {{"id", "ed"}, {"name", "  "}, {"abbrev", "ED"}, {"edition", "2nd"}, {"copyright", "(c) us"}});
  ASSERT_TRUE(r.ok()) << r.error();
  auto back = quelt::parse_translation(slurp(dir() / "ed.json"), "imported", "Imported");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Test Bible") << "a blank name keeps the old one";
  EXPECT_EQ(back->abbrev, "ED");
  EXPECT_EQ(back->edition, "2nd");
  EXPECT_EQ(files(), std::vector<std::string>{"ed.json"}) << "no .part left behind";
  // The file disappears behind the command's back; removing must still succeed, or the entry could
  // not be taken out of the list.
  fs::remove(dir() / "ed.json");
  EXPECT_TRUE(call(ctx, table, "remove_translation", {{"id", "ed"}}).ok());
}

TEST_F(TranslationFixture, ImportThatCannotWriteReportsTheErrorAndAddsNothing) {
  // A directory already has the name, so opening a file for writing there fails whatever rights
  // the user has. The temporary name is w.part, with the ending replaced and not added to w.json.
  fs::create_directories(dir() / "w.part");  // the temporary sibling cannot be created
  const auto before = list();
  auto r = call(ctx, table, "import_translation", {{"content", own_format(R"("id":"w",)")}});
  EXPECT_FALSE(r.ok());
  // The engine must not list w either, or it would show a translation that the next start could
  // not load.
  EXPECT_EQ(list(), before);
  EXPECT_FALSE(fs::exists(dir() / "w.json"));
}

// An import never takes the id of a built-in translation, nor silently that of another
// imported one; what is installed is what the next start loads.
TEST_F(TranslationFixture, ImportNeverDisplacesABuiltInOrAnotherTranslation) {
  // name_attr is placed straight after the tag name, so it needs a leading space; left empty, the
  // file states no name and the file name has to supply one.
  auto zefania = [](const std::string& name_attr, const std::string& text) {
    return "<XMLBIBLE" + name_attr + R"(><BIBLEBOOK bnumber="43"><CHAPTER cnumber="3"><VERS vnumber="16">)" + text +
           "</VERS></CHAPTER></BIBLEBOOK></XMLBIBLE>";
  };
  const std::string forty(40, 'a');
  // The steps run in order on one engine and build on each other. A matching name replaces the
  // earlier import, and any other name gets the next free number; case counts, so "KJV" is not the
  // "kjv" of the first step. In the last step, "A" and 39 letters lower-case to the id already
  // taken, so it is cut to 38 letters plus "-2", which is 40 again.
  struct Step {
    std::string content, filename, id, name;
  } steps[] = {
      // The file name gives "kjv": the built-in keeps its id, the import gets the ending.
      {zefania("", "mine"), "kjv.xml", "kjv-imported", "kjv"},
      // The same file again replaces its first import.
      {zefania("", "mine again"), "/elsewhere/kjv.xml", "kjv-imported", "kjv"},
      // The program's own file stating a built-in id (capitals are read lower-cased).
      {own_format(R"("id":"KJV",)", "My KJV"), "x.json", "kjv-imported-2", "My KJV"},
      {own_format(R"("id":"kjv",)", "My KJV"), "", "kjv-imported-2", "My KJV"},
      // Another translation whose name gives the same id.
      {zefania(R"( biblename="KJV")", "other"), "a.xml", "kjv-imported-3", "KJV"},
      // An id at the length limit keeps the suffix inside it.
      {zefania(" biblename=\"" + forty + "\"", "long"), "b.xml", forty, forty},
      {zefania(" biblename=\"A" + forty.substr(1) + "\"", "long 2"), "c.xml", std::string(38, 'a') + "-2",
       "A" + forty.substr(1)},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.id + " from " + s.filename);
    Json args = {{"content", s.content}};
    // The member is left out altogether when there is no file name, instead of being sent as an
    // empty string.
    if (!s.filename.empty()) args["filename"] = s.filename;
    auto r = call(ctx, table, "import_translation", args);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["id"], s.id);
    EXPECT_EQ((*r)["name"], s.name);
  }
  auto l = list();
  std::vector<std::string> ids;
  for (const auto& m : l) ids.push_back(m["id"]);
  // Seven imports leave five entries, because the second and fourth steps replaced the ones before
  // them.
  EXPECT_EQ(ids, (std::vector<std::string>{"kjv", "asv", "web", "bbe", "bsb", "lsv", "fbv", "kjv-imported",
                                           "kjv-imported-2", "kjv-imported-3", forty, std::string(38, 'a') + "-2"}));
  EXPECT_EQ(l[0]["name"], "King James Version");
  EXPECT_EQ(l[7]["abbrev"], "KJV");
  EXPECT_FALSE(l[7]["bundled"].get<bool>());
  // In this byte order "-" comes before both "." and letters, so the "-2" names stand ahead of the
  // plain ones.
  EXPECT_EQ(files(), (std::vector<std::string>{std::string(38, 'a') + "-2.json", forty + ".json", "kjv-imported-2.json",
                                               "kjv-imported-3.json", "kjv-imported.json"}));
  auto john = [&](const std::string& id) {
    return (*call(ctx, table, "verse_at", {{"book", 42}, {"chapter", 3}, {"verse", 16}, {"translation", id}}))["text"];
  };
  EXPECT_TRUE(john("kjv").get<std::string>().starts_with("For God so loved the world"));
  // The text from the second step, so the repeat replaced the verses and not just the entry.
  EXPECT_EQ(john("kjv-imported"), "mine again");
  EXPECT_EQ(john("kjv-imported-3"), "other");

  // A restart reads the folder back into the same list (the folder's listing order decides
  // the order of the imports), the built-in KJV untouched.
  auto restarted = quelt::Engine::load(dir());
  Json again = Json::array();
  for (const auto& m : restarted->translation_meta()) again.push_back(Json(m));
  auto by_id = [](const Json& a, const Json& b) { return a["id"] < b["id"]; };
  // Sorting starts after the seven built-in texts, so their order is still compared as it is; only
  // the imports may come back in another order.
  std::sort(again.begin() + 7, again.end(), by_id);
  std::sort(l.begin() + 7, l.end(), by_id);
  EXPECT_EQ(again, l);
  // Compares the verse itself, since an import that took over the built-in's place could still
  // leave the list looking right.
  EXPECT_EQ(restarted->verse_at(quelt::TrId{"kjv"}, 42, 3, 16)->text,
            quelt::engine().verse_at(quelt::TrId{"kjv"}, 42, 3, 16)->text);
}

// A bible name longer than an id may be gives a shorter id (at a word), and the translation is
// installed under it; another name that shortens to the same id gets one of its own, and the
// same file again still replaces its first import.
TEST_F(TranslationFixture, ALongBibleNameGivesAnIdThatFits) {
  // The name goes inside a quoted attribute unescaped, so it must not contain a double quote.
  auto zefania = [](const std::string& name, const std::string& text) {
    return R"(<XMLBIBLE biblename=")" + name + R"("><BIBLEBOOK bnumber="43"><CHAPTER cnumber="3"><VERS vnumber="16">)" +
           text + "</VERS></CHAPTER></BIBLEBOOK></XMLBIBLE>";
  };
  const std::string first = "Bulgarian New Testament from 1914 known as Tsarigrad Edition";  // 60 characters
  const std::string second = "Bulgarian New Testament from 1914, known as Tsarigrad, revised";
  ASSERT_EQ(first.size(), 60u);
  // Only letters and digits count, in lower case. Up to "as" that makes 36 characters; "tsarigrad"
  // would bring it to 45, past the limit of 40, so the id ends before it. The second name differs
  // by a comma, which drops out, and by its ending, which is cut, so it meets the same id and gets
  // "-2", 38 characters in all.
  struct Step {
    std::string name, text, id;
  } steps[] = {
      {first, "one", "bulgariannewtestamentfrom1914knownas"},
      {second, "two", "bulgariannewtestamentfrom1914knownas-2"},
      {first, "one again", "bulgariannewtestamentfrom1914knownas"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.text);
    auto r = call(ctx, table, "import_translation", {{"content", zefania(s.name, s.text)}, {"filename", "nt.xml"}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["id"], s.id);
    EXPECT_LE((*r)["id"].get<std::string>().size(), 40u);
    EXPECT_EQ((*r)["name"], s.name);
    auto hit = call(ctx, table, "verse_at", {{"book", 42}, {"chapter", 3}, {"verse", 16}, {"translation", s.id}});
    // Reads through the expected id: after the third step it must give the new text, while the
    // "-2" translation stays a separate one.
    EXPECT_EQ((*hit)["text"], s.text);
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"bulgariannewtestamentfrom1914knownas-2.json",
                                               "bulgariannewtestamentfrom1914knownas.json"}));
  // An id the file states for itself is its own: too long, it is refused, not shortened.
  auto stated =
      call(ctx, table, "import_translation", {{"content", own_format("\"id\":\"" + std::string(41, 'a') + "\",")}});
  ASSERT_FALSE(stated.ok());
  EXPECT_EQ(stated.error(), "bad translation id");
}

// The books left out reach the page in the answer and the log by name; a verse number given
// twice is logged once for its chapter; a file with entity declarations is refused unread.
TEST_F(TranslationFixture, WhatTheImportLeftOutIsLoggedAndAnswered) {
  // Must come before the import, so that what it logs ends up under this test's data folder, where
  // it is read back below.
  base::logging::init_at(app.data);
  // Books 89 and 67 lie beyond the 66 and are to be left out, the first even though its name is
  // Psalms. Verses 24 and 25 of John 4 each appear twice, which gives two repeated numbers in a
  // single chapter.
  const std::string afrikaans =
      R"(<XMLBIBLE biblename="Afrikaans 1953">)"
      R"(<BIBLEBOOK bnumber="1" bname="Genesis"><CHAPTER cnumber="1"><VERS vnumber="1">In die begin</VERS></CHAPTER></BIBLEBOOK>)"
      R"(<BIBLEBOOK bnumber="89" bname="Psalms"><CHAPTER cnumber="23"><VERS vnumber="1">Die Here</VERS></CHAPTER></BIBLEBOOK>)"
      R"(<BIBLEBOOK bnumber="67" bname="Tobit"><CHAPTER cnumber="1"><VERS vnumber="1">t</VERS></CHAPTER></BIBLEBOOK>)"
      R"(<BIBLEBOOK bnumber="43" bname="Johannes"><CHAPTER cnumber="4"><VERS vnumber="23">a</VERS>)"
      R"(<VERS vnumber="24">Maar die uur kom</VERS><VERS vnumber="24">God is Gees</VERS><VERS vnumber="25">b</VERS>)"
      R"(<VERS vnumber="25">c</VERS></CHAPTER></BIBLEBOOK></XMLBIBLE>)";
  auto r = call(ctx, table, "import_translation", {{"content", afrikaans}, {"filename", "afr.xml"}});
  ASSERT_TRUE(r.ok()) << r.error();
  // Left-out books are listed in file order, under the file's own name and number.
  EXPECT_EQ(r->dump(), R"js({"id":"afrikaans1953","name":"Afrikaans 1953",)js"
                       R"js("skipped_books":["Psalms (numbered 89)","Tobit (numbered 67)"],"skipped_count":2})js");
  auto hit =
      call(ctx, table, "verse_at", {{"book", 42}, {"chapter", 4}, {"verse", 24}, {"translation", "afrikaans1953"}});
  // Neither half of a repeated verse is lost: the two are joined with a space, in the order the
  // file gives them.
  EXPECT_EQ((*hit)["text"], "Maar die uur kom God is Gees");
  EXPECT_EQ((*call(ctx, table, "verse_at",
                   {{"book", 42}, {"chapter", 4}, {"verse", 25}, {"translation", "afrikaans1953"}}))["text"],
            "b c");

  // Read once, before the refused import further down, so the counts cover the first import alone.
  const std::string log = slurp(app.data / "logs" / "orvane.log");
  auto lines_with = [&](const std::string& what) {
    std::size_t n = 0;
    // Counts occurrences of the text, not lines; the two agree as long as a line holds the text
    // once.
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(lines_with("translation import (Afrikaans 1953, afrikaans1953): left out Psalms (numbered 89)"), 1u) << log;
  EXPECT_EQ(lines_with("left out Tobit (numbered 67)"), 1u) << log;
  // The log uses the program's own book name, John, not the file's Johannes.
  EXPECT_EQ(lines_with("John 4 gives verses 24, 25 more than once"), 1u) << log;
  EXPECT_EQ(lines_with("more than once"), 1u) << "one line per chapter\n" << log;

  const auto before = list();
  // The rest is the same text that was imported above, so only the prolog with its entity can be
  // what gets it refused.
  auto refused = call(ctx, table, "import_translation",
                      {{"content", "<?xml version=\"1.0\"?><!DOCTYPE XMLBIBLE [<!ENTITY a \"aaaa\">]>" + afrikaans},
                       {"filename", "entities.xml"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("Refused: this XML file carries a DOCTYPE")) << refused.error();
  EXPECT_EQ(list(), before);
  EXPECT_EQ(files(), std::vector<std::string>{"afrikaans1953.json"});
  // Logging is started and ended by free functions, so it is shared by the whole process; ending
  // it here keeps later tests from writing into this one's folder.
  base::logging::reset();
}

TEST(TranslationIds, SafeTrId) {
  // An id becomes the file name with ".json" added, so separators and dots are ruled out wherever
  // they stand, ".." included. Letters of either case, digits and hyphens pass, "é" does not, and
  // the length may be 1 to 40.
  struct Case {
    std::string id;
    bool ok;
  } cases[] = {{"kjv", true},
               {"niv-imported", true},
               {"A-1", true},
               {std::string(40, 'a'), true},
               {std::string(41, 'a'), false},
               {"", false},
               {"a/b", false},
               {"..", false},
               {"a.b", false},
               {"a b", false},
               {"é", false},
               {"a\\b", false}};
  for (const auto& c : cases) EXPECT_EQ(scripture::translations::safe_tr_id(c.id), c.ok) << c.id;
}

// A Bible file's bytes are read as the file says it is written, as the pages read song files.
TEST(BibleFileText, DecodesAsTheFileSays) {
  using scripture::file_text::decode;
  // Stops before the quotation mark, so that each case can bring its own kind of quote along with
  // the encoding's name.
  const std::string decl = "<?xml version=\"1.0\" encoding=";
  // Bytes containing zeros are given with a length, as a plain literal would end at the first one.
  // In the big-endian pair, D83D and DE00 together make U+1F600, four bytes in UTF-8. With an odd
  // count, the lone last byte becomes U+FFFD. A declaration stays in the text as it was written,
  // even though the result is always UTF-8.
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;  // empty: an error
  } cases[] = {
      {"UTF-8, no declaration", "<b>\xc3\xa9</b>", "<b>\xc3\xa9</b>"},
      {"UTF-8 with a mark", "\xef\xbb\xbf<b/>", "<b/>"},
      {"invalid UTF-8",
       "a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"UTF-16LE with a mark", std::string("\xff\xfe<\0\xe9\0", 6), "<\xc3\xa9"},
      {"UTF-16BE with a mark, a pair", std::string("\xfe\xff\xd8\x3d\xde\x00", 6), "\xf0\x9f\x98\x80"},
      {"UTF-16LE by its declaration's units", std::string("<\0?\0x\0", 6), "<?x"},
      {"UTF-16BE, odd last byte", std::string("\0<\0?\0", 5), "<?\xef\xbf\xbd"},
      {"UTF-16LE without a mark or declaration", std::string("\n\0<\0b\0/\0>\0", 10), "\n<b/>"},
      {"UTF-16BE JSON without a mark", std::string("\0[\0{\0}\0]", 8), "[{}]"},
      {"ISO-8859-2 declared", decl + "'ISO-8859-2'?><b>B\xf3g \xb1</b>",
       decl + "'ISO-8859-2'?><b>B\xc3\xb3g \xc4\x85</b>"},
      {"latin1 is the Windows page", decl + "\"latin1\"?>\x93x\x94", decl + "\"latin1\"?>\xe2\x80\x9cx\xe2\x80\x9d"},
      {"windows-1250", decl + "\"windows-1250\"?>\x9a", decl + "\"windows-1250\"?>\xc5\xa1"},
      {"UTF-16 declared in single bytes is UTF-8", decl + "\"UTF-16\"?>\xc3\xa9", decl + "\"UTF-16\"?>\xc3\xa9"},
      {"an encoding this program cannot read", decl + "\"x-klingon\"?><b/>", ""},
      {"a replacement label", decl + "\"iso-2022-kr\"?><b/>", ""},
      {"encoding only as a word's end", "<?xml fooencoding=\"latin1\"?>\xe9",
       "<?xml fooencoding=\"latin1\"?>\xef\xbf\xbd"},
  };
  // An empty text stands for an error, so no case here can expect an empty result.
  for (const auto& c : cases) {
    auto r = decode(c.bytes);
    if (c.text.empty()) {
      ASSERT_FALSE(r) << c.what;
      // The compared part ends with the opening quotation mark; the encoding's name after it is
      // not checked.
      EXPECT_TRUE(r.error().starts_with("The file is written in the encoding \xe2\x80\x9c")) << r.error();
    } else {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_EQ(*r, c.text) << c.what;
    }
  }
}

// The Bibles page hands the core the picked file's path: it is read here, its size checked before
// a byte is read, and the file's name names the translation.
TEST_F(TranslationFixture, AFileIsImportedByItsPath) {
  // The picked files lie outside the translations folder, so files() sees only what an import
  // stored.
  const fs::path in = app.data / "picked";
  fs::create_directories(in);
  // States no biblename, so the id has to come from the file name. The bytes F3, B3 and B6 are ó,
  // ł and ś in ISO-8859-2 and not valid UTF-8 as they stand here, so the verse comes out right
  // only if the declaration is followed.
  const std::string polish =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><XMLBIBLE><BIBLEBOOK bnumber=\"43\">"
      "<CHAPTER cnumber=\"3\"><VERS vnumber=\"16\">Bo tak B\xf3g umi\xb3owa\xb3 \xb6wiat"
      "</VERS></CHAPTER></BIBLEBOOK></XMLBIBLE>";
  testing_support::put(in / "gdanska.xml", polish);
  auto r = call(ctx, table, "import_translation", {{"path", (in / "gdanska.xml").string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["id"], "gdanska");
  auto hit = call(ctx, table, "verse_at", {{"book", 42}, {"chapter", 3}, {"verse", 16}, {"translation", "gdanska"}});
  EXPECT_EQ((*hit)["text"], "Bo tak B\xc3\xb3g umi\xc5\x82owa\xc5\x82 \xc5\x9bwiat");

  // A file larger than any Bible (a film picked by mistake) is refused by its size; a sparse one
  // costs no disk, and it is never read.
  const fs::path film = in / "film.xml";
  testing_support::put(film, "");
  // One byte over the limit. The message gives this as 64.1 MiB, rounded up, so that a refused
  // file is never shown with the very size that is allowed.
  fs::resize_file(film, scripture::file_text::kMaxBibleFile + 1);
  const auto before = list();
  auto large = call(ctx, table, "import_translation", {{"path", film.string()}});
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(
      large.error(),
      "This file is too large to be a Bible: 64.1 MiB, where a Bible file is at most 64 MiB (the largest real ones "
      "are about 30 MiB).");
  // Opening a pipe for reading blocks until someone writes to it, and nobody does here, so it has
  // to be refused by its kind before it is opened that way.
  ASSERT_EQ(::mkfifo((in / "pipe.xml").c_str(), 0600), 0);
  // Giving both content and path is refused just like giving neither, even though each would be
  // fine alone. The pipe's message names the file without its folder.
  const struct {
    Json args;
    std::string error;
  } refused[] = {
      {{{"path", (in / "pipe.xml").string()}}, "This is not a file: pipe.xml"},
      {{{"path", (in / "missing.xml").string()}}, "No such file or directory (os error 2)"},
      {{{"path", (in / "gdanska.xml").string()}, {"content", polish}},
       "import_translation takes either the file's `content` or its `path`"},
      {Json::object(), "import_translation takes either the file's `content` or its `path`"},
  };
  for (const auto& c : refused) {
    auto got = call(ctx, table, "import_translation", c.args);
    ASSERT_FALSE(got.ok()) << c.args.dump();
    EXPECT_EQ(got.error(), c.error) << c.args.dump();
  }
  EXPECT_EQ(list(), before);
  // The one file left is from the import that succeeded at the start; no refusal added another.
  EXPECT_EQ(files(), std::vector<std::string>{"gdanska.json"});
}

// An import reads and parses off the command thread: while one is held (here where it is about to
// store the translation), a command sent to the command thread is answered.
TEST_F(TranslationFixture, TheCommandThreadIsFreeWhileAnImportRuns) {
  testing_support::GatedApp gated;
  Context gated_ctx{gated};
  app::commands::Dispatcher d(
      testing_support::table_of(scripture::register_commands, scripture::translations::register_commands), gated_ctx);
  // The callbacks fill these by reference, so they must still exist when the import's late answer
  // arrives.
  std::promise<Result<Json>> imported, listed;
  ASSERT_TRUE(d.invoke("import_translation", {{"content", kZefania}, {"filename", "tiny.xml"}},
                       [&](Result<Json> r) { imported.set_value(std::move(r)); }));
  // Without this wait the list could be answered before the import had even begun, and the test
  // would prove nothing.
  ASSERT_TRUE(gated.wait_entered(std::chrono::seconds(30)));
  ASSERT_TRUE(d.invoke("list_translations", Json::object(), [&](Result<Json> r) { listed.set_value(std::move(r)); }));
  auto answer = listed.get_future();
  // The outcome is only noted here and asserted after the release; a failing ASSERT at this point
  // would leave the test with the import still held.
  const bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // The release has to come before the drain, which would otherwise wait for an import that cannot
  // finish.
  gated.release();
  d.drain();
  ASSERT_TRUE(answered) << "the command waited for the import";
  // Seven are the built-in texts alone: the import was held before it stored anything, so the
  // answer really was given in the middle of it.
  EXPECT_EQ(answer.get()->size(), 7u);
  auto r = imported.get_future().get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["name"], "Tiny Zefania");
}
