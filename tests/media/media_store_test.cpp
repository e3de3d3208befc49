/*
 * Exercises the media library from both ends: the JSON text of its index, and the commands that
 * list, import, rename and delete entries. The index tests pass text straight to write_index and
 * read_index. The others use a fixture that sends commands by name to a fake app, then compare the
 * reply with what is left on disk. Scenes are set by writing index.json and media files directly
 * or through media::save, so an entry and its file can be made to disagree. Much of the checking
 * is about failure: a bad index, a cut copy or a blocked save must not cost data that was there
 * before.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "media/commands.hpp"
#include "media/store.hpp"
#include "support/file_size_limit.hpp"
#include "support/log_fixture.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using testing_support::call;
using testing_support::put;
using testing_support::slurp;

namespace {

// Gives each test a fake app and a command table of its own. The order of the members matters: ctx
// is built from app, so app has to be declared first.
struct Store : testing_support::LogFixture {
  testing_support::FakeApp app;
  Context ctx{app};
  app::commands::Table table = testing_support::table_of(media::register_commands);
  fs::path media() const { return app.data / "media"; }
  fs::path index() const { return media() / "index.json"; }
  // Writes a source file to import and returns its path. The default contents serve the tests that
  // look only at names, kinds or counts.
  fs::path src(const std::string& name, const std::string& data = "bytes") {
    fs::path p = tmp.path() / "src" / name;
    put(p, data);
    return p;
  }
  // The default argument is an empty object and not null, so a command without arguments still
  // gets an object to read from.
  Result<Json> run(std::string_view name, const Json& args = Json::object()) { return call(ctx, table, name, args); }
  Result<Json> import(const std::vector<std::string>& paths, const std::string& folder) {
    return run("import_media", {{"paths", paths}, {"folder", folder}});
  }
};

// Builds an entry with the required fields set and the optional ones left at their defaults. The
// kind is "video" even for an .mp3 name, so a test that cares about the kind sets it itself.
media::MediaItem item(std::string id, std::string folder, std::string file) {
  media::MediaItem m;
  m.id = std::move(id);
  m.folder = std::move(folder);
  m.kind = "video";
  m.title = "T";
  m.file = std::move(file);
  return m;
}

}  // namespace

// Pins the index text byte for byte: key order, two-space indent, null for unset optional fields,
// and no newline at the end. In the title, "é" and "/" stay as they are while the quote and the
// control character are escaped.
TEST(MediaIndex, IsWrittenExactly) {
  media::MediaItem a = item("18f0c3a2b4d5e6f7", "song-audio", "18f0c3a2b4d5e6f7.mp3");
  a.kind = "audio";
  a.title = "Amazing \"Grace\" é/\u0001";
  a.added = 1700000000;
  a.path = "/somewhere/else";  // never written
  media::MediaItem b = item("2", "general-video", "2.mp4");
  b.duration_s = 12.5;
  b.youtube_id = "dQw4w9WgXcQ";
  b.channel = "Ch";
  b.source_url = "https://x/y";
  // The largest 64-bit unsigned value. A detour through double would round it up to
  // 18446744073709551616, so this catches any loss of digits in writing or reading.
  b.added = 18446744073709551615ull;
  const std::string golden = R"([
  {
    "id": "18f0c3a2b4d5e6f7",
    "folder": "song-audio",
    "kind": "audio",
    "title": "Amazing \"Grace\" é/\u0001",
    "file": "18f0c3a2b4d5e6f7.mp3",
    "duration_s": null,
    "youtube_id": null,
    "channel": null,
    "source_url": null,
    "added": 1700000000,
    "path": ""
  },
  {
    "id": "2",
    "folder": "general-video",
    "kind": "video",
    "title": "T",
    "file": "2.mp4",
    "duration_s": 12.5,
    "youtube_id": "dQw4w9WgXcQ",
    "channel": "Ch",
    "source_url": "https://x/y",
    "added": 18446744073709551615,
    "path": ""
  }
])";
  EXPECT_EQ(media::write_index({a, b}), golden);
  EXPECT_EQ(media::write_index({}), "[]");
  auto back = media::read_index(golden);
  ASSERT_TRUE(back.ok()) << back.error();
  // The path is written as an empty string, so it is the one field of a that cannot survive the
  // round trip and is cleared before comparing.
  a.path.clear();
  EXPECT_EQ(*back, (std::vector<media::MediaItem>{a, b}));
}

// Known keys are checked for type, range and repetition, while unknown keys are passed over
// whatever they hold, even when repeated or nested. One bad entry fails the whole text. The
// largest accepted "added" is 18446744073709551615, so the case one above it must be refused
// rather than wrapped or rounded.
TEST(MediaIndex, StrictReading) {
  // The five required fields without their braces, so that a case can append more keys or leave
  // the object or array unclosed.
  const std::string base = R"("id":"1","folder":"song-audio","kind":"audio","title":"t","file":"1.mp3")";
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"[{" + base + "}]", true},
      {"  [{" + base +
           R"(,"path":"/x","extra":{"id":1},"added":0}] )"
           "\n",
       true},
      {"[{" + base + R"(,"added":1.5}])", false},
      {"[{" + base + R"(,"added":-1}])", false},
      {"[{" + base + R"(,"added":18446744073709551616}])", false},
      {"[{" + base + R"(,"added":"5"}])", false},
      {"[{" + base + R"(,"duration_s":"5"}])", false},
      {"[{" + base + R"(,"channel":5}])", false},
      {"[{" + base + R"(,"id":"2"}])", false},                                      // a known key twice
      {"[{" + base + R"(,"other":1,"other":2}])", true},                            // an unknown key twice
      {R"([{"id":"1","folder":"song-audio","title":"t","file":"1.mp3"}])", false},  // no kind
      {R"([{"id":1,"folder":"song-audio","kind":"audio","title":"t","file":"1.mp3"}])", false},
      {"[{" + base + "}] x", false},  // trailing garbage
      {"[{" + base + "}", false},     // truncated
      {"{" + base + "}", false},
      {"[{" + base + "}]\xff", false},
      {"[1]", false},
      {"[[]]", false},
      {"[{" + base + R"(,"channel":["t"]}])", false},
      {"[{" + base + R"(,"x":[{"id":1,"id":2}]}])", true},
      {"[]", true},
      {"5", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = media::read_index(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text << (r.ok() ? "" : " -> " + r.error());
  }
}

// Listing creates the media folder but no index: an index file appears only once there is
// something to record.
TEST_F(Store, FreshLibraryIsEmptyAndWritesNothing) {
  auto r = run("list_media");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json::array());
  EXPECT_TRUE(fs::is_directory(media()));
  EXPECT_FALSE(fs::exists(index()));
  app.no_data_dir = true;
  EXPECT_EQ(run("list_media").error(), "unknown path");
}

TEST_F(Store, UnreadableIndexIsKeptAsideNotWiped) {
  // An entry without "kind" (a hand edit, a newer version, a torn copy) must not cost the others.
  const std::string bad =
      R"([{"id":"1","folder":"song-audio","kind":"audio","title":"a","file":"1.mp3"},{"id":"2","folder":"song-audio","title":"b","file":"2.mp3"}])";
  put(index(), bad);
  auto r = run("list_media");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("index.json.bad"), std::string::npos) << r.error();
  // Entries are counted from 1 in the message, so "entry 2" is the second object, the one without
  // a kind.
  EXPECT_NE(r.error().find("entry 2"), std::string::npos) << r.error();
  EXPECT_EQ(slurp(media() / "index.json.bad"), bad);
  EXPECT_FALSE(fs::exists(index()));
  EXPECT_NE(slurp(file()).find("ERROR The media library index could not be read"), std::string::npos);

  // The library goes on from empty; the kept copy is never touched again.
  EXPECT_EQ(*run("list_media"), Json::array());
  auto imported = import({src("x.mp3").string()}, "song-audio");
  ASSERT_TRUE(imported.ok()) << imported.error();
  EXPECT_EQ(imported->size(), 1u);
  EXPECT_EQ(slurp(media() / "index.json.bad"), bad);

  // A second bad index goes beside the first.
  put(index(), "[");
  // The import finds the bad index, moves it aside and still adds the file to a new index. Its
  // error is therefore a notice, not a sign that nothing was imported. The entry for x is gone
  // from the list because "[" replaced the index that held it.
  auto imported2 = import({src("y.mp3").string()}, "song-audio");
  ASSERT_FALSE(imported2.ok());
  EXPECT_NE(imported2.error().find("index.json.bad.2"), std::string::npos) << imported2.error();
  EXPECT_EQ(slurp(media() / "index.json.bad"), bad);
  EXPECT_EQ(slurp(media() / "index.json.bad.2"), "[");
  auto after = run("list_media");
  ASSERT_TRUE(after.ok());
  ASSERT_EQ(after->size(), 1u) << "the file imported with the notice is in the new index";
  EXPECT_EQ((*after)[0]["title"], "y");
}

// The bad index is put back on each round, so the first command leaves index.json.bad and the
// second has to pick index.json.bad.2. The text begins with a complete array, which shows that
// what follows it counts too.
TEST_F(Store, RenameAndDeleteRefuseToWorkOnAnUnreadableIndex) {
  for (const char* name : {"rename_media", "delete_media"}) {
    put(index(), "[] trailing");
    auto r = run(name, {{"id", "1"}, {"title", "x"}});
    EXPECT_FALSE(r.ok()) << name;
    EXPECT_FALSE(fs::exists(index())) << name << ": nothing written over the kept copy";
  }
  EXPECT_EQ(slurp(media() / "index.json.bad"), "[] trailing");
  EXPECT_EQ(slurp(media() / "index.json.bad.2"), "[] trailing");
}

// Seven paths go in and two come out. The extension is matched without regard to case and stored
// in lower case. The text file, the name without an extension, the folder and the missing file are
// skipped without an error. So is ".mp3", since std::filesystem takes a leading dot as part of the
// name and reports no extension.
TEST_F(Store, ImportsByExtensionIntoTheNamedFolder) {
  fs::create_directories(tmp.path() / "src" / "folder.mp4");
  auto r = import({src("Amazing Grace.MP3", "song").string(), src("clip.mp3").string(), src("notes.txt").string(),
                   src("noext").string(), src(".mp3").string(), (tmp.path() / "src" / "folder.mp4").string(),
                   (tmp.path() / "missing.mp4").string()},
                  "song-audio");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  const Json& a = (*r)[0];
  EXPECT_EQ(a["kind"], "audio");
  EXPECT_EQ(a["title"], "Amazing Grace");
  EXPECT_EQ(a["folder"], "song-audio");
  const std::string id = a["id"];
  EXPECT_EQ(a["file"], id + ".mp3");
  EXPECT_EQ(a["path"], (media() / "song-audio" / (id + ".mp3")).string());
  EXPECT_EQ(slurp(media() / "song-audio" / (id + ".mp3")), "song");
  EXPECT_NEAR(a["added"].get<double>(), static_cast<double>(std::time(nullptr)), 2);
  // The id doubles as the file name on disk, so it is held to lower-case hex digits.
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a["id"], (*r)[1]["id"]);
  EXPECT_FALSE(fs::exists(media() / "song-audio" / (id + ".part")));

  auto into_video = import({src("hymn.flac").string()}, "general-video");
  ASSERT_TRUE(into_video.ok());
  EXPECT_EQ(into_video->back()["kind"], "audio") << "the file decides the kind, not the folder";
  EXPECT_EQ(into_video->back()["folder"], "general-video");

  // The folder name is checked before anything is created, so a refused import leaves no directory
  // behind.
  EXPECT_EQ(import({src("a.mp3").string()}, "videos").error(), "unknown folder");
  EXPECT_FALSE(fs::exists(media() / "videos"));
}

TEST_F(Store, ImportCopiesWholeFilesAndACutCopyLeavesNothing) {
  std::string big(3u << 20, '\0');  // past any single copy step
  // Spreads varied bytes over the 3 MiB, so a block that is lost, repeated or out of place shows
  // up, which a file of zeros would hide.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  const fs::path folder = media() / "general-video";

  auto r = import({src("whole.mp4", big).string()}, "general-video");
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string id = (*r)[0]["id"];
  // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print megabytes of bytes on
  // failure.
  EXPECT_TRUE(slurp(folder / (id + ".mp4")) == big) << "the copy differs from its source";
  const std::string index_before = slurp(index());

  // Written before the limit is set, since the source is itself far larger than the 64 KiB allowed
  // during the import.
  const fs::path cut = src("cut.mp4", big);
  // The lambda keeps the limit's lifetime to this one import, so the checks below run after it has
  // ended.
  Result<Json> failed = [&] {
    testing_support::FileSizeLimit cap(64u << 10);
    return import({cut.string()}, "general-video");
  }();
  EXPECT_FALSE(failed.ok());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{id + ".mp4"}) << "neither a \".part\" nor a cut file stays";
  EXPECT_EQ(slurp(index()), index_before);
}

TEST_F(Store, ImportOfNothingUsableWritesNoIndex) {
  auto r = import({src("a.txt").string(), (tmp.path() / "nope.mp3").string()}, "song-video");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Json::array());
  EXPECT_FALSE(fs::exists(index()));
}

TEST_F(Store, RepliesCarryTheRealPathAndHideMissingOrUnsoundFiles) {
  fs::create_directories(media() / "song-audio");
  put(media() / "song-audio" / "1.mp3", "x");
  put(media() / "song-audio" / "4.mp3", "x");
  put(app.data / "outside.mp3", "x");
  // This path must not come back in a reply, which builds its own from the media folder, the
  // entry's folder and its file name.
  auto a = item("1", "song-audio", "1.mp3");
  a.path = "/etc/passwd";
  // Only entry 1 may be listed. Entry 2 has no file. Entry 3 climbs to outside.mp3, which does
  // exist, so only the check of the name can hide it. Entry 4 names an unknown folder although
  // 4.mp3 lies in song-audio.
  ASSERT_TRUE(media::save(media(), {a, item("2", "song-audio", "gone.mp3"),
                                    item("3", "song-audio", "../../outside.mp3"), item("4", "elsewhere", "4.mp3")})
                  .ok());
  auto r = run("list_media");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0]["path"], (media() / "song-audio" / "1.mp3").string());
  EXPECT_EQ(media::load(media()).items.size(), 4u) << "hidden entries stay in the index";
}

TEST_F(Store, RenameTrimsAndCutsOnCharacterBoundaries) {
  fs::create_directories(media() / "song-audio");
  put(media() / "song-audio" / "1.mp3", "x");
  ASSERT_TRUE(media::save(media(), {item("1", "song-audio", "1.mp3"), item("1", "song-audio", "1.mp3")}).ok());
  std::string long_title;
  for (int i = 0; i < 250; ++i) long_title += "é";
  // Trimming has to come before cutting. The wide space and the plain one would otherwise use up
  // two of the 200 characters and leave 198 letters. The limit counts characters: 200 times "é" is
  // 400 bytes in UTF-8.
  auto r = run("rename_media", {{"id", "1"}, {"title", "\u3000 " + long_title + "\n"}});
  ASSERT_TRUE(r.ok()) << r.error();
  std::string want;
  for (int i = 0; i < 200; ++i) want += "é";
  EXPECT_EQ((*r)[0]["title"], want);
  EXPECT_EQ((*r)[1]["title"], "T") << "only the first entry with the id";

  const std::string before = slurp(index());
  // An unknown id is no error: the reply is the full list and the index keeps its exact bytes.
  EXPECT_EQ(run("rename_media", {{"id", "nobody"}, {"title", "x"}})->size(), 2u);
  EXPECT_EQ(slurp(index()), before);
}

TEST_F(Store, DeleteRemovesOnlySoundFileNames) {
  const fs::path audio = media() / "song-audio";
  put(audio / "ok.mp3", "x");
  put(media() / "x", "outside");
  put(audio / ".x", "hidden");
  put(audio / "a\\b", "backslash");
  put(audio / "second.mp3", "x");
  // Entries 2 to 4 name files that exist, so a delete that trusted the name would remove them:
  // "../x" leads to the x in the media folder itself. Entry 5 has a sound file name but an unsound
  // folder.
  ASSERT_TRUE(media::save(media(), {item("1", "song-audio", "ok.mp3"), item("1", "song-audio", "second.mp3"),
                                    item("2", "song-audio", "../x"), item("3", "song-audio", ".x"),
                                    item("4", "song-audio", "a\\b"), item("5", "../song-audio", "ok.mp3")})
                  .ok());
  auto r = run("delete_media", {{"id", "1"}});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(fs::exists(audio / "ok.mp3"));
  EXPECT_TRUE(fs::exists(audio / "second.mp3")) << "only the first entry's file";
  // Deleting such an entry succeeds and drops it from the index; only its file is left alone.
  for (const char* id : {"2", "3", "4", "5"}) ASSERT_TRUE(run("delete_media", {{"id", id}}).ok()) << id;
  EXPECT_EQ(slurp(media() / "x"), "outside");
  EXPECT_EQ(slurp(audio / ".x"), "hidden");
  EXPECT_EQ(slurp(audio / "a\\b"), "backslash");
  EXPECT_TRUE(media::load(media()).items.empty());
}

// An add has to read the index, append and save as one step. If two threads started from the same
// list, the later save would drop the other's entry and the total would fall short of 8 * 12 = 96.
// The ids differ by thread and round, so the set also shows that none was stored twice.
TEST_F(Store, ConcurrentAddsLoseNothing) {
  ASSERT_TRUE(fs::create_directories(media()));
  constexpr int kThreads = 8, kEach = 12;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        ASSERT_TRUE(media::add(media(), item(std::to_string(t) + "-" + std::to_string(i), "song-audio", "f")).ok());
    });
  for (auto& th : threads) th.join();
  auto items = media::load(media()).items;
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kThreads * kEach));
  std::set<std::string> ids;
  for (const auto& m : items) ids.insert(m.id);
  EXPECT_EQ(ids.size(), items.size());
}

// The new index is first written to index.json.part. A directory of that name makes the write fail
// before index.json is touched.
TEST_F(Store, FailedSaveKeepsThePreviousIndex) {
  fs::create_directories(media());
  ASSERT_TRUE(media::save(media(), {item("1", "song-audio", "1.mp3")}).ok());
  const std::string before = slurp(index());
  fs::create_directories(media() / "index.json.part");  // blocks the sibling whoever runs the test
  EXPECT_FALSE(media::add(media(), item("2", "song-audio", "2.mp3")).ok());
  EXPECT_EQ(slurp(index()), before);
}
