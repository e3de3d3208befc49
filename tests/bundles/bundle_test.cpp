#include "bundles/bundle.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>

#include "app/services.hpp"
#include "support/log_fixture.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using testing_support::call;
using testing_support::put;
using testing_support::slurp;

namespace {

// Runs the Python zip tool (an independent maker and reader of zip files).
void ziptool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"python3", ORVANE_ZIPTOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = app::system_processes()->start(argv);
  ASSERT_TRUE(child) << child.error();
  auto status = (*child)->wait_for(std::chrono::seconds(120));
  ASSERT_TRUE(status && status->success()) << "ziptool " << args.front() << " failed";
}

struct Bundles : testing_support::LogFixture {
  testing_support::FakeApp app;
  Context ctx{app, nullptr, nullptr};
  app::commands::Table table = testing_support::table_of(bundle::register_commands);

  fs::path backgrounds() const { return app.data / "backgrounds"; }
  Result<Json> run(std::string_view name, const Json& args) { return call(ctx, table, name, args); }

  // A zip made by Python's zipfile from (name, text) entries; "service.json" is deflated.
  fs::path zip(const std::vector<std::pair<std::string, std::string>>& entries, const std::string& name = "in.zip") {
    Json spec = {{"out", (tmp.path() / name).string()}, {"entries", Json::array()}};
    for (const auto& [n, text] : entries)
      spec["entries"].push_back({{"name", n}, {"text", text}, {"deflate", n == "service.json"}});
    put(tmp.path() / "spec.json", spec.dump());
    ziptool({"make", (tmp.path() / "spec.json").string()});
    return tmp.path() / name;
  }
  Json read_back(const fs::path& zip) {
    ziptool({"read", zip.string(), (tmp.path() / "read.json").string()});
    return Json::parse(slurp(tmp.path() / "read.json"));
  }
  // Every file under the temporary tree, relative to it (what an import may have written).
  std::vector<std::string> files_under(const fs::path& root) const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Python hands bytes back as Latin-1 text, which arrives here as UTF-8.
std::string latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); i++) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3f));
    }
  }
  return out;
}

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

TEST(SafeMedia, AcceptsOneBackgroundFileName) {
  const std::string n120(120, 'a'), n121(121, 'a');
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
    auto ref = bundle::safe_media(rel);
    EXPECT_EQ(ref.has_value(), ok) << rel;
    if (ref) {
      EXPECT_EQ("backgrounds/" + ref->file, rel);
    }
  }
}

TEST_F(Bundles, MediaPathAnswersTheFileOnThisComputer) {
  put(backgrounds() / "a.jpg", "x");
  auto r = run("media_path", {{"rel", "backgrounds/a.jpg"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (backgrounds() / "a.jpg").string());
  EXPECT_EQ(run("media_path", {{"rel", "backgrounds/b.jpg"}}).error(), "backgrounds/b.jpg is not on this computer");
  EXPECT_EQ(run("media_path", {{"rel", "media/a.jpg"}}).error(), "not a media path");
  app.no_data_dir = true;
  EXPECT_FALSE(run("media_path", {{"rel", "backgrounds/a.jpg"}}));
}

TEST_F(Bundles, PlainExportWritesTheManifestOnly) {
  put(backgrounds() / "a.jpg", "picture");
  const fs::path out = tmp.path() / "s.orvaneservice";
  const std::string manifest = "{ \"b\": 1,\n \"a\": [] }";
  ASSERT_TRUE(
      run("export_service",
          {{"path", out.string()}, {"manifest", manifest}, {"media", {"backgrounds/a.jpg"}}, {"bundle", false}}));
  EXPECT_EQ(slurp(out), manifest);

  for (bool as_bundle : {false, true}) {
    const fs::path bad = tmp.path() / (as_bundle ? "bad.orvanebundle" : "bad.orvaneservice");
    auto r = run("export_service",
                 {{"path", bad.string()}, {"manifest", "{oops"}, {"media", Json::array()}, {"bundle", as_bundle}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("not JSON: ")) << r.error();
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_FALSE(fs::exists(bad.string() + ".part"));
  }
}

TEST_F(Bundles, BundleLayoutAsAnotherZipReaderSeesIt) {
  put(backgrounds() / "user-1.jpg", std::string("\xff\xd8jpeg\0bytes", 11));
  put(backgrounds() / "stock.mp4", "video");
  const fs::path out = tmp.path() / "s.orvanebundle";
  put(out, "previous");
  const std::string manifest = R"({"version":1,"look":{"bg":"backgrounds/user-1.jpg"}})";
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
    EXPECT_EQ(e["date"], Json({1980, 1, 1, 0, 0, 0})) << name;
    EXPECT_EQ(e["attr"], 0100644) << name;
    EXPECT_EQ(e["system"], 3) << name;  // Unix
    EXPECT_EQ(latin1(e["data"].get<std::string>()), data) << name;
  }
}

TEST_F(Bundles, ExportThenImportElsewhereGivesTheSameServiceAndBackgrounds) {
  std::string video(300000, '\0');
  for (std::size_t i = 0; i < video.size(); i++) video[i] = static_cast<char>(i * 7);
  put(backgrounds() / "user-2.mp4", video);
  put(backgrounds() / "s1.jpg", "still");
  const fs::path out = tmp.path() / "s.orvanebundle";
  const std::string manifest = "{\n  \"look\": {\"video\": \"backgrounds/user-2.mp4\"}, \"é\": \"ü\"\n}";
  ASSERT_TRUE(bundle::export_service(app, out, manifest, {"backgrounds/user-2.mp4", "backgrounds/s1.jpg"}, true));

  testing_support::FakeApp other;
  auto r = bundle::import_service(other, out);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, manifest);
  EXPECT_EQ(slurp(other.data / "backgrounds" / "user-2.mp4"), video);
  EXPECT_EQ(slurp(other.data / "backgrounds" / "s1.jpg"), "still");
  EXPECT_EQ(files_under(other.data), (std::vector<std::string>{"backgrounds/s1.jpg", "backgrounds/user-2.mp4"}));
}

TEST_F(Bundles, ImportWritesOnlyAcceptedBackgroundNames) {
  const std::string n120(116, 'b'), n121(117, 'b');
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

TEST_F(Bundles, ImportKeepsAFileAlreadyPresent) {
  put(backgrounds() / "a.jpg", "mine");
  const fs::path in =
      zip({{"service.json", "{}"}, {"media/backgrounds/a.jpg", "theirs"}, {"media/backgrounds/b.jpg", "new"}});
  ASSERT_TRUE(bundle::import_service(app, in));
  EXPECT_EQ(slurp(backgrounds() / "a.jpg"), "mine");
  EXPECT_EQ(slurp(backgrounds() / "b.jpg"), "new");
  EXPECT_EQ(files_under(backgrounds()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(Bundles, ImportWithoutAService) {
  const fs::path media_only = zip({{"media/backgrounds/a.jpg", "x"}});
  EXPECT_EQ(bundle::import_service(app, media_only).error(), "This bundle has no service in it.");
  EXPECT_EQ(slurp(backgrounds() / "a.jpg"), "x");  // kept, as the service would have had it

  const fs::path empty = zip({}, "empty.zip");
  EXPECT_EQ(bundle::import_service(app, empty).error(), "This bundle has no service in it.");
}

TEST_F(Bundles, ImportOfFilesThatAreNoBundle) {
  put(tmp.path() / "pk", "PK\x03\x04 but nothing after");
  auto pk = bundle::import_service(app, tmp.path() / "pk");
  ASSERT_FALSE(pk);
  EXPECT_NE(pk.error(), "This is not an Orvane service file.");
  EXPECT_FALSE(pk.error().empty());

  put(tmp.path() / "plain.orvaneservice", " [1, {\"a\": \"b\"}] \n");
  auto plain = bundle::import_service(app, tmp.path() / "plain.orvaneservice");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, " [1, {\"a\": \"b\"}] \n");

  for (const std::string content : {"not json", "{", "P", "", "\"\xff\xfe\""}) {
    put(tmp.path() / "bad", content);
    EXPECT_EQ(bundle::import_service(app, tmp.path() / "bad").error(), "This is not an Orvane service file.")
        << content;
  }
  EXPECT_FALSE(bundle::import_service(app, tmp.path() / "missing"));
}

TEST_F(Bundles, AMediaEntryOverItsLimitLeavesNothing) {
  const fs::path in = zip({{"service.json", "{}"},
                           {"media/backgrounds/big.mp4", std::string(5000, 'v')},
                           {"media/backgrounds/small.jpg", "s"}});
  auto r = bundle::import_service(app, in, {.manifest = bundle::kMaxManifest, .media_entry = 4096});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(files_under(backgrounds()), (std::vector<std::string>{"small.jpg"}));
}

TEST_F(Bundles, AManifestBombFailsInBoundedMemory) {
  const fs::path in = tmp.path() / "bomb.orvanebundle";
  ziptool({"bomb", in.string(), "4000000000"});
  ASSERT_LT(fs::file_size(in), 12u * 1024 * 1024);
  const long before = peak_rss_kib();
  auto r = bundle::import_service(app, in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The service in this bundle is larger than 16 MiB.");
  EXPECT_LT(peak_rss_kib() - before, 64 * 1024) << "KiB more at the peak";
}
