/*
 * Checks which files the asset scope serves, how file paths become asset addresses and come back,
 * and how byte-range headers are read. The Scope fixture lays out a fresh data folder with files
 * inside the served folders, beside them and outside, plus links that cross those borders. Its
 * tests ask resolve for a path and expect a file or a refusal, while the address and range tests
 * need no files at all.
 */
#include "app/asset_scope.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_app.hpp"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

void touch(const fs::path& p, std::string_view content = "x") {
  // An output stream does not create missing folders, so they are made first. The temporary stream
  // closes at the end of its statement, and the file is complete on return.
  fs::create_directories(p.parent_path());
  std::ofstream(p) << content;
}

struct Scope : ::testing::Test {
  TempDir tmp;
  fs::path data = tmp.path() / "org.orvane.Orvane";
  void SetUp() override {
    touch(data / "media" / "general-video" / "clip.mp4");
    touch(data / "media" / "song audio" / "a b é.mp3");
    touch(data / "backgrounds" / "sky.jpg");
    touch(data / "library.json", "{}");
    touch(data / "media2" / "other.mp4");
    touch(tmp.path() / "outside.mp4");
    fs::create_directories(data / "media" / "empty-folder");
    // Of the three links, the one to sky.jpg ends in another served folder and is allowed, while
    // the other two lead out of scope. So the target has to be judged, not the place where the
    // link lies.
    fs::create_symlink(data / "library.json", data / "media" / "to-library.json");
    fs::create_symlink(data / "backgrounds" / "sky.jpg", data / "media" / "to-sky.jpg");
    fs::create_symlink(tmp.path(), data / "media" / "to-outside");
  }
};

// Paths with ".." are judged by where they end: general-video/../general-video/clip.mp4 is still
// inside media, while media/../library.json lands in the data folder itself and is refused.
TEST_F(Scope, ServesOnlyFilesInsideMediaAndBackgrounds) {
  const struct {
    fs::path requested;
    bool allowed;
  } cases[] = {
      {data / "media" / "general-video" / "clip.mp4", true},
      {data / "media" / "song audio" / "a b é.mp3", true},
      {data / "backgrounds" / "sky.jpg", true},
      {data / "media" / "general-video" / ".." / "general-video" / "clip.mp4", true},
      {data / "media" / "to-sky.jpg", true},  // a link that stays in scope
      {data / "library.json", false},
      {data / "media" / ".." / "library.json", false},
      {data / "media" / "general-video" / ".." / ".." / "library.json", false},
      {data / "media" / "to-library.json", false},  // a link that leaves the scope
      {data / "media" / "to-outside" / "outside.mp4", false},
      {data / "media2" / "other.mp4", false},  // a sibling whose name starts like a root
      {data / "media", false},                 // the root itself is no file
      {data / "media" / "empty-folder", false},
      {data / "media" / "missing.mp4", false},
      {tmp.path() / "outside.mp4", false},
  };
  for (const auto& c : cases) {
    auto r = app::asset_scope::resolve(data, c.requested);
    EXPECT_EQ(r.ok(), c.allowed) << c.requested;
  }
}

TEST_F(Scope, RootsAreJudgedAfterResolvingLinks) {
  // The media folder may itself be a link (kept on another disk); its files are in scope, and
  // the answer is the real file.
  TempDir elsewhere;
  touch(elsewhere.path() / "video.mp4");
  // The fixture's folder has to go first, because create_symlink fails on an existing path.
  // remove_all deletes links without following them, so library.json is still there for the last
  // check.
  fs::remove_all(data / "media");
  fs::create_symlink(elsewhere.path(), data / "media");
  auto r = app::asset_scope::resolve(data, data / "media" / "video.mp4");
  ASSERT_TRUE(r.ok());
  // The temporary folder's own path may contain links, so the expected side is resolved too.
  EXPECT_EQ(*r, fs::canonical(elsewhere.path() / "video.mp4"));
  EXPECT_FALSE(app::asset_scope::resolve(data, data / "library.json").ok());
}

TEST_F(Scope, NoDataFoldersNoAssets) {
  TempDir empty;
  // The requested file exists in the fixture's folder; the refusal comes from the data folder
  // passed in, which has neither media nor backgrounds.
  EXPECT_FALSE(app::asset_scope::resolve(empty.path(), data / "media" / "general-video" / "clip.mp4").ok());
}

TEST(AssetUrl, RoundTripsEveryPath) {
  const char* paths[] = {"/home/op/.local/share/x/media/clip.mp4", "/a b/c%d/é/#?&.mp4", "/tmp/100% sure+.jpg",
                         "/日本/歌.mp3"};
  for (const char* p : paths) {
    const std::string url = app::asset_scope::url_for(p);
    ASSERT_TRUE(url.starts_with("asset://localhost/")) << url;
    // A bare "#" or "?" would end the path part of the address and a space is not allowed in one,
    // so all three must be percent-encoded.
    EXPECT_EQ(url.find_first_of(" #?"), std::string::npos) << url;
    // Only the scheme and host are cut off. The slash after them stays, since the decoder refuses
    // relative paths.
    auto back = app::asset_scope::path_from_url_path(url.substr(std::string("asset://localhost").size()));
    ASSERT_TRUE(back.ok()) << url;
    EXPECT_EQ(back->string(), p);
  }
  // Encoding works on UTF-8 bytes: É is C3 89 and so becomes two escapes, while the slashes stay
  // as they are.
  EXPECT_EQ(app::asset_scope::url_for("/a b/É.mp4"), "asset://localhost/a%20b/%C3%89.mp4");
}

TEST(AssetUrl, RefusesMalformedPaths) {
  const char* bad[] = {"relative/file.mp4", "", "/a%2", "/a%zz", "/a%00b", "%2Fetc%2Fpasswd%"};
  for (const char* b : bad) EXPECT_FALSE(app::asset_scope::path_from_url_path(b).ok()) << b;
  auto ok = app::asset_scope::path_from_url_path("%2Fetc%2Fhosts");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->string(), "/etc/hosts");  // decoded, then judged by resolve like any other path
}

// Both ends of a range are inclusive, so 1000 bytes run from 0 to 999 and "bytes=-100" starts at
// 1000 - 100 = 900. A well-formed range that covers no byte of the file is Unsatisfiable, while a
// header that is malformed or lists several ranges is ignored and answers Whole.
TEST(ByteRanges, ReadsSingleRanges) {
  using app::asset_scope::Range;
  using app::asset_scope::RangeAnswer;
  using app::asset_scope::Unsatisfiable;
  using app::asset_scope::Whole;
  const struct {
    const char* header;
    std::uint64_t size;
    RangeAnswer want;
  } cases[] = {
      {"", 1000, Whole{}},
      {"bytes=0-", 1000, Range{0, 999}},
      {"bytes=0-0", 1000, Range{0, 0}},
      {"bytes=100-199", 1000, Range{100, 199}},
      {"bytes=900-5000", 1000, Range{900, 999}},  // clipped to the end
      {"bytes=999-", 1000, Range{999, 999}},
      {"bytes=-100", 1000, Range{900, 999}},  // the last 100 bytes
      {"bytes=-5000", 1000, Range{0, 999}},
      {" bytes=5-9 ", 1000, Range{5, 9}},
      {"bytes=1000-", 1000, Unsatisfiable{}},
      {"bytes=2000-3000", 1000, Unsatisfiable{}},
      {"bytes=-0", 1000, Unsatisfiable{}},
      {"bytes=0-", 0, Unsatisfiable{}},
      {"bytes=5-1", 1000, Whole{}},  // not a range: ignored
      {"bytes=0-1,5-9", 1000, Whole{}},
      {"items=0-1", 1000, Whole{}},
      {"bytes=a-b", 1000, Whole{}},
      {"bytes=-", 1000, Whole{}},
      {"bytes=1", 1000, Whole{}},
      {"bytes=+1-2", 1000, Whole{}},
      {"bytes=99999999999999999999-", 1000, Whole{}},  // does not fit 64 bits
  };
  for (const auto& c : cases) EXPECT_EQ(app::asset_scope::parse_range(c.header, c.size), c.want) << c.header;
}

}  // namespace
