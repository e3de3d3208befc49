/*
 * Runs the library's save and load commands through a command table and then compares the files
 * left in the data folder byte for byte. A save first checks that the text is JSON, then keeps the
 * stored library as the single backup and puts the new text in its place. A load answers the
 * stored text, or an empty string when there is none; a damaged file is moved aside with its
 * backup, so that later saves cannot overwrite either. The last test checks which translation ids
 * are accepted.
 */
#include "scripture/library.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "scripture/scripture.hpp"
#include "support/test_app.hpp"

using testing_support::slurp;

namespace fs = std::filesystem;
using testing_support::call;

namespace {

struct LibraryFixture : ::testing::Test {
  testing_support::FakeApp app;
  // Refers to app, so app must be declared before it.
  Context ctx{app};
  app::commands::Table table =
      testing_support::table_of(scripture::register_commands, scripture::library::register_commands);
  fs::path lib() const { return app.data / "library.json"; }
  fs::path bak() const { return app.data / "library.bak.json"; }
  Result<Json> save(const std::string& text) { return call(ctx, table, "save_library", {{"json", text}}); }
  Result<Json> load() { return call(ctx, table, "load_library", Json::object()); }
};

}  // namespace

TEST_F(LibraryFixture, LoadBeforeAnySaveIsEmpty) {
  auto r = load();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "");
}

TEST_F(LibraryFixture, SaveSequenceKeepsOneBackup) {
  const std::string first = R"({"songs":[],"agendas":[]})";
  // The escape and the trailing blanks would change if the text were parsed and written out again,
  // so they show that it is stored as given.
  const std::string second = "{\"songs\":[{\"title\":\"Amazing \\u00e9 grace\"}]}  \n";
  ASSERT_TRUE(save(first).ok());
  EXPECT_EQ(slurp(lib()), first);
  EXPECT_FALSE(fs::exists(bak())) << "first save makes no backup";
  ASSERT_TRUE(save(second).ok());
  EXPECT_EQ(slurp(lib()), second) << "stored byte for byte";
  EXPECT_EQ(slurp(bak()), first);
  EXPECT_FALSE(fs::exists(app.data / "library.tmp"));
  // Any JSON value will do, not only an object. The backup moves on to the second text and the
  // first is gone.
  ASSERT_TRUE(save("42").ok());
  EXPECT_EQ(slurp(lib()), "42");
  EXPECT_EQ(slurp(bak()), second);
  EXPECT_EQ(*load(), "42");
}

TEST_F(LibraryFixture, InvalidJsonChangesNoFile) {
  ASSERT_TRUE(save("[1]").ok());
  ASSERT_TRUE(save("[2]").ok());
  // The empty text is refused here, although a load accepts a blank file.
  for (const std::string bad : {"", "{", "[1] x", "{'a':1}", "nul", "[1,]"}) {
    auto r = save(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().rfind("not JSON: ", 0), 0u) << r.error();
    EXPECT_EQ(slurp(lib()), "[2]");
    EXPECT_EQ(slurp(bak()), "[1]");
    EXPECT_FALSE(fs::exists(app.data / "library.tmp"));
  }
}

TEST_F(LibraryFixture, FailedWriteKeepsThePreviousLibrary) {
  if (geteuid() == 0) {
    // Root ignores permission bits; block the temporary file with a folder of its name instead.
    ASSERT_TRUE(save("[1]").ok());
    fs::create_directories(app.data / "library.tmp");
    EXPECT_FALSE(save("[2]").ok());
    EXPECT_EQ(slurp(lib()), "[1]");
    fs::remove_all(app.data / "library.tmp");
    return;
  }
  ASSERT_TRUE(save("[1]").ok());
  // Without write permission on the folder no temporary file can be made in it. The permission
  // must come back before the folder can be cleaned up.
  fs::permissions(app.data, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(save("[2]").ok());
  fs::permissions(app.data, fs::perms::owner_all);
  EXPECT_EQ(slurp(lib()), "[1]");
}

TEST_F(LibraryFixture, InvalidUtf8OnDiskIsAnError) {
  fs::create_directories(app.data);
  std::ofstream(lib(), std::ios::binary) << "[\"\xff\"]";
  EXPECT_FALSE(load().ok());
}

// A damaged library is never replaced: it and its backup are kept aside, the answer says so,
// and the saves after it start new files.
TEST_F(LibraryFixture, DamagedLibraryIsKeptAsideAndSurvivesTheNextSaves) {
  struct Case {
    const char* what;
    std::string text;
    const char* why;
  } cases[] = {{"not UTF-8", "[\"\xff\"]", "not UTF-8 text"},
               {"cut short", R"({"songs":[{"title":"A")", "parse error"},
               {"not JSON", "songs", "parse error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Also clears the files kept aside by the case before, whose names would shift the numbers
    // expected below. The save after it makes the data folder again.
    fs::remove_all(app.data);
    ASSERT_TRUE(save("[1]").ok());
    ASSERT_TRUE(save("[2]").ok());
    std::ofstream(lib(), std::ios::binary | std::ios::trunc) << c.text;
    fs::create_directories(app.data);
    // Takes the first name for a damaged library, so the next one must move on to ".bad.2" and
    // leave this file alone.
    std::ofstream(app.data / "library.json.bad", std::ios::binary) << "earlier";
    auto r = load();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(std::string("library.json could not be read ("), 0), 0u) << r.error();
    EXPECT_NE(r.error().find(c.why), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("it was kept as library.json.bad.2"), std::string::npos) << r.error();
    // The backup's own first name is still free, so it gets no number; the last dot ends the
    // sentence.
    EXPECT_NE(r.error().find("Its backup was kept as library.bak.json.bad."), std::string::npos) << r.error();
    EXPECT_EQ(slurp(app.data / "library.json.bad"), "earlier");
    EXPECT_EQ(slurp(app.data / "library.json.bad.2"), c.text);
    EXPECT_EQ(slurp(app.data / "library.bak.json.bad"), "[1]");
    EXPECT_EQ(*load(), "") << "the next start finds no library";
    ASSERT_TRUE(save("[3]").ok());
    ASSERT_TRUE(save("[4]").ok());
    ASSERT_TRUE(save("[5]").ok());
    EXPECT_EQ(slurp(app.data / "library.json.bad.2"), c.text);
    EXPECT_EQ(slurp(app.data / "library.bak.json.bad"), "[1]");
    // The save of "[3]" finds no library to back up, so the backup starts anew and holds "[4]"
    // after "[5]" is saved.
    EXPECT_EQ(slurp(bak()), "[4]");
  }
}

TEST_F(LibraryFixture, BlankLibraryIsTheEmptyLibrary) {
  fs::create_directories(app.data);
  for (const std::string blank : {"", " \n"}) {
    std::ofstream(lib(), std::ios::binary | std::ios::trunc) << blank;
    auto r = load();
    ASSERT_TRUE(r.ok()) << r.error();
    // The blanks come back as they are stored, and the file is not treated as damaged.
    EXPECT_EQ(*r, blank);
    EXPECT_FALSE(fs::exists(app.data / "library.json.bad"));
  }
}

TEST_F(LibraryFixture, NoDataFolder) {
  app.no_data_dir = true;
  EXPECT_FALSE(load().ok());
  EXPECT_FALSE(save("[]").ok());
}

// Accepted are 1 to 40 ASCII letters, digits and hyphens. Dots, slashes, backslashes, spaces and
// bytes beyond ASCII are refused.
TEST(TranslationIds, SafeTrId) {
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
  for (const auto& c : cases) EXPECT_EQ(scripture::library::safe_tr_id(c.id), c.ok) << c.id;
}
