#include "library/library_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/test_app.hpp"

using testing_support::slurp;

namespace fs = std::filesystem;
using testing_support::call;

namespace {

struct LibraryFixture : ::testing::Test {
  testing_support::FakeApp app;
  Context ctx{app};
  app::commands::Table table = testing_support::table_of(library::register_commands);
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
  const std::string second = "{\"songs\":[{\"title\":\"Amazing \\u00e9 grace\"}]}  \n";
  ASSERT_TRUE(save(first).ok());
  EXPECT_EQ(slurp(lib()), first);
  EXPECT_FALSE(fs::exists(bak())) << "first save makes no backup";
  ASSERT_TRUE(save(second).ok());
  EXPECT_EQ(slurp(lib()), second) << "stored byte for byte";
  EXPECT_EQ(slurp(bak()), first);
  EXPECT_FALSE(fs::exists(app.data / "library.tmp"));
  ASSERT_TRUE(save("42").ok());
  EXPECT_EQ(slurp(lib()), "42");
  EXPECT_EQ(slurp(bak()), second);
  // JSON, but no library: it goes aside and the backup takes its place.
  EXPECT_EQ(*load(), second);
  EXPECT_EQ(slurp(lib()), second);
  EXPECT_EQ(slurp(app.data / "library.json.bad"), "42");
}

TEST_F(LibraryFixture, InvalidJsonChangesNoFile) {
  ASSERT_TRUE(save("[1]").ok());
  ASSERT_TRUE(save("[2]").ok());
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
  fs::permissions(app.data, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(save("[2]").ok());
  fs::permissions(app.data, fs::perms::owner_all);
  EXPECT_EQ(slurp(lib()), "[1]");
}

TEST_F(LibraryFixture, InvalidUtf8OnDiskIsSetAsideAndTheLibraryStartsEmpty) {
  fs::create_directories(app.data);
  std::ofstream(lib(), std::ios::binary) << "[\"\xff\"]";
  auto r = load();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "");
  EXPECT_EQ(slurp(app.data / "library.json.bad"), "[\"\xff\"]");
}

// A damaged library is never replaced and never hides its backup: only it is kept aside, the
// backup is the library again, and the saves after it keep every copy set aside.
TEST_F(LibraryFixture, DamagedLibraryGivesWayToItsBackupAndSurvivesTheNextSaves) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {{"not UTF-8", "[\"\xff\"]"},
               {"cut short", R"({"songs":[{"title":"A")"},
               {"not JSON", "songs"},
               {"JSON, not an object", "[1,2,3]"}};
  const std::string first = R"({"songs":[{"title":"One"}]})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(app.data);
    ASSERT_TRUE(save(first).ok());
    ASSERT_TRUE(save(R"({"songs":[]})").ok());
    std::ofstream(lib(), std::ios::binary | std::ios::trunc) << c.text;
    std::ofstream(app.data / "library.json.bad", std::ios::binary) << "earlier";
    auto r = load();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, first);
    EXPECT_EQ(slurp(lib()), first);
    EXPECT_EQ(slurp(bak()), first) << "the backup stays where it is";
    EXPECT_EQ(slurp(app.data / "library.json.bad"), "earlier");
    EXPECT_EQ(slurp(app.data / "library.json.bad.2"), c.text);
    EXPECT_FALSE(fs::exists(app.data / "library.bak.json.bad"));
    EXPECT_EQ(*load(), first) << "the next start finds the library as the backup had it";
    ASSERT_TRUE(save("[3]").ok());
    ASSERT_TRUE(save("[4]").ok());
    ASSERT_TRUE(save("[5]").ok());
    EXPECT_EQ(slurp(app.data / "library.json.bad"), "earlier");
    EXPECT_EQ(slurp(app.data / "library.json.bad.2"), c.text);
    EXPECT_EQ(slurp(bak()), "[4]");
  }
}

// What a sync tool, a disk repair or another program leaves in place of a library (zero bytes,
// blanks, an object with neither list) is a damaged library when the backup holds a song or a
// service: it is kept aside, the backup is the library, and the first save after it leaves the
// backup's plan in the backup. A library emptied and saved keeps its empty lists and stays.
TEST_F(LibraryFixture, AnEmptiedLibraryBesideABackupWithAPlanIsDamaged) {
  const std::string plan =
      R"({"version":1,"songs":[{"id":"s1","title":"One","sections":[]}],"agendas":[],"currentAgendaId":null})";
  const std::string services =
      R"({"version":1,"songs":[],"agendas":[{"id":"a1","name":"Sunday","items":[]}],"currentAgendaId":"a1"})";
  const std::string emptied = R"({"version":1,"songs":[],"agendas":[],"currentAgendaId":null})";
  struct Case {
    const char* what;
    std::string text;
    std::string backup;  // what the second of two saves left as the backup
    bool damaged;
  } cases[] = {
      {"zero bytes", "", plan, true},
      {"blanks", " \n\t\n", plan, true},
      {"an empty object", "{}", plan, true},
      {"an empty object, the backup with a service only", "{}", services, true},
      {"no list, other keys", R"({"version":1,"currentAgendaId":null})", plan, true},
      {"lists of the wrong kind", R"({"songs":5,"agendas":null})", plan, true},
      {"emptied and saved", emptied, plan, false},
      {"one list, empty", R"({"songs":[]})", plan, false},
      {"zero bytes, the backup emptied", "", emptied, false},
      {"an empty object, the backup an empty object", "{}", "{}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(app.data);
    ASSERT_TRUE(save(c.backup).ok());
    ASSERT_TRUE(save(R"({"songs":[{"id":"s2","title":"Later"}],"agendas":[]})").ok());
    ASSERT_EQ(slurp(bak()), c.backup);
    std::ofstream(lib(), std::ios::binary | std::ios::trunc) << c.text;
    std::ofstream(app.data / "library.json.bad", std::ios::binary) << "earlier";
    auto r = load();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(slurp(bak()), c.backup) << "the backup is never changed by a load";
    EXPECT_EQ(slurp(app.data / "library.json.bad"), "earlier");
    if (!c.damaged) {
      EXPECT_EQ(*r, c.text);
      EXPECT_EQ(slurp(lib()), c.text);
      EXPECT_FALSE(fs::exists(app.data / "library.json.bad.2"));
      continue;
    }
    EXPECT_EQ(*r, c.backup);
    EXPECT_EQ(slurp(lib()), c.backup);
    EXPECT_EQ(slurp(app.data / "library.json.bad.2"), c.text) << "kept aside byte for byte";
    // The console's first save after the load: the plan is still in the backup.
    ASSERT_TRUE(save(c.backup).ok());
    EXPECT_EQ(slurp(bak()), c.backup);
    EXPECT_EQ(*load(), c.backup);
    EXPECT_FALSE(fs::exists(app.data / "library.json.bad.3"));
  }
}

// The console saves what it could read of a library of the wrong shape with setAside: the text as
// it was goes aside (never over an earlier one) and the backup, the last good library, stays.
TEST_F(LibraryFixture, ASaveWithSetAsideKeepsTheStoredTextAndTheBackup) {
  auto keep = [&](const std::string& text) {
    return call(ctx, table, "save_library", {{"json", text}, {"setAside", true}});
  };
  auto none = keep("{}");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->is_null()) << "nothing was stored, nothing is kept";
  const std::string good = R"({"songs":[{"id":"a","title":"One"}]})";
  const std::string damaged = R"({"songs":5,"agendas":[{"items":"x"}]})";
  ASSERT_TRUE(save(good).ok());
  ASSERT_TRUE(save(damaged).ok());
  std::ofstream(app.data / "library.json.bad", std::ios::binary) << "earlier";
  auto r = keep(R"({"songs":[],"agendas":[]})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (app.data / "library.json.bad.2").string());
  EXPECT_EQ(slurp(app.data / "library.json.bad.2"), damaged);
  EXPECT_EQ(slurp(app.data / "library.json.bad"), "earlier");
  EXPECT_EQ(slurp(lib()), R"({"songs":[],"agendas":[]})");
  EXPECT_EQ(slurp(bak()), good) << "the last good library is not rotated away";
  EXPECT_FALSE(fs::exists(app.data / "library.tmp"));
  // Refused text changes nothing, and sets nothing aside.
  EXPECT_FALSE(keep("{oops").ok());
  EXPECT_FALSE(fs::exists(app.data / "library.json.bad.3"));
  EXPECT_EQ(slurp(lib()), R"({"songs":[],"agendas":[]})");
}

TEST_F(LibraryFixture, BlankLibraryIsTheEmptyLibrary) {
  fs::create_directories(app.data);
  for (const std::string blank : {"", " \n"}) {
    std::ofstream(lib(), std::ios::binary | std::ios::trunc) << blank;
    auto r = load();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, blank);
    EXPECT_FALSE(fs::exists(app.data / "library.json.bad"));
  }
}

// A number no double holds is one value the pages' reader drops, not a damaged library: the pages
// get the text with null in its place, and neither it nor the backup is set aside.
TEST_F(LibraryFixture, ANumberNoDoubleHoldsLeavesTheLibraryAsStored) {
  const std::string first = R"({"songs":[]})";
  ASSERT_TRUE(save(first).ok());
  ASSERT_TRUE(save(first).ok());
  const struct {
    std::string text, pages;
  } cases[] = {
      {R"({"songs":[{"title":"A","n":1e400}],"agendas":[]})", R"({"songs":[{"title":"A","n":null }],"agendas":[]})"},
      {R"({"x":-1E+999,"s":"1e400 \" NaN"})", R"({"x":null   ,"s":"1e400 \" NaN"})"},
      {R"({"a":NaN,"b":[Infinity,-Infinity]})", R"({"a":[] ,"b":[null    ,null     ]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(lib(), std::ios::binary | std::ios::trunc) << c.text;
    auto r = load();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.pages);
    EXPECT_EQ(slurp(lib()), c.text);
    EXPECT_FALSE(fs::exists(app.data / "library.json.bad"));
    EXPECT_EQ(slurp(bak()), first);
  }
}

TEST_F(LibraryFixture, NoDataFolder) {
  app.no_data_dir = true;
  EXPECT_FALSE(load().ok());
  EXPECT_FALSE(save("[]").ok());
}
