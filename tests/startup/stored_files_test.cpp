// Start-up over a data folder left by runs that were killed or found their files damaged: the
// unfinished files go, each damaged document is set aside once and the operator is told about it
// once, the library is taken from its backup, and what reads is left alone.
#include "startup/stored_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "base/log.hpp"
#include "library/library_file.hpp"
#include "startup/app.hpp"
#include "support/own_process.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using testing_support::slurp;

namespace {

// Creates the parent folders first, because an ofstream does not. An existing file is replaced,
// and the temporary stream closes at the end of the statement, so the text can be read back on the
// next line.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Holds the table of registered commands, so that a test asks for the notices by command name.
struct StoredFiles : ::testing::Test {
  testing_support::FakeApp app;
  Context ctx{app, startup::make_managed()};
  app::commands::Table table = testing_support::table_of(startup::register_commands);
  // The library notice prints the backup's time as a clock time. With the zone fixed, 10:00 UTC
  // reads as 10:00 on every machine; at UTC+2 it would read 12:00.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override { base::logging::reset(); }
  fs::path data() const { return app.data; }
  // Reading takes the notices away: the next call on the same context gets an empty array, so a
  // test must keep the list it wants to look at. A failed command is recorded as a test failure
  // and gives a null value.
  Json notices() {
    auto r = testing_support::call(ctx, table, "stored_file_notices", Json::object());
    EXPECT_TRUE(r.ok()) << r.error();
    return r ? *r : Json();
  }
};

// The result points into the list passed in, so that list must outlive it. Null means that no
// notice names the file.
const Json* notice_for(const Json& list, std::string_view file) {
  for (const auto& n : list)
    if (n["file"] == file) return &n;
  return nullptr;
}

TEST_F(StoredFiles, AStartRemovesTheUnfinishedFilesOfEarlierRuns) {
  // Paths are relative to the data folder, in the form remove_leftovers returns them. They cover
  // the top level as well as nested folders.
  const std::vector<std::string> leftovers = {"library.tmp",
                                              "library.bak.json.part",
                                              "llm.json.part",
                                              "translations/web.part",
                                              "media/index.json.part",
                                              "media/song-audio/18a2c.part",
                                              "backgrounds/user-1f.jpg.part",
                                              "backgrounds/stock-9.part",
                                              "models/sherpa-onnx-whisper-tiny.tar.bz2.part"};
  for (const auto& f : leftovers) put(data() / f, std::string(4096, 'x'));
  // Only the end of a name counts: audio.part.wav and notes.part.txt have .part in the middle and
  // stay.
  const std::vector<std::string> kept = {"library.json", "media/song-audio/18a2c.mp3", "backgrounds/user-1f.jpg",
                                         "recordings/2026-12-20/audio.part.wav", "media/notes.part.txt"};
  for (const auto& f : kept) put(data() / f, "{}");
  // A folder stays even when its name ends in .part.
  fs::create_directories(data() / "media" / "video" / "folder.part");

  // The log has to be open before the removal, since the lines it writes are checked below.
  base::logging::init_at(data());
  auto removed = startup::remove_leftovers(data());
  // Both lists are sorted because a folder is walked in no fixed order.
  std::sort(removed.begin(), removed.end());
  auto sorted = leftovers;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(removed, sorted);
  for (const auto& f : leftovers) EXPECT_FALSE(fs::exists(data() / f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(data() / f)) << f;
  EXPECT_TRUE(fs::is_directory(data() / "media" / "video" / "folder.part"));
  const std::string log = slurp(data() / "logs" / "orvane.log");
  EXPECT_NE(log.find("removed an unfinished file " + (data() / "media/song-audio/18a2c.part").string()),
            std::string::npos)
      << log;
}

// Every damaged document of the data folder is set aside at start and named to the operator once:
// what it was, what it means, where its copy is. A second call (a console built again) gets none.
// The scripture engine is built once a process, and one an earlier test of this process built
// stays: this start runs in a process of its own, where the engine reads the data folder's
// translations as the program's one start does.
TEST_F(StoredFiles, EachDamagedDocumentIsToldOncePerStart) {
  const auto start = [&] {
    put(data() / "library.json", "[1,2,3]");
    put(data() / "library.bak.json", R"({"songs":[{"title":"Grace"}],"agendas":[]})");
    put(data() / "media" / "index.json", "[{\"id\":");
    put(data() / "media" / "songbook.json", "not a songbook");
    put(data() / "backgrounds" / "user.json", "{}");
    put(data() / "llm.json", "[");
    put(data() / "translations" / "web.json", R"({"id":"web","books":[)");
    // The plain .bad name is already taken, so the newly damaged index has to go to
    // index.json.bad.2 and this copy must survive.
    put(data() / "media" / "index.json.bad", "an earlier damaged index");
    put(data() / "media" / "song-audio" / "18a2c.part", "a killed import");

    ASSERT_TRUE(startup::setup(ctx));
    EXPECT_FALSE(fs::exists(data() / "media" / "song-audio" / "18a2c.part"));
    const Json list = notices();
    // One for each damaged document. The removed .part file and the index.json.bad from before get
    // no notice.
    ASSERT_EQ(list.size(), 6u) << list.dump(2);
    struct Want {
      const char* file;
      const char* kept;  // relative to the data folder
      const char* says;  // a part of what it means for the operator
    } wants[] = {
        {"library.json", "library.json.bad", "Its backup from "},
        {"media/index.json", "media/index.json.bad.2", "The Media page starts with an empty library"},
        {"media/songbook.json", "media/songbook.json.bad", "No songbook is open"},
        {"backgrounds/user.json", "backgrounds/user.json.bad", "no longer offered as backgrounds"},
        {"llm.json", "llm.json.bad", "the stored API key is kept"},
        {"translations/web.json", "translations/web.json.bad", "imported again on the Bibles page"},
    };
    for (const auto& w : wants) {
      SCOPED_TRACE(w.file);
      const Json* n = notice_for(list, w.file);
      ASSERT_TRUE(n) << list.dump(2);
      const std::string kept = (data() / w.kept).string();
      EXPECT_EQ((*n)["kept"], kept);
      EXPECT_TRUE(fs::exists(kept));
      // The library is the exception because its backup is written back under the same name; the
      // other documents are gone from their old place once set aside.
      EXPECT_FALSE(fs::exists(data() / w.file) && std::string(w.file) != "library.json");
      const std::string text = (*n)["text"];
      EXPECT_NE(text.find(w.says), std::string::npos) << text;
      EXPECT_NE(text.find("The damaged file is kept as " + kept + "."), std::string::npos) << text;
      // The JSON library starts its exception messages this way; that raw text must not reach the
      // operator.
      EXPECT_EQ(text.find("[json.exception"), std::string::npos) << text;
    }
    EXPECT_EQ(slurp(data() / "media" / "index.json.bad"), "an earlier damaged index");
    // The restored file is the backup byte for byte, not a fresh rendering of it.
    EXPECT_EQ(slurp(data() / "library.json"), R"({"songs":[{"title":"Grace"}],"agendas":[]})");
    EXPECT_EQ(notices(), Json::array()) << "told once per start";
    EXPECT_EQ(*library::load_library(app), R"({"songs":[{"title":"Grace"}],"agendas":[]})");

    // The next start finds nothing to tell.
    Context next{app, startup::make_managed()};
    // A new context has had no notices read from it, so an empty list here shows that this start
    // found no damage, not that an earlier call took the notices.
    ASSERT_TRUE(startup::setup(next));
    EXPECT_EQ(*testing_support::call(next, table, "stored_file_notices", Json::object()), Json::array());
  };
  EXPECT_OWN_PROCESS(start);
}

TEST_F(StoredFiles, TheLibraryNoticeSaysWhatWasLoadedAndWhereTheDamagedCopiesAre) {
  // No value means the file does not exist, while an empty string means a file of zero bytes; the
  // two give different texts. Each @ in the expected text stands for the data folder. In the first
  // case the library has 10 characters and then ends, which is why the error is placed at column
  // 11.
  struct Case {
    const char* what;
    std::optional<std::string> library, backup;
    std::string says;  // the whole text after "The song library (library.json) "
  } cases[] = {
      {"damaged, the backup loaded", "{\"songs\":[", "{}",
       "could not be read: not valid JSON (line 1, column 11). Its backup from Sunday 20 December 2026 at 10:00 was "
       "loaded instead: "
       "changes made after that are not in it, the rest of your songs and services are. The damaged file is kept as "
       "@/library.json.bad."},
      {"not an object, no backup", "[1,2,3]", std::nullopt,
       "could not be read: not a JSON object. There is no backup of it, so the library starts empty. The damaged "
       "file is kept as @/library.json.bad."},
      {"both damaged", "[1,2,3]", "\"text\"",
       "could not be read: not a JSON object, nor could its backup (library.bak.json): not a JSON object. The "
       "library starts empty. The damaged files are kept as @/library.json.bad and @/library.bak.json.bad."},
      {"zero bytes, the backup with a song loaded", "", R"({"songs":[{"title":"Grace"}],"agendas":[]})",
       "could not be read: the file is empty. Its backup from Sunday 20 December 2026 at 10:00 was loaded instead: "
       "changes made after that are not in it, the rest of your songs and services are. The damaged file is kept as "
       "@/library.json.bad."},
      {"no list, the backup with a service loaded", "{}", R"({"songs":[],"agendas":[{"id":"a"}]})",
       "could not be read: it holds no list of songs or services. Its backup from Sunday 20 December 2026 at 10:00 "
       "was loaded instead: changes made after that are not in it, the rest of your songs and services are. The "
       "damaged file is kept as @/library.json.bad."},
      {"missing, the backup loaded", std::nullopt, "{}",
       "was missing. Its backup from Sunday 20 December 2026 at 10:00 was loaded instead: changes made after that "
       "are not in it, the rest of your songs and services are."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A .bad file left by the case before would push the next copy to another name, such as
    // .bad.2, and the expected text would no longer match.
    fs::remove_all(data());
    fs::create_directories(data());
    if (c.library) put(data() / "library.json", *c.library);
    if (c.backup) {
      // Writing the file sets its time to now, so the fixed time has to be set afterwards. The
      // notice takes the backup's date from it.
      put(data() / "library.bak.json", *c.backup);
      // 20 December 2026, 10:00 UTC.
      fs::last_write_time(data() / "library.bak.json", fs::file_time_type::clock::from_sys(
                                                           std::chrono::sys_seconds(std::chrono::seconds(1797760800))));
    }
    auto n = startup::library_notice(library::open_library(data()));
    // Stops the test here when there is no notice, as the lines below read through it.
    ASSERT_TRUE(n);
    std::string want = "The song library (library.json) " + c.says;
    // Each round searches from the start again, so the loop ends only if the data folder's path
    // holds no @ itself. The case with both files damaged takes two rounds.
    for (std::size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, data().string());
    EXPECT_EQ(n->text, want);
  }
  fs::remove_all(data());
  fs::create_directories(data());
  // An object without lists was set aside above, where the backup held a service. Here the backup
  // cannot be read, and the same {} counts as a library that reads.
  put(data() / "library.json", "{}");
  put(data() / "library.bak.json", "[");
  EXPECT_FALSE(startup::library_notice(library::open_library(data())))
      << "a library that reads says nothing, whatever its backup holds";
  // The unreadable backup is left in place and unchanged, as the library did not need it.
  EXPECT_EQ(slurp(data() / "library.bak.json"), "[");
}

}  // namespace
