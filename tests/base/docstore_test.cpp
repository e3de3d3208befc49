/*
 * Tests JSON documents kept on disk: loading with a default, setting damaged files aside under
 * .bad names, saving through a sibling file, and falling back to a backup. Each test works in the
 * temporary folder of the log fixture, so a notice that a load returns can also be looked for in
 * the log. The folder is the state that steps share: a load may move the document away and a .bad
 * file shifts the next free number, so the tables clear it before each row. The last test covers
 * the removal of unfinished files.
 */
#include "base/docstore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "base/fileio.hpp"
#include "base/text.hpp"
#include "support/log_fixture.hpp"

namespace fs = std::filesystem;
using base::docstore::Shape;
using testing_support::slurp;

namespace {

// The two texts frame the notice: "The test list could not be read (parse error); it was kept as
// list.json.bad and the list starts afresh."
const base::docstore::Label kLabel{"The test list", "the list starts afresh"};

// Folder entries come in no fixed order, so they are sorted before being compared with a list. The
// log folder belongs to the fixture and is left out.
std::vector<std::string> names_but_logs(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "logs") out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// With an empty tmp, save picks the sibling's name itself; the tests below count on it being
// list.json.part.
base::docstore::SaveOptions with(fs::path tmp, fs::path backup, unsigned mode = 0) {
  base::docstore::SaveOptions o;
  o.tmp = std::move(tmp);
  o.backup = std::move(backup);
  o.mode = mode;
  return o;
}

// Replaces what was there. The stream is a temporary and closes at the end of the statement, so
// the next load sees the whole text.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

struct DocStore : testing_support::LogFixture {
  fs::path doc() const { return tmp.path() / "list.json"; }
};

TEST_F(DocStore, LoadTable) {
  // The default is an empty array in every row, also where an object is wanted. In the last row
  // the refused text and the default look alike, so only the notice and the .bad file tell them
  // apart.
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: no file
    Shape shape;
    std::string expect;  // the document's dump, or the default's
    std::string why;     // empty: no notice, nothing set aside
  } cases[] = {
      {"missing", std::nullopt, Shape::array, "[]", ""},
      {"an array", "[1, 2]", Shape::array, "[1,2]", ""},
      {"any value", "42", Shape::any, "42", ""},
      {"empty", "", Shape::any, "[]", "parse error"},
      {"bad UTF-8", "[\"\xff\"]", Shape::array, "[]", "not UTF-8 text"},
      {"bad JSON", "[1,", Shape::array, "[]", "parse error"},
      {"trailing text", "[1] x", Shape::array, "[]", "parse error"},
      {"an object for an array", "{}", Shape::array, "[]", "not a JSON array"},
      {"an array for an object", "[]", Shape::object, "[]", "not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(doc());
    // A copy left by the row before would push this one to list.json.bad.2. The log goes as well,
    // so that what is found in it comes from this row.
    fs::remove(tmp.path() / "list.json.bad");
    fs::remove(file());
    if (c.text) put(doc(), *c.text);
    auto loaded = base::docstore::load_json(doc(), c.shape, Json::array(), kLabel);
    EXPECT_EQ(loaded.value.dump(), c.expect);
    // A missing file and a damaged one both answer the default; this flag tells them apart, and
    // only the damaged one brings a notice.
    EXPECT_EQ(loaded.missing, !c.text.has_value());
    if (c.why.empty()) {
      EXPECT_FALSE(loaded.notice);
      EXPECT_EQ(fs::exists(doc()), c.text.has_value());
      EXPECT_FALSE(fs::exists(tmp.path() / "list.json.bad"));
      continue;
    }
    ASSERT_TRUE(loaded.notice);
    // Searching backwards from position 0 matches at the very start only.
    EXPECT_EQ(loaded.notice->rfind("The test list could not be read (", 0), 0u) << *loaded.notice;
    EXPECT_NE(loaded.notice->find(c.why), std::string::npos) << *loaded.notice;
    EXPECT_TRUE(loaded.notice->ends_with("; it was kept as list.json.bad and the list starts afresh."))
        << *loaded.notice;
    EXPECT_FALSE(fs::exists(doc()));
    EXPECT_EQ(slurp(tmp.path() / "list.json.bad"), *c.text) << "kept byte for byte";
    const std::string log = slurp(file());
    EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find(*loaded.notice), std::string::npos) << log;
  }
}

TEST_F(DocStore, EarlierSetAsideFilesAreNeverOverwritten) {
  put(tmp.path() / "list.json.bad", "first");
  put(tmp.path() / "list.json.bad.2", "second");
  // fs::exists follows links and answers false for this one, so a search for a free name that
  // relied on it would pick .bad.3. The copy has to land on .bad.4.
  fs::create_symlink(tmp.path() / "nowhere", tmp.path() / "list.json.bad.3");  // a dangling link is taken too
  put(doc(), "third{");
  auto loaded = base::docstore::load_json(doc(), Shape::any, nullptr, kLabel);
  ASSERT_TRUE(loaded.notice);
  EXPECT_NE(loaded.notice->find("kept as list.json.bad.4"), std::string::npos) << *loaded.notice;
  EXPECT_EQ(slurp(tmp.path() / "list.json.bad"), "first");
  EXPECT_EQ(slurp(tmp.path() / "list.json.bad.2"), "second");
  EXPECT_EQ(slurp(tmp.path() / "list.json.bad.4"), "third{");
}

TEST_F(DocStore, ReaderAndLimitDecideWhatReads) {
  put(doc(), "[1,2,3]");
  // The reader's own error becomes the reason in the notice, and the 7 passed as default is the
  // answer.
  auto refused = base::docstore::load(
      doc(), [](std::string_view) -> Result<int> { return err("entry 2: no text \"id\""); }, 7, kLabel);
  EXPECT_EQ(refused.value, 7);
  ASSERT_TRUE(refused.notice);
  EXPECT_NE(refused.notice->find("(entry 2: no text \"id\")"), std::string::npos);

  // The refused load has moved the document to list.json.bad, so it is written again; this second
  // copy ends up as .bad.2.
  put(doc(), "[1,2,3]");
  // The text has 7 bytes and the limit is 4. The reader would have answered 7, so the 0 shows that
  // the default was used.
  auto big = base::docstore::load(
      doc(), [](std::string_view t) -> Result<int> { return static_cast<int>(t.size()); }, 0, kLabel, 4);
  EXPECT_EQ(big.value, 0);
  ASSERT_TRUE(big.notice);
  EXPECT_NE(big.notice->find("larger than 4 bytes"), std::string::npos) << *big.notice;
  EXPECT_EQ(slurp(tmp.path() / "list.json.bad.2"), "[1,2,3]");
}

TEST_F(DocStore, SaveWritesThroughAPartAndKeepsABackup) {
  const fs::path bak = tmp.path() / "list.bak.json";
  // The first save finds no document to keep. The second finds "[1]", which becomes the backup,
  // and the listing below shows that no sibling stays behind.
  ASSERT_TRUE(base::docstore::save(doc(), "[1]", with({}, bak)).ok());
  EXPECT_FALSE(fs::exists(bak)) << "nothing to back up yet";
  ASSERT_TRUE(base::docstore::save(doc(), "[2]", with({}, bak)).ok());
  EXPECT_EQ(slurp(doc()), "[2]");
  EXPECT_EQ(slurp(bak), "[1]");
  EXPECT_EQ(names_but_logs(tmp.path()), (std::vector<std::string>{"list.bak.json", "list.json"}));

  ASSERT_TRUE(base::docstore::save_json(doc(), Json::array({"é"}), -1).ok());
  EXPECT_EQ(slurp(doc()), "[\"é\"]");
  // A lone 0xff byte cannot be written as JSON text. The save has to fail before it touches the
  // document, which still holds the earlier array.
  EXPECT_FALSE(base::docstore::save_json(doc(), Json("\xff"), -1).ok()) << "text that is not UTF-8";
  EXPECT_EQ(slurp(doc()), "[\"é\"]");
}

TEST_F(DocStore, OwnerOnlyModeIsSetOnAnExistingSibling) {
  // A mode given when a file is opened counts only if that creates it. This sibling exists already
  // and is open to everyone, so the save must set 0600 itself or the document would inherit the
  // wide permissions.
  put(tmp.path() / "list.json.part", "old");
  fs::permissions(tmp.path() / "list.json.part", fs::perms::all);
  ASSERT_TRUE(base::docstore::save(doc(), "{}", with({}, {}, 0600)).ok());
  EXPECT_EQ(fs::status(doc()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DocStore, FailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(base::docstore::save(doc(), "[1]").ok());
  // The sibling cannot be opened for writing: a folder has its name (this works as root too).
  fs::create_directory(tmp.path() / "list.json.part");
  // The document exists and could be backed up, so a missing backup afterwards is due to the
  // failed write alone.
  const fs::path bak = tmp.path() / "list.bak.json";
  EXPECT_FALSE(base::docstore::save(doc(), "[2]", with({}, bak)).ok());
  EXPECT_EQ(slurp(doc()), "[1]");
  EXPECT_FALSE(fs::exists(bak)) << "no backup is taken for a write that failed";
  EXPECT_TRUE(fs::is_directory(tmp.path() / "list.json.part")) << "a folder is never removed";
  fs::remove(tmp.path() / "list.json.part");

  // A full disk: the sibling is written short and removed again.
  if (fs::exists("/dev/full")) {
    const fs::path full = tmp.path() / "full.part";
    // Opening /dev/full works and writing to it fails for lack of space, so this reaches the step
    // after the one the folder blocked.
    fs::create_symlink("/dev/full", full);
    EXPECT_FALSE(base::docstore::save(doc(), "[3]", with(full, {})).ok());
    EXPECT_EQ(slurp(doc()), "[1]");
  }
}

// A document that keeps a backup: when it does not read, only it is set aside, the backup (when
// that reads) is the answer and becomes the document again, and nothing set aside before is
// ever replaced.
TEST_F(DocStore, ADamagedDocumentGivesWayToItsReadableBackup) {
  const fs::path bak = tmp.path() / "list.bak.json";
  // Restoring also writes through a sibling, here under a name the caller chooses. It must be gone
  // after every row.
  const fs::path part = tmp.path() / "list.tmp";
  const base::docstore::Label backup_label{"Its backup", "the list starts afresh"};
  // The two files are judged apart. In "garbled, the backup too" both are set aside and the
  // default {} is the answer; in "missing, with a backup" nothing is set aside, yet the backup is
  // restored.
  struct Case {
    const char* what;
    std::optional<std::string> doc, backup;  // none: no file
    std::string expect;                      // the answer's dump
    bool restored;
    std::optional<std::string> doc_aside, backup_aside;  // what the .bad files hold
  } cases[] = {
      {"a document that reads", R"({"v":2})", R"({"v":1})", R"({"v":2})", false, std::nullopt, std::nullopt},
      {"valid JSON, not an object", "[1,2,3]", R"({"v":1})", R"({"v":1})", true, "[1,2,3]", std::nullopt},
      {"garbled", R"({"v":2,"songs":[)", R"({"v":1})", R"({"v":1})", true, R"({"v":2,"songs":[)", std::nullopt},
      {"missing, with a backup", std::nullopt, R"({"v":1})", R"({"v":1})", true, std::nullopt, std::nullopt},
      {"garbled, no backup", "{", std::nullopt, "{}", false, "{", std::nullopt},
      {"garbled, the backup too", "\xff", "[", "{}", false, "\xff", "["},
      {"missing, the backup garbled", std::nullopt, "nul", "{}", false, std::nullopt, "nul"},
      {"missing, no backup", std::nullopt, std::nullopt, "{}", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(tmp.path()))
      if (e.path().filename() != "logs") fs::remove(e.path());
    // Files set aside earlier keep their names and bytes; the new ones take the next numbers.
    put(tmp.path() / "list.json.bad", "earlier");
    put(tmp.path() / "list.bak.json.bad", "earlier backup");
    if (c.doc) put(doc(), *c.doc);
    if (c.backup) {
      put(bak, *c.backup);
      // Thirty hours back, so that the time reported for a restored backup cannot be mistaken for
      // the time of the load.
      fs::last_write_time(bak, fs::file_time_type::clock::now() - std::chrono::hours(30));
    }
    struct stat st {};
    // Taken before the load, in whole seconds as the load reports it. The 0 for a row without a
    // backup is not compared, as nothing is restored there.
    const std::time_t backup_time = c.backup && ::stat(bak.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
    auto loaded = base::docstore::load_with_backup(
        doc(), bak, part, [](std::string_view t) { return base::docstore::read_json(t, Shape::object); },
        Json::object(), kLabel, backup_label);
    EXPECT_EQ(loaded.value.dump(), c.expect);
    EXPECT_EQ(loaded.restored.has_value(), c.restored);
    if (c.restored) {
      EXPECT_EQ(*loaded.restored, backup_time) << "the backup tells from when it is";
      EXPECT_EQ(slurp(doc()), *c.backup) << "the backup is the document again";
    }
    EXPECT_EQ(loaded.aside.has_value(), c.doc_aside.has_value());
    EXPECT_EQ(loaded.backup_aside.has_value(), c.backup_aside.has_value());
    if (c.doc_aside) {
      EXPECT_EQ(slurp(tmp.path() / "list.json.bad.2"), *c.doc_aside);
      EXPECT_EQ(loaded.aside->kept, tmp.path() / "list.json.bad.2");
    }
    if (c.backup_aside) {
      EXPECT_EQ(slurp(tmp.path() / "list.bak.json.bad.2"), *c.backup_aside);
      EXPECT_FALSE(fs::exists(bak));
    } else if (c.backup) {
      EXPECT_EQ(slurp(bak), *c.backup) << "a backup that reads is never moved nor changed";
    }
    // Checked in both directions, so a row that should set nothing aside also fails if a copy
    // turns up.
    EXPECT_EQ(fs::exists(tmp.path() / "list.json.bad.2"), c.doc_aside.has_value());
    EXPECT_EQ(fs::exists(tmp.path() / "list.bak.json.bad.2"), c.backup_aside.has_value());
    EXPECT_EQ(slurp(tmp.path() / "list.json.bad"), "earlier");
    EXPECT_EQ(slurp(tmp.path() / "list.bak.json.bad"), "earlier backup");
    EXPECT_FALSE(fs::exists(part));
    // The notice goes with a file set aside, not with a restore: a missing document is brought
    // back from its backup without one.
    EXPECT_EQ(loaded.notice.has_value(), c.doc_aside || c.backup_aside);
  }
}

// A document that reads but holds none of its parts (blank text, no list) is what something other
// than a save left in its place: beside a backup that holds something it is damaged, set aside and
// given way to the backup. Its parts present but empty (a document emptied and saved), or a
// backup with nothing in it, leave it as it is.
TEST_F(DocStore, AVacantDocumentGivesWayToABackupThatHoldsSomething) {
  const fs::path bak = tmp.path() / "list.bak.json";
  const fs::path part = tmp.path() / "list.tmp";
  const base::docstore::Label backup_label{"Its backup", "the list starts afresh"};
  // Blank text reads as null, as a list of nothing.
  auto read = [](std::string_view t) -> Result<Json> {
    // read_json would refuse blank text as a parse error. Reading it as null makes it a value,
    // which is then judged by the vacant check below.
    if (base::text::trim(t).empty()) return Json(nullptr);
    return base::docstore::read_json(t, Shape::object);
  };
  base::docstore::Emptied<Json> emptied;
  // Answers why a document counts as vacant, or none if its list is there, even an empty one. With
  // "items":5 the key exists but is no array, so the reason is "no list of items". Null is handled
  // first; after that the reader has let only objects through.
  emptied.vacant = [](const Json& v) -> std::optional<std::string> {
    if (v.is_null()) return "blank";
    if (v.contains("items") && v["items"].is_array()) return std::nullopt;
    return "no list of items";
  };
  // Asked of the backup: {"items":[]} holds nothing and so does not displace even a vacant
  // document.
  emptied.holds = [](const Json& v) { return v.is_object() && v.contains("items") && !v["items"].empty(); };
  const std::string full = R"({"items":[1,2]})";
  struct Case {
    const char* what;
    std::string doc;
    std::optional<std::string> backup;  // none: no file
    const char* why;                    // the notice's reason; none: the document stays as it reads
  } cases[] = {
      {"zero bytes", "", full, "blank"},
      {"blanks", " \n\t", full, "blank"},
      {"an empty object", "{}", full, "no list of items"},
      {"other keys only", R"({"version":1,"items":5})", full, "no list of items"},
      {"emptied and saved", R"({"version":1,"items":[]})", full, nullptr},
      {"a list that holds something", R"({"items":[3]})", full, nullptr},
      {"vacant, the backup emptied", "{}", R"({"items":[]})", nullptr},
      {"vacant, the backup vacant too", "", "{}", nullptr},
      {"vacant, the backup garbled", "{}", R"({"items":[1,)", nullptr},
      {"vacant, no backup", "", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(tmp.path()))
      if (e.path().filename() != "logs") fs::remove(e.path());
    put(tmp.path() / "list.json.bad", "earlier");
    put(doc(), c.doc);
    if (c.backup) put(bak, *c.backup);
    auto loaded =
        base::docstore::load_with_backup(doc(), bak, part, read, Json::object(), kLabel, backup_label, emptied);
    // This includes the row with a garbled backup. There the document does read, so unlike in the
    // test before, the backup stays where it is.
    EXPECT_FALSE(loaded.backup_aside);
    EXPECT_FALSE(fs::exists(tmp.path() / "list.bak.json.bad")) << "a backup that holds nothing is left alone";
    if (c.backup) {
      EXPECT_EQ(slurp(bak), *c.backup) << "the backup is never changed";
    }
    EXPECT_EQ(slurp(tmp.path() / "list.json.bad"), "earlier");
    EXPECT_FALSE(fs::exists(part));
    if (!c.why) {
      // The expected value comes from the same reader, so an empty file that is left alone answers
      // null and not the default object.
      EXPECT_EQ(loaded.value, read(c.doc).value());
      EXPECT_FALSE(loaded.notice);
      EXPECT_FALSE(loaded.aside);
      EXPECT_FALSE(loaded.restored);
      EXPECT_EQ(slurp(doc()), c.doc);
      EXPECT_FALSE(fs::exists(tmp.path() / "list.json.bad.2"));
      continue;
    }
    EXPECT_EQ(loaded.value, Json::parse(full));
    EXPECT_TRUE(loaded.restored);
    ASSERT_TRUE(loaded.aside);
    // The reason is the text that vacant returned, and the notice below carries it in its
    // brackets.
    EXPECT_EQ(loaded.aside->why, c.why);
    EXPECT_EQ(loaded.aside->kept, tmp.path() / "list.json.bad.2");
    EXPECT_EQ(slurp(tmp.path() / "list.json.bad.2"), c.doc) << "kept byte for byte";
    EXPECT_EQ(slurp(doc()), full) << "the backup is the document again";
    ASSERT_TRUE(loaded.notice);
    EXPECT_EQ(*loaded.notice, "The test list could not be read (" + std::string(c.why) +
                                  "); it was kept as list.json.bad.2 and the list starts afresh.");
    EXPECT_NE(slurp(file()).find(*loaded.notice), std::string::npos);
  }
}

// Damage found again and again (one bad document a run) never takes an earlier copy's name.
TEST_F(DocStore, EveryDamagedCopyIsKeptUnderItsOwnName) {
  for (int run = 1; run <= 4; ++run) {
    // Each load moves the document away, so every run writes a new one. Run 1 becomes
    // list.json.bad and run n becomes .bad.n, which lets the loop below match number and text.
    put(doc(), "cut " + std::to_string(run) + " [");
    auto loaded = base::docstore::load_json(doc(), Shape::object, Json::object(), kLabel);
    ASSERT_TRUE(loaded.aside && loaded.aside->kept);
  }
  EXPECT_EQ(slurp(tmp.path() / "list.json.bad"), "cut 1 [");
  for (int n = 2; n <= 4; ++n)
    EXPECT_EQ(slurp(tmp.path() / ("list.json.bad." + std::to_string(n))), "cut " + std::to_string(n) + " [");
}

// The backup of a save holds the version it replaced, with the time that version was written,
// and is itself replaced whole (nothing of the copy is left beside it).
TEST_F(DocStore, TheBackupKeepsTheTimeOfItsVersion) {
  const fs::path bak = tmp.path() / "list.bak.json";
  ASSERT_TRUE(base::docstore::save(doc(), "[1]", with({}, bak)).ok());
  const auto first = fs::file_time_type::clock::now() - std::chrono::hours(2);
  // Set between the two saves: the second one copies this version. Without the two hours, a backup
  // stamped with the current time would look almost the same.
  fs::last_write_time(doc(), first);
  ASSERT_TRUE(base::docstore::save(doc(), "[2]", with({}, bak)).ok());
  EXPECT_EQ(slurp(bak), "[1]");
  EXPECT_EQ(fs::last_write_time(bak), first);
  EXPECT_EQ(names_but_logs(tmp.path()), (std::vector<std::string>{"list.bak.json", "list.json"}));
}

// Unfinished files of the program's own writes go; a folder or a link of such a name, and every
// other file, stay.
TEST_F(DocStore, LeftoversAreRemovedAndNothingElse) {
  const fs::path d = tmp.path() / "media";
  fs::create_directories(d / "folder.part");
  // 1 << 16 is 65536, the size the log line below has to name.
  put(d / "0123.part", std::string(1 << 16, 'x'));
  put(d / "index.json.part", "[");
  put(d / "0123.mp3", "kept");
  put(d / "outside", "kept");
  // The target is a file that must survive. The link matches by name only and has to be passed
  // over, not followed.
  fs::create_symlink(d / "outside", d / "link.part");
  put(d / ".part", "no name before the ending");
  auto removed = base::fileio::remove_unfinished(d, base::fileio::part_name);
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"0123.part", "index.json.part"}));
  // The dot sorts before the digits, so ".part" comes first.
  EXPECT_EQ(names_but_logs(d), (std::vector<std::string>{".part", "0123.mp3", "folder.part", "link.part", "outside"}));
  EXPECT_EQ(slurp(d / "outside"), "kept");
  EXPECT_NE(slurp(file()).find("INFO  removed an unfinished file " + (d / "0123.part").string() + " (65536 bytes)"),
            std::string::npos)
      << slurp(file());
  // A folder that does not exist is no error; there is simply nothing to remove.
  EXPECT_TRUE(base::fileio::remove_unfinished(tmp.path() / "none", base::fileio::part_name).empty());
}

}  // namespace
