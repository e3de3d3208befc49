/*
 * Covers how the yt-dlp tool is downloaded, verified, tried out and kept up to date, and how the
 * ffmpeg converter is found. A small HTTP server in the test plays the release host, and
 * services.json in the fake app's data folder points the code at it. The tool itself is a script
 * that logs its arguments, so tests can count both requests and runs. The remaining tests need no
 * server: they check the age rule of the stamp file and the order in which folders are searched
 * for ffmpeg.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/paths.hpp"
#include "fake_tool.hpp"
#include "media/ffmpeg.hpp"
#include "media/store.hpp"
#include "media/tool.hpp"
#include "net/http.hpp"
#include "support/log_fixture.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::slurp;

namespace {

// The last part of this path is also the name looked up in the checksum list.
constexpr const char* kToolUrl = "/yt-dlp_linux";
constexpr const char* kSumsUrl = "/SHA2-256SUMS";

// Each test gets a new ToolInstall in its context, so the state of one test's installs cannot
// reach the next. Calls within a test share it.
struct Tool : testing_support::LogFixture {
  testing_support::FakeApp app;
  std::unique_ptr<testing_support::TableServer> http = std::make_unique<testing_support::TableServer>();
  Context ctx{app, app::AreaState::with(std::make_shared<media::ToolInstall>())};
  std::string good = testing_support::fake_tool_script("exit 0");

  // The curl client makes the requests real, redirect included. The settings must be in place
  // before a test asks for the tool, because the addresses are taken from them.
  void SetUp() override {
    LogFixture::SetUp();
    ctx.services.http = net::curl_http();
    // The release host sends the tool from another address, as the real one does.
    http->set("/latest/yt-dlp_linux", {302, "", "text/html", http->url(kToolUrl)});
    testing_support::put(
        app.data / "services.json",
        Json{{"ytdlp_url", http->url("/latest/yt-dlp_linux")}, {"ytdlp_checksums_url", http->url(kSumsUrl)}}.dump());
  }
  fs::path tools() const { return app.data / "tools"; }
  fs::path tool() const { return tools() / "yt-dlp"; }
  void serve(const std::string& body, std::string sums) {
    http->set(kToolUrl, {200, body});
    http->set(kSumsUrl, {200, std::move(sums), "text/plain"});
  }
  // Another file's line comes first, so a reader that took the first digest instead of matching
  // the name would fail.
  std::string sums_for(const std::string& body) {
    return "0000000000000000000000000000000000000000000000000000000000000000  yt-dlp.exe\n" + media::sha256_hex(body) +
           "  yt-dlp_linux\n";
  }
  // Counts the logged runs whose one and only argument is arg.
  std::size_t calls_with(const std::string& arg) {
    std::size_t n = 0;
    for (const auto& c : testing_support::tool_calls(tools()))
      if (c.size() == 1 && c[0] == arg) ++n;
    return n;
  }
};

}  // namespace

TEST_F(Tool, InstallsAVerifiedToolAndChecksItOnce) {
  serve(good, sums_for(good));
  auto r = media::ytdlp(ctx);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, tool());
  EXPECT_EQ(slurp(tool()), good);
  struct stat st {};
  ASSERT_EQ(::stat(tool().c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(fs::exists(tools() / "yt-dlp.part"));
  EXPECT_NEAR(std::stod(slurp(tools() / "yt-dlp.checked")), static_cast<double>(std::time(nullptr)), 2);
  EXPECT_EQ(calls_with("--version"), 1u) << "the fresh copy is run once";
  auto events = app.events_named("media-progress");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), R"({"id":"","status":"Getting the YouTube downloader (yt-dlp)…"})");

  // Healthy and fresh: no event, no request, no update.
  const int before = http->total();
  // The stamp is seconds old and the tool is in place, so this call must answer from disk.
  ASSERT_TRUE(media::ytdlp(ctx).ok());
  EXPECT_EQ(http->total(), before);
  EXPECT_EQ(app.events_named("media-progress").size(), 1u);
  EXPECT_EQ(calls_with("-U"), 0u);
}

// Checksum lists may mark binary mode with "*" before the name and end lines with a carriage
// return. Neither may become part of the name, and the digest has to match in either case of
// letters.
TEST_F(Tool, AcceptsAnUpperCaseDigestAndABinaryMarker) {
  std::string digest = media::sha256_hex(good);
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  serve(good, digest + " *yt-dlp_linux\r\n");
  auto r = media::ytdlp(ctx);
  EXPECT_TRUE(r.ok()) << r.error();
}

// Calls install_ytdlp directly, which makes a new attempt on every round here. Whatever step
// fails, neither the tool nor its .part file may remain, and the returned error must also be in
// the log.
TEST_F(Tool, FailedVerificationLeavesNothing) {
  struct Case {
    const char* what;
    int sums_status;
    std::string sums;
    int tool_status;
    std::string error_part;
  } cases[] = {
      {"mismatch", 200, sums_for("other bytes"), 200, "does not match"},
      {"no line", 200, media::sha256_hex(good) + "  yt-dlp_macos\n", 200, "no line for yt-dlp_linux"},
      {"short digest", 200, "abc  yt-dlp_linux\n", 200, "no line for yt-dlp_linux"},
      {"list 404", 404, "", 200, "checksum list could not be fetched (HTTP status 404)"},
      {"tool 404", 200, sums_for(good), 404, "Could not download yt-dlp: HTTP status 404"},
  };
  for (const auto& c : cases) {
    http->set(kSumsUrl, {c.sums_status, c.sums, "text/plain"});
    http->set(kToolUrl, {c.tool_status, good});
    auto r = media::install_ytdlp(ctx);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.what << ": " << r.error();
    EXPECT_FALSE(fs::exists(tool())) << c.what;
    EXPECT_FALSE(fs::exists(tools() / "yt-dlp.part")) << c.what;
    EXPECT_NE(slurp(file()).find("ERROR yt-dlp install failed: " + r.error()), std::string::npos) << c.what;
  }
  // The list is fetched first, so the two cases without a usable line and the one without a list
  // stop before the tool is requested.
  EXPECT_EQ(http->hits(kToolUrl), 2) << "only the mismatch and the 404 case download: nothing without a checksum";
}

TEST_F(Tool, ABrokenToolIsFetchedAgain) {
  // The second argument sets the exit code of the trial run, so this tool is present but fails
  // when tried.
  testing_support::write_tool(tool(), testing_support::fake_tool_script("exit 0", 1));
  serve(good, sums_for(good));
  auto r = media::ytdlp(ctx);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(slurp(tool()), good);
  EXPECT_EQ(app.events_named("media-progress").size(), 1u);
}

// The checksum matches here, so only the trial run can reject the copy. The failure is remembered:
// the next call refuses for a while instead of downloading the same bytes again, which keeps the
// hits at 1.
TEST_F(Tool, AFreshCopyThatDoesNotRunIsNotFetchedOnEveryCall) {
  const std::string broken = testing_support::fake_tool_script("exit 0", 3);
  serve(broken, sums_for(broken));
  auto r = media::ytdlp(ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("exit code 3"), std::string::npos) << r.error();
  EXPECT_FALSE(fs::exists(tool()));
  auto again = media::ytdlp(ctx);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("fetched again in 10 min"), std::string::npos) << again.error();
  EXPECT_EQ(http->hits(kToolUrl), 1);
}

TEST_F(Tool, TwoConcurrentInstallsMakeOneDownload) {
  serve(good, sums_for(good));
  // Slows the server's answers so that the second thread arrives while the first install is still
  // under way. It has to wait for that result and not start its own download.
  http->pause = 200ms;
  Result<Json> a = Json(), b = Json();
  std::thread t1([&] { a = media::install_ytdlp(ctx); });
  std::thread t2([&] { b = media::install_ytdlp(ctx); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_TRUE(a->is_null());
  EXPECT_EQ(http->hits(kToolUrl), 1);
  EXPECT_EQ(app.events_named("media-progress").size(), 1u);
}

// Surrounding white space and a plus sign are accepted; a sign below zero, stray letters or a
// value past 64 bits give 0, never a partial number such as 12 for "12a". Zero then counts as
// stale, so a damaged stamp leads to a check. The limit is one day: an age of 86400 seconds is
// still fresh, 86401 is not.
TEST(ToolStamp, ReadsAndAges) {
  struct Case {
    const char* text;
    std::uint64_t value;
  } cases[] = {{" 123\n", 123},
               {"+5", 5},
               {"-5", 0},
               {"abc", 0},
               {"", 0},
               {"12a", 0},
               {"18446744073709551615", 18446744073709551615ull},
               {"18446744073709551616", 0}};
  for (const auto& c : cases) EXPECT_EQ(media::read_stamp(c.text), c.value) << '"' << c.text << '"';
  EXPECT_FALSE(media::stamp_stale(1000, 1000 + 86400));
  EXPECT_TRUE(media::stamp_stale(1000, 1000 + 86401));
  EXPECT_TRUE(media::stamp_stale(2000, 1000)) << "a stamp in the future";
  EXPECT_TRUE(media::stamp_stale(0, 1700000000));
}

TEST_F(Tool, AStaleStampStartsTheSelfUpdateOnce) {
  for (const std::string& stamp :
       std::vector<std::string>{"abc", "-5", "99999999999", std::to_string(std::time(nullptr) - 86401)}) {
    // Clears the log of runs, so the count of updates starts from zero for each stamp.
    fs::remove(tools() / "args.log");
    testing_support::write_tool(tool(), good);
    std::ofstream(tools() / "yt-dlp.checked", std::ios::trunc) << stamp;
    ASSERT_TRUE(media::ytdlp(ctx).ok()) << stamp;
    // The stamp is already renewed when the call returns, which is what keeps the next call from
    // starting another update.
    EXPECT_NEAR(std::stod(slurp(tools() / "yt-dlp.checked")), static_cast<double>(std::time(nullptr)), 2) << stamp;
    // The update runs in the background, so the test polls for up to 200 * 10 ms = 2 s.
    for (int i = 0; i < 200 && calls_with("-U") == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(calls_with("-U"), 1u) << stamp;
    ASSERT_TRUE(media::ytdlp(ctx).ok());
    // Leaves time for a second update, started by mistake, to show up in the log.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls_with("-U"), 1u) << stamp << ": the new stamp is fresh";
  }
  EXPECT_EQ(http->total(), 0);
}

TEST(Ffmpeg, LookupOrderAndNoRelativeNames) {
  testing_support::TempDir tmp;
  const fs::path tools = tmp.path() / "tools", bin = tmp.path() / "bin", other = tmp.path() / "other";
  for (const auto& d : {tools, bin, other}) fs::create_directories(d);
  std::ofstream(bin / "ffmpeg") << "x";
  // The "other" folder holds no ffmpeg, so the search has to go on to the next PATH entry.
  EXPECT_EQ(base::paths::ffmpeg_in(tools, {}, other.string() + ":" + bin.string()), bin / "ffmpeg");
  std::ofstream(tools / "ffmpeg") << "x";
  EXPECT_EQ(base::paths::ffmpeg_in(tools, {}, bin.string()), tools / "ffmpeg");
  fs::remove(tools / "ffmpeg");
  fs::create_directories(tools / "ffmpeg");  // a folder of that name is passed over
  EXPECT_EQ(base::paths::ffmpeg_in(tools, {}, bin.string()), bin / "ffmpeg");

  // An empty or relative PATH entry would look in the working folder.
  const auto cwd = fs::current_path();
  // From inside bin, an empty entry or "." would find the ffmpeg there. The working folder belongs
  // to the whole process, so it is put back right after the two checks.
  fs::current_path(bin);
  EXPECT_EQ(base::paths::ffmpeg_in(std::nullopt, {}, ":."), std::nullopt);
  EXPECT_EQ(base::paths::ffmpeg_in(std::nullopt, {}, "::bin:"), std::nullopt);
  fs::current_path(cwd);
  EXPECT_EQ(base::paths::ffmpeg_in(std::nullopt, {}, ""), std::nullopt);

  // The converter's system folders come after the "tools" folder and before PATH.
  const fs::path system = tmp.path() / "system";
  fs::create_directories(system);
  std::ofstream(system / "ffmpeg") << "x";
  // The name in tools is still the folder made above, so it is passed over and the system folder
  // wins. Once a real file replaces it, tools comes first again.
  EXPECT_EQ(base::paths::ffmpeg_in(tools, {system}, bin.string()), system / "ffmpeg");
  fs::remove(tools / "ffmpeg");
  std::ofstream(tools / "ffmpeg") << "x";
  EXPECT_EQ(base::paths::ffmpeg_in(tools, {system}, bin.string()), tools / "ffmpeg");
}

// The downloads take the converter the recordings take: one the system installed before one that
// a PATH entry names.
TEST(Ffmpeg, TheSystemsConverterComesBeforePath) {
  // Works out the expected answer by walking the system folders in their own order and taking the
  // first match. A machine without one cannot show the precedence, so the test is skipped there.
  std::optional<fs::path> installed;
  for (const auto& folder : base::paths::kConverterFolders)
    if (fs::is_regular_file(folder / "ffmpeg")) {
      installed = folder / "ffmpeg";
      break;
    }
  if (!installed) GTEST_SKIP() << "no ffmpeg in the system's folders";
  testing_support::TempDir tmp;
  std::ofstream(tmp.path() / "ffmpeg") << "x";
  testing_support::FakeApp app;
  const char* was = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string path = was ? was : "";
  setenv("PATH", tmp.path().c_str(), 1);
  const auto found = media::ffmpeg(app);
  // Restored before the check, so a failure cannot leave later tests with the decoy's PATH.
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(found, installed);
}

TEST_F(Tool, AddressesComeFromTheDataFoldersServiceSettings) {
  serve(good, sums_for(good));
  fs::create_directories(app.data);
  // The temporary stream closes at the end of this statement, so the settings are fully written
  // before they are read.
  std::ofstream(app.data / "services.json")
      << Json{{"ytdlp_url", http->url(kToolUrl)}, {"ytdlp_checksums_url", http->url(kSumsUrl)}}.dump();
  auto r = media::ytdlp(ctx);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(http->hits(kToolUrl), 1);
  EXPECT_EQ(media::settings(app).tool_asset, "yt-dlp_linux");
}

TEST_F(Tool, MediaToolsTellsTheThumbnailHostOfTheServiceSettings) {
  // The pages draw a downloaded video's picture from this host; tests point it at loopback.
  app::commands::Table table = testing_support::table_of(media::register_tool_commands);
  // The services.json from SetUp sets only the two download addresses, so the host here is the
  // default. The second call sees the new value in the same context, which shows that the settings
  // are read again.
  auto before = testing_support::call(ctx, table, "media_tools", Json::object());
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_EQ((*before)["thumbnailHost"], "i.ytimg.com");
  // Only the type is checked, because whether ffmpeg is found depends on the machine.
  EXPECT_TRUE((*before)["ffmpeg"].is_boolean());
  fs::create_directories(app.data);
  std::ofstream(app.data / "services.json") << Json{{"youtube_thumbnail_host", "127.0.0.1:8443"}}.dump();
  auto after = testing_support::call(ctx, table, "media_tools", Json::object());
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ((*after)["thumbnailHost"], "127.0.0.1:8443");
}
