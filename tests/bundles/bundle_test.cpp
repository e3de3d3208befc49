/*
 * Checks service export and import by making real files on disk and comparing them byte for byte
 * or by listing what is left in a folder. Archives come from, and are read back by, a separate
 * Python tool, so a mistake made the same way in writing and reading would still show. Tests
 * either call the bundle functions directly, which lets them pass smaller limits, or send commands
 * by name, with a dispatcher where threads matter. The fixture gives a test its own fake app and
 * temporary folder, and the app's data folder is where an import lands. The archive helpers reuse
 * the same file names in that folder, so a second archive replaces the first unless it is given
 * another name.
 */
#include "bundles/bundle.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>

#include "app/services.hpp"
#include "base/fileio.hpp"
#include "support/log_fixture.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using testing_support::call;
using testing_support::put;
using testing_support::slurp;

namespace {

// Runs the Python zip tool (an independent maker and reader of zip files).
void ziptool(const std::vector<std::string>& args) {
  // The interpreter is looked up as python3 and the script path comes from a macro set by the
  // build, so both must be there for the archive tests to run.
  std::vector<std::string> argv{"python3", ORVANE_ZIPTOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = app::system_processes()->start(argv);
  // A failing ASSERT returns from this function alone. The test is marked as failed, but the
  // helper that called it goes on and still returns its path.
  ASSERT_TRUE(child) << child.error();
  // An empty status counts as a failure just as an unsuccessful exit does, so a tool that hangs
  // ends the wait after two minutes.
  auto status = (*child)->wait_for(std::chrono::seconds(120));
  ASSERT_TRUE(status && status->success()) << "ziptool " << args.front() << " failed";
}

struct Bundles : testing_support::LogFixture {
  // Members are built in the order they are declared, so app must stay above ctx, which is made
  // from it.
  testing_support::FakeApp app;
  Context ctx{app};
  app::commands::Table table = testing_support::table_of(bundles::register_commands);

  // Just builds the path and does not create the folder, so a test can check that a refused import
  // left it absent.
  fs::path backgrounds() const { return app.data / "backgrounds"; }
  // Goes through the registered command with JSON arguments, so the reading of the arguments is
  // tested along with the work. Custom limits are not among the arguments the tests send; those
  // tests call bundles::import_service instead.
  Result<Json> run(std::string_view name, const Json& args) { return call(ctx, table, name, args); }

  // A zip made by Python's zipfile from (name, text) entries; "service.json" is deflated.
  fs::path zip(const std::vector<std::pair<std::string, std::string>>& entries, const std::string& name = "in.zip") {
    Json spec = {{"out", (tmp.path() / name).string()}, {"entries", Json::array()}};
    // Deflating the service and storing the media gives the same mix of methods that an export
    // writes.
    for (const auto& [n, text] : entries)
      spec["entries"].push_back({{"name", n}, {"text", text}, {"deflate", n == "service.json"}});
    // The spec stays in the temporary folder beside the archive, so a test that lists that folder
    // has to allow for spec.json.
    put(tmp.path() / "spec.json", spec.dump());
    ziptool({"make", (tmp.path() / "spec.json").string()});
    return tmp.path() / name;
  }
  // The same from full entry specs (see ziptool.py: "hex", "corrupt", ...).
  fs::path zip_spec(const Json& entries, const std::string& name = "in.zip") {
    // Unlike zip(), nothing is deflated unless the entry itself asks for it.
    const Json spec = {{"out", (tmp.path() / name).string()}, {"entries", entries}};
    put(tmp.path() / "spec.json", spec.dump());
    ziptool({"make", (tmp.path() / "spec.json").string()});
    return tmp.path() / name;
  }
  // The tool leaves its findings in read.json: whether the archive is sound, its comment, and the
  // name, method, date, attributes and data of the entries.
  Json read_back(const fs::path& zip) {
    ziptool({"read", zip.string(), (tmp.path() / "read.json").string()});
    return Json::parse(slurp(tmp.path() / "read.json"));
  }
  // Every file under the temporary tree, relative to it (what an import may have written).
  std::vector<std::string> files_under(const fs::path& root) const {
    std::vector<std::string> out;
    // This form of the iterator throws if root does not exist, so a caller that expects no folder
    // must check first. Folders are left out, so an empty one does not show here; listing() is the
    // one that shows it.
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).string());
    // Directory order is unspecified, so the names are sorted before a test compares them with a
    // fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Every file and folder under `root` with each file's size: what an import may have changed.
  static std::vector<std::string> listing(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code a missing root gives an empty list instead of an exception, and an error
    // on the way ends the walk.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      // A folder becomes "backgrounds/" and a file of one byte "backgrounds/a.jpg 1". Two listings
      // are equal when names and sizes are; contents are not compared.
      std::string line = fs::relative(it->path(), root).string();
      line += it->is_directory() ? "/" : " " + std::to_string(it->file_size());
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The steady clock does not jump when the system time is set, so the difference cannot come out
// negative.
double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Python hands bytes back as Latin-1 text, which arrives here as UTF-8.
std::string latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); i++) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Characters from U+0080 to U+00FF take two bytes in UTF-8, and the low two bits of the
      // first are the top two of the original. For byte 0xff the text holds c3 bf: 3 shifted by 6
      // is 0xc0, and 0x3f added gives 0xff. The index moves on here to use up the second byte, so
      // the input must be well formed and hold no higher character.
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3f));
    }
  }
  return out;
}

// On Linux the figure is in KiB and is the highest the process has reached so far. It does not
// fall when memory is freed, so a difference of two readings is the growth of the peak, not
// current use.
long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

TEST(SafeMedia, AcceptsOneBackgroundFileName) {
  // The pair sits on both sides of the length limit: 120 characters pass and 121 do not. The
  // folder in front is not counted.
  const std::string n120(120, 'a'), n121(121, 'a');
  // The name after the folder may not be empty, start with a dot, or hold a slash, backslash,
  // space or non-ASCII letter. The folder is compared with its case and must start the string.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"backgrounds/user-1.jpg", true}, {"backgrounds/Stock_01-a.mp4", true},
      {"backgrounds/" + n120, true},    {"backgrounds/" + n121, false},
      {"backgrounds/", false},          {"backgrounds/.hidden", false},
      {"backgrounds/../x.jpg", false},  {"backgrounds/a/b.jpg", false},
      {"backgrounds/a\\b.jpg", false},  {"backgrounds/é.jpg", false},
      {"backgrounds/a b.jpg", false},   {"/backgrounds/a.jpg", false},
      {"song-audio/a.mp3", false},      {"Backgrounds/a.jpg", false},
      {"backgrounds", false},
  };
  for (const auto& [rel, ok] : cases) {
    auto ref = bundles::safe_media(rel);
    EXPECT_EQ(ref.has_value(), ok) << rel;
    if (ref) {
      // The reference keeps the bare file name, so adding the folder again must give back what
      // went in.
      EXPECT_EQ("backgrounds/" + ref->file, rel);
    }
  }
}

// Names that stored state may hold: backgrounds as above, and the media library's files in its
// folders; never a folder step, a hidden file, an unknown folder or the library's index.
TEST(StoredMedia, AcceptsBackgroundsAndLibraryFilesOnly) {
  const std::string n120(120, 'a'), n121(121, 'a');
  // The second string is the path expected back, and an empty one means the name is refused. An
  // accepted path comes back relative and unchanged; joining it to the data folder is left to the
  // caller.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"backgrounds/user-1.jpg", "backgrounds/user-1.jpg"},
      {"media/song-video/18c2a.mp4", "media/song-video/18c2a.mp4"},
      {"media/general-video/" + n120, "media/general-video/" + n120},
      {"media/instrumental-audio/a_b-c.mp3", "media/instrumental-audio/a_b-c.mp3"},
      {"media/general-video/" + n121, ""},
      {"media/song-video/", ""},
      {"media/song-video", ""},
      {"media/index.json", ""},
      {"media/song-video/.hidden", ""},
      {"media/song-video/../x.mp4", ""},
      {"media/../backgrounds/a.jpg", ""},
      {"media/song-video/a/b.mp4", ""},
      {"media/song-video/a b.mp4", ""},
      {"media/song-video/é.mp4", ""},
      {"media/videos/a.mp4", ""},
      {"media/Song-Video/a.mp4", ""},
      {"media//a.mp4", ""},
      {"/media/song-video/a.mp4", ""},
      {"tools/yt-dlp", ""},
      {"backgrounds/../x.jpg", ""},
      {"", ""},
  };
  for (const auto& [rel, under] : cases) {
    auto p = bundles::stored_media(rel);
    // Turning a refusal into an empty string lets one comparison serve both outcomes and print the
    // name that failed.
    EXPECT_EQ(p ? p->string() : "", under) << rel;
  }
}

TEST_F(Bundles, MediaPathAnswersTheFileOnThisComputer) {
  put(backgrounds() / "a.jpg", "x");
  auto r = run("media_path", {{"rel", "backgrounds/a.jpg"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (backgrounds() / "a.jpg").string());
  // The two errors tell a well-formed name whose file is absent from a name that is refused by its
  // form. "media/a.jpg" is of the second kind because it names no library folder.
  EXPECT_EQ(run("media_path", {{"rel", "backgrounds/b.jpg"}}).error(), "backgrounds/b.jpg is not on this computer");
  EXPECT_EQ(run("media_path", {{"rel", "media/a.jpg"}}).error(), "not a media path");
  put(app.data / "media" / "song-video" / "c.mp4", "x");
  auto m = run("media_path", {{"rel", "media/song-video/c.mp4"}});
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, (app.data / "media" / "song-video" / "c.mp4").string());
  EXPECT_EQ(run("media_path", {{"rel", "media/song-video/d.mp4"}}).error(),
            "media/song-video/d.mp4 is not on this computer");
  // The picture is still on disk, but without a data folder there is nothing to resolve the name
  // against, so the command has to fail.
  app.no_data_dir = true;
  EXPECT_FALSE(run("media_path", {{"rel", "backgrounds/a.jpg"}}));
}

TEST_F(Bundles, PlainExportWritesTheManifestOnly) {
  put(backgrounds() / "a.jpg", "picture");
  const fs::path out = tmp.path() / "s.orvaneservice";
  // The odd spacing and the line break would be lost if the manifest were parsed and written out
  // again, so equality below shows that the text is passed on as it came.
  const std::string manifest = "{ \"b\": 1,\n \"a\": [] }";
  ASSERT_TRUE(
      run("export_service",
          {{"path", out.string()}, {"manifest", manifest}, {"media", {"backgrounds/a.jpg"}}, {"bundle", false}}));
  EXPECT_EQ(slurp(out), manifest);

  // Both forms must check the JSON before they create anything, so neither the destination nor a
  // part file may exist afterwards.
  for (bool as_bundle : {false, true}) {
    const fs::path bad = tmp.path() / (as_bundle ? "bad.orvanebundle" : "bad.orvaneservice");
    auto r = run("export_service",
                 {{"path", bad.string()}, {"manifest", "{oops"}, {"media", Json::array()}, {"bundle", as_bundle}});
    ASSERT_FALSE(r);
    // The parser's own message follows the prefix, so just the prefix is compared.
    EXPECT_TRUE(r.error().starts_with("not JSON: ")) << r.error();
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_FALSE(fs::exists(bad.string() + ".part"));
  }
}

TEST_F(Bundles, BundleLayoutAsAnotherZipReaderSeesIt) {
  // The length is given because a string built from a plain literal would stop at the zero byte,
  // and the test needs binary data that contains one.
  put(backgrounds() / "user-1.jpg", std::string("\xff\xd8jpeg\0bytes", 11));
  put(backgrounds() / "stock.mp4", "video");
  const fs::path out = tmp.path() / "s.orvanebundle";
  // An export to an existing file replaces it.
  put(out, "previous");
  const std::string manifest = R"({"version":1,"look":{"bg":"backgrounds/user-1.jpg"}})";
  // A file that is not there and names that are refused are dropped without failing the export.
  // The rest keep the order of the list, so stock.mp4 comes after user-1.jpg.
  auto r = run("export_service", {{"path", out.string()},
                                  {"manifest", manifest},
                                  {"media",
                                   {"backgrounds/user-1.jpg", "backgrounds/missing.jpg", "backgrounds/../etc",
                                    "song-audio/x.mp3", "backgrounds/stock.mp4", "backgrounds/user-1.jpg"}},
                                  {"bundle", true}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(fs::exists(out.string() + ".part"));

  const Json z = read_back(out);
  EXPECT_TRUE(z["ok"].get<bool>());
  EXPECT_EQ(z["comment"], "");
  ASSERT_EQ(z["entries"].size(), 3u);  // the reference given twice is written once
  // The number is the zip method: 8 is deflate, used for the service text, and 0 is stored, used
  // for the media.
  const std::vector<std::tuple<std::string, int, std::string>> expected = {
      {"service.json", 8, manifest},
      {"media/backgrounds/user-1.jpg", 0, std::string("\xff\xd8jpeg\0bytes", 11)},
      {"media/backgrounds/stock.mp4", 0, "video"},
  };
  for (std::size_t i = 0; i < expected.size(); i++) {
    const Json& e = z["entries"][i];
    const auto& [name, method, data] = expected[i];
    EXPECT_EQ(e["name"], name);
    EXPECT_EQ(e["method"], method) << name;
    // The first day of 1980 is the earliest date a zip entry can hold. A fixed date keeps the time
    // of the export out of the archive.
    EXPECT_EQ(e["date"], Json({1980, 1, 1, 0, 0, 0})) << name;
    // Octal for a regular file that its owner may write and others may read, so tools that restore
    // Unix modes give a usable file.
    EXPECT_EQ(e["attr"], 0100644) << name;
    EXPECT_EQ(e["system"], 3) << name;  // Unix
    EXPECT_EQ(latin1(e["data"].get<std::string>()), data) << name;
  }
}

TEST_F(Bundles, ExportThenImportElsewhereGivesTheSameServiceAndBackgrounds) {
  std::string video(300000, '\0');
  // Since 7 is odd, i * 7 cut to a byte runs through all 256 values before it repeats, so zeros,
  // line ends and high bytes are all in the data.
  for (std::size_t i = 0; i < video.size(); i++) video[i] = static_cast<char>(i * 7);
  put(backgrounds() / "user-2.mp4", video);
  put(backgrounds() / "s1.jpg", "still");
  const fs::path out = tmp.path() / "s.orvanebundle";
  const std::string manifest = "{\n  \"look\": {\"video\": \"backgrounds/user-2.mp4\"}, \"é\": \"ü\"\n}";
  ASSERT_TRUE(bundles::export_service(app, out, manifest, {"backgrounds/user-2.mp4", "backgrounds/s1.jpg"}, true));

  // A second app has its own data folder and stands for another computer, which has none of the
  // backgrounds yet.
  testing_support::FakeApp other;
  auto r = bundles::import_service(other, out);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, manifest);
  EXPECT_EQ(slurp(other.data / "backgrounds" / "user-2.mp4"), video);
  EXPECT_EQ(slurp(other.data / "backgrounds" / "s1.jpg"), "still");
  // The full list also proves that the temporary folder used for unpacking is gone after a
  // successful import.
  EXPECT_EQ(files_under(other.data), (std::vector<std::string>{"backgrounds/s1.jpg", "backgrounds/user-2.mp4"}));
}

TEST_F(Bundles, ImportWritesOnlyAcceptedBackgroundNames) {
  // The extension adds four characters, so 116 and 117 letters give file names of 120 and 121, one
  // at the limit and one past it.
  const std::string n120(116, 'b'), n121(117, 'b');
  // The service comes last here, so an import cannot count on having met it before the media.
  // Refused names are skipped and do not fail the import.
  const fs::path in = zip({
      {"media/backgrounds/../x.jpg", "slip"},
      {"media/../../x.jpg", "slip"},
      {"media/backgrounds/.x", "hidden"},
      {"/media/backgrounds/abs.jpg", "absolute"},
      {"media//tmp/abs.jpg", "absolute"},
      {"media/backgrounds\\..\\x.jpg", "backslash"},
      {"media/backgrounds/" + n121 + ".jpg", "121"},
      {"media/song-audio/x.mp3", "other folder"},
      {"media/backgrounds/sub/x.jpg", "deeper"},
      {"other/backgrounds/x.jpg", "outside media"},
      {"media/backgrounds/ok.jpg", "ok"},
      {"media/backgrounds/" + n120 + ".jpg", "120"},
      {"service.json", "{\"s\":1}"},
  });
  auto r = run("import_service", {{"path", in.string()}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "{\"s\":1}");
  EXPECT_EQ(files_under(backgrounds()), (std::vector<std::string>{n120 + ".jpg", "ok.jpg"}));
  EXPECT_EQ(slurp(backgrounds() / "ok.jpg"), "ok");
  // Nothing was written anywhere else in the data folder or beside the archive.
  for (const auto& f : files_under(tmp.path()))
    EXPECT_TRUE(f.starts_with("logs/") || f == "in.zip" || f == "spec.json") << f;
}

// A bundle carries pictures and videos of the kinds a background can be, and nothing of what the
// backgrounds folder keeps for itself: a planted list would be offered as the operator's own
// backgrounds at the next start. An archive inside is no background, whatever its name says.
TEST_F(Bundles, ABundleWritesOnlyBackgroundPicturesAndVideos) {
  const std::string planted = R"([{"id":"1","kind":"image","title":"Planted","file":"evil.zip","path":""}])";
  // Entries are left out for different reasons. zip-inside.jpg and gzip-inside.mp4 have acceptable
  // names and fall by their content. user.jpg falls by its name, since plain text under another
  // .jpg name is imported elsewhere in these tests. page.html, readme and a.svg fall by their
  // extension, or the lack of one, while Photo.JPG shows that the case of the extension does not
  // matter.
  const Json entries = Json::array({
      {{"name", "service.json"}, {"text", "{}"}},
      {{"name", "media/backgrounds/user.json"}, {"text", planted}},
      {{"name", "media/backgrounds/user.bak.json"}, {"text", planted}},
      {{"name", "media/backgrounds/user.json.part"}, {"text", planted}},
      {{"name", "media/backgrounds/user.json.bad"}, {"text", planted}},
      {{"name", "media/backgrounds/user.jpg"}, {"text", "a list's sibling named like a picture"}},
      {{"name", "media/backgrounds/ok.jpg.part"}, {"text", "being written"}},
      {{"name", "media/backgrounds/evil.zip"}, {"hex", "504b030414000000000000000000"}},
      {{"name", "media/backgrounds/zip-inside.jpg"}, {"hex", "504b03041400000000000000000000"}},
      {{"name", "media/backgrounds/gzip-inside.mp4"}, {"hex", "1f8b0800000000000003"}},
      {{"name", "media/backgrounds/page.html"}, {"text", "<script></script>"}},
      {{"name", "media/backgrounds/readme"}, {"text", "no extension"}},
      {{"name", "media/backgrounds/a.svg"}, {"text", "<svg/>"}},
      {{"name", "media/backgrounds/Photo.JPG"}, {"hex", "ffd8ffe000104a464946"}},
      {{"name", "media/backgrounds/user-18c2a0001.png"}, {"hex", "89504e470d0a1a0a"}},
      {{"name", "media/backgrounds/stock-7.mp4"}, {"hex", "000000186674797069736f6d"}},
      {{"name", "media/backgrounds/loop.webm"}, {"hex", "1a45dfa3"}},
  });
  auto r = bundles::import_service(app, zip_spec(entries));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(files_under(backgrounds()),
            (std::vector<std::string>{"Photo.JPG", "loop.webm", "stock-7.mp4", "user-18c2a0001.png"}));
  // The skipped entry does not fail the import, so the log is where the operator can learn why a
  // picture is missing.
  EXPECT_NE(slurp(file()).find("zip-inside.jpg holds an archive"), std::string::npos);

  // Nor does an export carry them.
  put(backgrounds() / "user.json", planted);
  put(backgrounds() / "inner.zip", "PK");
  const fs::path out = tmp.path() / "out.orvanebundle";
  // The two unsuitable files exist on disk and are still left out, and the export succeeds with
  // what remains.
  ASSERT_TRUE(bundles::export_service(
      app, out, "{}", {"backgrounds/user.json", "backgrounds/inner.zip", "backgrounds/loop.webm"}, true));
  std::vector<std::string> names;
  const Json z = read_back(out);
  for (const auto& e : z["entries"]) names.push_back(e["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"service.json", "media/backgrounds/loop.webm"}));
}

TEST_F(Bundles, ImportKeepsAFileAlreadyPresent) {
  put(backgrounds() / "a.jpg", "mine");
  // a.jpg clashes with a file already there and b.jpg does not, so one import shows both outcomes.
  const fs::path in =
      zip({{"service.json", "{}"}, {"media/backgrounds/a.jpg", "theirs"}, {"media/backgrounds/b.jpg", "new"}});
  ASSERT_TRUE(bundles::import_service(app, in));
  EXPECT_EQ(slurp(backgrounds() / "a.jpg"), "mine");
  EXPECT_EQ(slurp(backgrounds() / "b.jpg"), "new");
  // The incoming a.jpg is dropped and not saved under another name.
  EXPECT_EQ(files_under(backgrounds()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(Bundles, ImportWithoutAService) {
  const fs::path media_only = zip({{"media/backgrounds/a.jpg", "x"}});
  EXPECT_EQ(bundles::import_service(app, media_only).error(), "This bundle has no service in it.");
  // The picture in the bundle was acceptable, yet without a service the backgrounds folder is not
  // even created.
  EXPECT_FALSE(fs::exists(backgrounds()));

  const fs::path empty = zip({}, "empty.zip");
  EXPECT_EQ(bundles::import_service(app, empty).error(), "This bundle has no service in it.");
}

TEST_F(Bundles, ImportOfFilesThatAreNoBundle) {
  put(tmp.path() / "pk", "PK\x03\x04 but nothing after");
  auto pk = bundles::import_service(app, tmp.path() / "pk");
  ASSERT_FALSE(pk);
  // The first bytes mark the file as a zip, so the error must be about the archive and not the
  // message given for a file that is neither form.
  EXPECT_NE(pk.error(), "This is not an Orvane service file.");
  EXPECT_FALSE(pk.error().empty());

  // Any JSON value passes, here an array, and the spaces and line break around it come back too.
  // What the service means is not checked at this level.
  put(tmp.path() / "plain.orvaneservice", " [1, {\"a\": \"b\"}] \n");
  auto plain = bundles::import_service(app, tmp.path() / "plain.orvaneservice");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, " [1, {\"a\": \"b\"}] \n");

  // The texts include an empty file, one shorter than a zip signature, and a string whose quotes
  // are right but whose bytes are not UTF-8.
  for (const std::string content : {"not json", "{", "P", "", "\"\xff\xfe\""}) {
    put(tmp.path() / "bad", content);
    EXPECT_EQ(bundles::import_service(app, tmp.path() / "bad").error(), "This is not an Orvane service file.")
        << content;
  }
  EXPECT_FALSE(bundles::import_service(app, tmp.path() / "missing"));
}

// Sparse: a file of that size costs nothing on disk, and reading it would find only zeros.
TEST_F(Bundles, APlainServiceFileOverTheCapIsRefusedBeforeItIsRead) {
  const fs::path big = tmp.path() / "big.orvaneservice";
  put(big, "{}");
  fs::resize_file(big, bundles::kMaxManifest + 1);
  EXPECT_EQ(bundles::import_service(app, big).error(), "This service file is larger than 8 MiB.");
  // Cut back to its first two bytes, the same file imports, so its size was the sole reason for
  // the refusal.
  fs::resize_file(big, 2);
  EXPECT_EQ(*bundles::import_service(app, big), "{}");
}

TEST_F(Bundles, AServiceTooLargeToImportIsNotExported) {
  // The quotes make this valid JSON and bring it to two bytes over the limit, so the refusal can
  // come from the size alone.
  const std::string manifest = "\"" + std::string(bundles::kMaxManifest, 'x') + "\"";
  for (const bool as_bundle : {false, true}) {
    const fs::path out = tmp.path() / (as_bundle ? "big.orvanebundle" : "big.orvaneservice");
    auto r = bundles::export_service(app, out, manifest, {}, as_bundle);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "This service is larger than 8 MiB, more than a service file may hold.");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(base::fileio::part_sibling(out)));
  }
}

TEST_F(Bundles, AMediaEntryOverItsLimitLeavesNothing) {
  const fs::path in = zip({{"service.json", "{}"},
                           {"media/backgrounds/big.mp4", std::string(5000, 'v')},
                           {"media/backgrounds/small.jpg", "s"}});
  // The 5000 bytes of big.mp4 pass the limit of 4096, so that entry is left out and the import
  // goes on to small.jpg. Going over the total for all media fails the whole import instead.
  auto r = bundles::import_service(app, in, {.manifest = bundles::kMaxManifest, .media_entry = 4096});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(files_under(backgrounds()), (std::vector<std::string>{"small.jpg"}));
}

TEST_F(Bundles, AManifestBombFailsInBoundedMemory) {
  const fs::path in = tmp.path() / "bomb.orvanebundle";
  ziptool({"bomb", in.string(), "4000000000"});
  // The archive itself is small, so the file's size gives no warning; the limit has to be applied
  // to what comes out of it.
  ASSERT_LT(fs::file_size(in), 12u * 1024 * 1024);
  const long before = peak_rss_kib();
  auto r = bundles::import_service(app, in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The service in this bundle is larger than 8 MiB.");
  // The figures are in KiB, so this allows a growth of 64 MiB. Unpacking the whole service before
  // measuring it would go far beyond that.
  EXPECT_LT(peak_rss_kib() - before, 64 * 1024) << "KiB more at the peak";
}

// A failed import leaves the data folder exactly as it was: nothing is moved into place until the
// manifest and every entry have been read.
TEST_F(Bundles, AFailedImportLeavesTheDataFolderAsItWas) {
  // Placed before the failing entry, so there is an acceptable picture that must not reach the
  // backgrounds folder.
  const Json good = {{"name", "media/backgrounds/a.jpg"}, {"text", "new picture"}};
  struct Case {
    const char* what;
    Json entries;
    std::string error;  // empty: any error
  };
  const std::vector<Case> cases = {
      {"no service", Json::array({good}), "This bundle has no service in it."},
      {"bad CRC after a good entry",
       Json::array({good,
                    {{"name", "media/backgrounds/b.jpg"}, {"text", "broken"}, {"corrupt", true}},
                    {{"name", "service.json"}, {"text", "{}"}, {"deflate", true}}}),
       ""},
      {"manifest not UTF-8",
       Json::array({good, {{"name", "service.json"}, {"hex", "7b2261223a2022ff22207d"}, {"deflate", true}}}),
       "The service in this bundle is not UTF-8 text."},
      {"manifest not JSON", Json::array({good, {{"name", "service.json"}, {"text", "{oops"}, {"deflate", true}}}),
       "This is not an Orvane service file."},
  };
  put(backgrounds() / "mine.jpg", "mine");
  put(app.data / "library.json", "[]");
  // Files are there beforehand, so the comparison covers the operator's own data as well as
  // leftovers, including an empty unpacking folder.
  const auto before = listing(app.data);
  for (const auto& c : cases) {
    // The archive is written again under the same name for each case, while the data folder is
    // shared, so a trace left by one case would also fail those after it.
    const fs::path in = zip_spec(c.entries);
    auto r = bundles::import_service(app, in);
    ASSERT_FALSE(r) << c.what;
    if (!c.error.empty()) {
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
    EXPECT_EQ(listing(app.data), before) << c.what;
  }
}

// A folder an import was unpacking into when the program stopped goes at the next import.
TEST_F(Bundles, ImportRemovesAnUnpackingFolderLeftByACrash) {
  put(app.data / ".bundle-import-Ab12Cd" / "half.mp4", "half");
  const fs::path in = zip({{"service.json", "{}"}, {"media/backgrounds/a.jpg", "a"}});
  ASSERT_TRUE(bundles::import_service(app, in));
  // The half-written file is removed and not rescued, and the new import's own unpacking folder is
  // gone too.
  EXPECT_EQ(listing(app.data), (std::vector<std::string>{"backgrounds/", "backgrounds/a.jpg 1"}));
}

TEST_F(Bundles, ABundleOfTooManyEntriesIsRefused) {
  Json entries = Json::array({{{"name", "service.json"}, {"text", "{}"}}});
  // With the service already in the list, this makes one entry more than the limit: 4097 where
  // 4096 are allowed.
  for (std::uint64_t i = 0; i < bundles::kMaxBundleEntries; i++)
    entries.push_back({{"name", "media/backgrounds/" + std::to_string(i)}, {"text", ""}});
  auto r = bundles::import_service(app, zip_spec(entries));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "This bundle has more than 4096 entries.");
  // The data folder was not created, so the count is checked before anything is prepared for
  // unpacking.
  EXPECT_FALSE(fs::exists(app.data));
}

// About 200 KB on disk: a hundred central-directory entries of just over the entry limit, all
// pointing at one deflate stream. Refused from the central directory, before anything inflates,
// and off the command thread: a command sent during the import is answered at once.
TEST_F(Bundles, OverlappingEntriesAreRefusedBeforeInflating) {
  const fs::path in = tmp.path() / "overlap.orvanebundle";
  ziptool({"overlap", in.string(), "100", std::to_string(bundles::kMaxMediaEntry + 1)});
  ASSERT_LT(fs::file_size(in), 400u * 1024);

  // run() hands back a finished result and so cannot show two commands overlapping. The dispatcher
  // takes a callback, which lets the second command be sent while the first is under way.
  app::commands::Dispatcher d(testing_support::table_of(bundles::register_commands), ctx);
  std::promise<Result<Json>> imported, answered;
  const auto t0 = std::chrono::steady_clock::now();
  double import_ms = 0, wait_ms = 0;
  ASSERT_TRUE(d.invoke("import_service", {{"path", in.string()}}, [&](Result<Json> r) {
    // The time is stored before set_value, so once get() returns on the test's thread the value is
    // there to read without a lock.
    import_ms = ms_since(t0);
    imported.set_value(std::move(r));
  }));
  const auto t1 = std::chrono::steady_clock::now();
  // The file does not exist, so the answer is an error, which is enough to show that the command
  // was handled.
  ASSERT_TRUE(d.invoke("media_path", {{"rel", "backgrounds/none.jpg"}}, [&](Result<Json> r) {
    wait_ms = ms_since(t1);
    answered.set_value(std::move(r));
  }));
  auto r = imported.get_future().get();
  EXPECT_FALSE(answered.get_future().get());
  d.drain();
  // The times are printed and not compared with a limit, so a slow machine cannot fail the test.
  std::printf("[ figures  ] hostile bundle (%ju bytes, 100 entries): import %.1f ms, command sent during it %.1f ms\n",
              static_cast<std::uintmax_t>(fs::file_size(in)), import_ms, wait_ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Zip archive inconsistent");
  EXPECT_FALSE(fs::exists(app.data)) << "the import wrote into the data folder";
}

// A real bundle that takes a while to unpack: the command thread answers meanwhile.
TEST_F(Bundles, ACommandIsAnsweredWhileABundleImports) {
  std::string video(64u << 20, '\0');
  // The file is 64 MiB, and one byte in every 4096 is set to its block number cut to eight bits:
  // the byte at 8192 becomes 2.
  for (std::size_t i = 0; i < video.size(); i += 4096) video[i] = static_cast<char>(i >> 12);
  put(tmp.path() / "big.mp4", video);
  const fs::path in =
      zip_spec(Json::array({{{"name", "service.json"}, {"text", "{}"}, {"deflate", true}},
                            {{"name", "media/backgrounds/big.mp4"}, {"file", (tmp.path() / "big.mp4").string()}}}));

  app::commands::Dispatcher d(testing_support::table_of(bundles::register_commands), ctx);
  std::promise<Result<Json>> imported;
  // It carries no value, because what counts is that an answer came, not what it says.
  std::promise<void> answered;
  const auto t0 = std::chrono::steady_clock::now();
  double import_ms = 0, wait_ms = 0;
  ASSERT_TRUE(d.invoke("import_service", {{"path", in.string()}}, [&](Result<Json> r) {
    import_ms = ms_since(t0);
    imported.set_value(std::move(r));
  }));
  const auto t1 = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.invoke("media_path", {{"rel", "backgrounds/none.jpg"}}, [&](const Result<Json>&) {
    wait_ms = ms_since(t1);
    answered.set_value();
  }));
  auto r = imported.get_future().get();
  answered.get_future().get();
  d.drain();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(fs::file_size(backgrounds() / "big.mp4"), video.size());
  std::printf("[ figures  ] 64 MiB bundle: import %.1f ms, command sent during it %.1f ms\n", import_ms, wait_ms);
}

// A failed plain export keeps the file that was there: the new text goes to a part file first,
// in the export's own folder, which goes with it.
TEST_F(Bundles, AFailedPlainExportKeepsThePreviousFile) {
  // The export gets a folder of its own, so listing it later shows the exported file and any
  // leftovers and nothing else.
  const fs::path out = tmp.path() / "plain" / "s.orvaneservice";
  // A little over 64 KiB, well past the 4096 bytes allowed below, so the write is sure to hit the
  // limit.
  const std::string manifest = "{\"pad\":\"" + std::string(64 * 1024, 'x') + "\"}";
  struct Case {
    const char* what;
    std::function<void()> inject, lift;
  };
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  const std::vector<Case> cases = {
      {"the disk fills during the write",
       [&] {
         // By default this signal ends the process, which would take the whole test run with it.
         signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG, as a full disk's does
         rlimit small = saved;
         // Only the soft limit is lowered. The hard limit stays as saved, so the process may raise
         // the soft one again without special rights.
         small.rlim_cur = 4096;
         setrlimit(RLIMIT_FSIZE, &small);
       },
       [&] {
         setrlimit(RLIMIT_FSIZE, &saved);
         signal(SIGXFSZ, SIG_DFL);
       }},
  };
  for (const auto& c : cases) {
    put(out, "previous");
    c.inject();
    auto r = run("export_service",
                 {{"path", out.string()}, {"manifest", manifest}, {"media", Json::array()}, {"bundle", false}});
    // The limit holds for the whole process, so it is lifted before the checks, which may need to
    // write their own output.
    c.lift();
    EXPECT_FALSE(r) << c.what;
    EXPECT_EQ(slurp(out), "previous") << c.what;
    EXPECT_EQ(files_under(out.parent_path()), std::vector<std::string>{"s.orvaneservice"}) << c.what;
  }
  // The same export works once the limit is gone, so the failure above came from the write and not
  // from the arguments.
  ASSERT_TRUE(run("export_service",
                  {{"path", out.string()}, {"manifest", manifest}, {"media", Json::array()}, {"bundle", false}}));
  EXPECT_EQ(slurp(out), manifest);
}

// The folder an export goes to is the operator's: every file in it that the export did not write
// stays as it was, whatever its name or content (names the zip writer's temporaries have, the
// export's own name with ".part"), whether the export works or fails; and it leaves nothing of its
// own behind.
TEST_F(Bundles, AnExportLeavesTheOtherFilesOfItsFolderUntouched) {
  const fs::path dir = tmp.path() / "exports";
  // The lengths are given where a text holds raw bytes; two of these files begin like a zip and
  // have names close to a temporary's, so neither name nor content may be taken as proof that a
  // file is the export's.
  const std::vector<std::pair<std::string, std::string>> theirs = {
      {"holiday.part.photos", std::string("PK\x03\x04their photos", 16)},
      {"draft.part.ABCDEF", ""},
      {"old.orvanebundle.part.Ab12Cd", std::string("PK\x03\x04", 4)},
      {"s.orvanebundle.part", "their notes"},
      {"s.orvaneservice.part", std::string("PK\x03\x04", 4)},
      {".orvane-export-abc123", "a file of that name"},
  };
  for (const auto& [name, text] : theirs) put(dir / name, text);
  auto untouched = [&](const std::string& what) {
    for (const auto& [name, text] : theirs) EXPECT_EQ(slurp(dir / name), text) << what << ": " << name;
  };
  for (bool as_bundle : {false, true}) {
    const fs::path out = dir / (as_bundle ? "s.orvanebundle" : "s.orvaneservice");
    const std::string what = as_bundle ? "bundle" : "plain";
    ASSERT_TRUE(bundles::export_service(app, out, "{}", {}, as_bundle)) << what;
    untouched(what);
    // Failing at the last step: the destination is a folder, which the finished file cannot replace.
    const fs::path blocked = dir / (what + "-folder");
    // The folder has something in it, so the check below also shows that the export did not clear
    // it away to make room.
    fs::create_directories(blocked / "inside");
    EXPECT_FALSE(bundles::export_service(app, blocked, "{}", {}, as_bundle)) << what;
    EXPECT_TRUE(fs::is_directory(blocked / "inside")) << what;
    untouched(what + " failed");
  }
  // The list is complete: the two exports, the two blocked folders and the operator's files. A
  // leftover under any name makes the comparison fail.
  std::vector<std::string> expected = {"bundle-folder/", "plain-folder/", "s.orvanebundle", "s.orvaneservice"};
  for (const auto& [name, text] : theirs) expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> now;
  for (const auto& e : fs::directory_iterator(dir))
    now.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, expected);
  // Read after the failed exports, so these also show that the earlier results were not damaged by
  // them.
  EXPECT_TRUE(read_back(dir / "s.orvanebundle")["ok"].get<bool>());
  EXPECT_EQ(slurp(dir / "s.orvaneservice"), "{}");
}

// The budget of one import: the backgrounds' declared sizes together, and every byte inflated,
// kept or not (an entry that inflates past what it declared is cut and still costs what it took).
TEST_F(Bundles, AnImportStaysWithinItsBudget) {
  const std::string k4(4000, 'v');
  // Small limits make the sums easy: two files of 4000 bytes come to 8000 and fit within 10000,
  // and three come to 12000 and do not. The error gives the total in whole MiB, which is why the
  // expected text says 0.
  const bundles::Limits limits{.manifest = bundles::kMaxManifest, .media_entry = 6000, .media_total = 10000};
  struct Case {
    const char* what;
    Json entries;
    std::string error;  // empty: imported
    std::vector<std::string> files;
  };
  // With declare the archive states a size other than the real one, which lets a case get past the
  // check of the declared sizes and reach the count of inflated bytes.
  auto media = [&](const std::string& name, const std::string& text, std::optional<int> declare = std::nullopt) {
    Json e = {{"name", "media/backgrounds/" + name}, {"text", text}, {"deflate", true}};
    if (declare) e["declare"] = *declare;
    return e;
  };
  const Json service = {{"name", "service.json"}, {"text", "{}"}};
  // In the last case the declared sizes add up to 30 bytes and pass. The first file is cut at
  // about 6000, and the two of 4000 after it would bring the total to about 14000, over the 10000
  // allowed.
  const std::vector<Case> cases = {
      {"two within it", Json::array({service, media("a.jpg", k4), media("b.jpg", k4)}), "", {"a.jpg", "b.jpg"}},
      {"three declared over it",
       Json::array({service, media("a.jpg", k4), media("b.jpg", k4), media("c.jpg", k4)}),
       "The backgrounds in this bundle are larger than 0 MiB together.",
       {}},
      // Each says 10 bytes; the first is cut at its own limit and left out, and what it inflated
      // leaves too little for the next ones.
      {"inflating past what they declare",
       Json::array(
           {service, media("a.jpg", std::string(9000, 'v'), 10), media("b.jpg", k4, 10), media("c.jpg", k4, 10)}),
       "The backgrounds in this bundle are larger than 0 MiB together.",
       {}},
  };
  for (const auto& c : cases) {
    // A new app for each case keeps the pictures of the first from being counted in the next.
    testing_support::FakeApp other;
    auto r = bundles::import_service(other, zip_spec(c.entries), limits);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
    std::vector<std::string> files;
    for (const auto& f : c.files) files.push_back("backgrounds/" + f);
    // A refused import may leave no data folder at all, and files_under() would throw on that, so
    // its absence is read as an empty list.
    EXPECT_EQ(fs::exists(other.data) ? files_under(other.data) : std::vector<std::string>{}, files) << c.what;
  }
}

// The import runs off the command thread: while one is held inside the data folder, a command
// sent to the command thread is answered.
TEST_F(Bundles, TheCommandThreadIsFreeWhileAnImportRuns) {
  testing_support::GatedApp gated;
  // With this the gate stops the first caller and lets later ones through, so the import must be
  // the first to ask for the data folder.
  gated.first_only = true;
  Context gated_ctx{gated};
  const fs::path in = zip({{"service.json", "{}"}, {"media/backgrounds/a.jpg", "a"}});
  const fs::path out = tmp.path() / "s.orvaneservice";

  app::commands::Dispatcher d(testing_support::table_of(bundles::register_commands), gated_ctx);
  std::promise<Result<Json>> imported, exported;
  ASSERT_TRUE(
      d.invoke("import_service", {{"path", in.string()}}, [&](Result<Json> r) { imported.set_value(std::move(r)); }));
  // Waiting here settles the order. If the export were sent sooner, it could reach the gate first
  // and be held in place of the import.
  ASSERT_TRUE(gated.wait_entered(std::chrono::seconds(30)));
  // Only the import is held where it asks for the data folder; the export asks it too, unheld.
  ASSERT_TRUE(d.invoke("export_service",
                       {{"path", out.string()}, {"manifest", "{}"}, {"media", Json::array()}, {"bundle", false}},
                       [&](Result<Json> r) { exported.set_value(std::move(r)); }));
  auto answer = exported.get_future();
  // The wait has a limit, so an export stuck behind the import gives a failed test and not one
  // that hangs.
  const bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // The gate is opened before the result is asserted, because a failing ASSERT leaves the test at
  // once and the import would still be held.
  gated.release();
  d.drain();
  ASSERT_TRUE(answered) << "the command waited for the import";
  EXPECT_TRUE(answer.get());
  auto r = imported.get_future().get();
  ASSERT_TRUE(r) << r.error();
  // The held import carries on after the release and completes normally, so the command that ran
  // in between did not disturb it.
  EXPECT_EQ(slurp(gated.data / "backgrounds" / "a.jpg"), "a");
}
