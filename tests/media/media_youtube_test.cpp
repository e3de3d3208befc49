/*
 * A shell script is put where the download tool would be, so the real search, preview and download
 * code runs against answers chosen by the test, without the network. The Video fixture joins the
 * parts: tool_does() writes the script, a command or a media function starts it, runs() gives back
 * the arguments it received, and the events, the index and the media folder show the outcome.
 * tool_does() has to come before the call, and after any change of the clock, because it dates the
 * tool's last check. Rules that need no process, such as ids and progress lines, are tested as
 * plain functions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

#include "fake_tool.hpp"
#include "media/commands.hpp"
#include "media/run.hpp"
#include "media/store.hpp"
#include "media/tool.hpp"
#include "media/youtube.hpp"
#include "support/fake_clock.hpp"
#include "support/log_fixture.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::slurp;
using Args = std::vector<std::string>;

namespace {

// The file name the tool was told to write ("-o STAMP.%(ext)s"), as the shell sees it.
constexpr const char* kStampOf =
    "out=''; prev=''; for a in \"$@\"; do [ \"$prev\" = '-o' ] && out=\"$a\"; prev=\"$a\"; done\n"
    "stamp=${out%%.*}\n";

// ctx is built from app, and members are built in the order they are declared, so app has to stay
// above it. The table comes from the real register_commands, which lets a test reach a command by
// its name.
struct Video : testing_support::LogFixture {
  testing_support::FakeApp app;
  Context ctx{app, app::AreaState::with(std::make_shared<media::ToolInstall>())};
  app::commands::Table table = testing_support::table_of(media::register_commands);
  fs::path tools() const { return app.data / "tools"; }
  fs::path tool() const { return tools() / "yt-dlp"; }
  // A tool that is present, healthy and checked today.
  void tool_does(const std::string& body) {
    testing_support::write_tool(tool(), testing_support::fake_tool_script(body));
    // Checked "today" on the clock the code reads, so no self-update starts beside the call.
    std::ofstream(tools() / "yt-dlp.checked", std::ios::trunc)
        << std::chrono::duration_cast<std::chrono::seconds>(ctx.services.clock->now().time_since_epoch()).count();
  }
  // The tool's calls other than the health check.
  std::vector<Args> runs() {
    std::vector<Args> out;
    for (auto& c : testing_support::tool_calls(tools()))
      if (!(c.size() == 1 && c[0] == "--version")) out.push_back(c);
    return out;
  }
  Json done_event() {
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a timeout
    // the result is a null Json, so the caller's checks fail instead of reading the back of an
    // empty list.
    EXPECT_TRUE(app.wait_for("media-done", 20000));
    auto e = app.events_named("media-done");
    return e.empty() ? Json() : e.back().payload;
  }
};

}  // namespace

TEST(VideoId, Rule) {
  // Eleven characters from letters, digits, '-' and '_'. The row of dashes shows that a valid id
  // can look like an option.
  for (const char* ok : {"dQw4w9WgXcQ", "-----------", "___________", "a1B2c3D4e5F"})
    EXPECT_TRUE(media::video_id_ok(ok));
  // In turn: 10 characters, 12, a dot, a space, a letter outside ASCII, nothing. In UTF-8 the one
  // with é is 9 bytes plus 2, which makes 11, so a check of the length alone would accept it.
  for (const char* bad : {"dQw4w9WgXc", "dQw4w9WgXcQQ", "dQw4w9.gXcQ", "dQw4w9 gXcQ", "dQw4w9wgXé", ""})
    EXPECT_FALSE(media::video_id_ok(bad)) << bad;
}

namespace {

// The value after `option`, when the option is there once and has one.
std::optional<std::string> value_of(const Args& a, std::string_view option) {
  // The search for a second occurrence starts at the value. {"-o", "x"} gives "x", while {"-o"}
  // and {"-o", "x", "-o", "y"} give nullopt, so a repeated option can't pass as its first value.
  auto it = std::find(a.begin(), a.end(), option);
  if (it == a.end() || std::next(it) == a.end() || std::find(std::next(it), a.end(), option) != a.end())
    return std::nullopt;
  return *std::next(it);
}

bool has(const Args& a, std::string_view option) { return std::count(a.begin(), a.end(), option) == 1; }

}  // namespace

// What the tool must be told, whatever else a list holds or in what order: no user configuration
// (which could add options of its own), one video and never a playlist, the format the library
// can play, the converter only when there is one, progress lines the download reads, and the
// outside input (the query or the video) as the last argument alone.
TEST(VideoArgs, EveryListHoldsWhatTheCallNeeds) {
  const std::string watch = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
  struct Case {
    const char* what;
    Args args;
    std::string last;
    std::vector<std::pair<std::string, std::string>> values;  // option and its value
    std::vector<std::string> flags;
    std::vector<std::string> absent;
  } cases[] = {
      {"search", media::search_args("grace"), "ytsearch24:grace", {}, {"--flat-playlist", "-J"}, {"-f"}},
      {"preview",
       media::preview_args("dQw4w9WgXcQ"),
       watch,
       {{"-f", std::string(media::kPreviewSelector)}, {"--socket-timeout", "15"}},
       {"-J", "--no-playlist"},
       {"-o"}},
      {"audio",
       media::download_args("abc", "dQw4w9WgXcQ", "audio", fs::path("/usr/bin/ffmpeg")),
       watch,
       {{"-f", std::string(media::kAudioSelector)}, {"-o", "abc.%(ext)s"}, {"--match-filter", "!is_live"}},
       {"--no-playlist", "--newline", "--no-mtime"},
       {"--ffmpeg-location", "--merge-output-format"}},
      {"video without a converter",
       media::download_args("abc", "dQw4w9WgXcQ", "video", std::nullopt),
       watch,
       {{"-f", std::string(media::kSingleSelector)}, {"-o", "abc.%(ext)s"}, {"--match-filter", "!is_live"}},
       {"--no-playlist", "--newline", "--no-mtime"},
       {"--ffmpeg-location", "--merge-output-format"}},
      {"video with a converter",
       media::download_args("abc", "dQw4w9WgXcQ", "video", fs::path("/opt/ff/ffmpeg")),
       watch,
       {{"-f", std::string(media::kMergeSelector)},
        {"--merge-output-format", "mp4"},
        {"--ffmpeg-location", "/opt/ff/ffmpeg"},
        {"-o", "abc.%(ext)s"},
        {"--match-filter", "!is_live"}},
       {"--no-playlist", "--newline", "--no-mtime"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.args.empty());
    EXPECT_EQ(c.args.back(), c.last);
    EXPECT_EQ(std::count(c.args.begin(), c.args.end(), c.last), 1);
    for (const char* always : {"--ignore-config", "--no-warnings"}) EXPECT_TRUE(has(c.args, always)) << always;
    for (const auto& f : c.flags) EXPECT_TRUE(has(c.args, f)) << f;
    for (const auto& [option, value] : c.values) EXPECT_EQ(value_of(c.args, option), value) << option;
    for (const auto& a : c.absent) EXPECT_FALSE(has(c.args, a)) << a;
    for (const auto& a : c.args) EXPECT_FALSE(a.empty());
  }
  // The download's progress is read from these lines.
  const Args d = media::download_args("abc", "dQw4w9WgXcQ", "audio", std::nullopt);
  const auto progress = value_of(d, "--progress-template");
  ASSERT_TRUE(progress);
  // The prefix says which kind of progress the template is for and isn't printed. The field after
  // it yields text such as "  42.5%", the form progress_percent reads.
  EXPECT_TRUE(progress->starts_with("download:")) << *progress;
  EXPECT_NE(progress->find("%(progress._percent_str)s"), std::string::npos) << *progress;
}

TEST_F(Video, SearchQueriesStayOneArgumentThatIsNoOption) {
  tool_does("echo '{\"entries\":[]}'");
  const std::string queries[] = {"-U", "--exec x", "$(id)", "a;b", "line\nbreak", "`id`", "' \" *"};
  for (const auto& q : queries) {
    // Only the outer blanks are trimmed: "  --exec x " has to reach the tool as "ytsearch24:--exec
    // x", with its inner space.
    auto r = testing_support::call(ctx, table, "youtube_search", {{"query", "  " + q + " "}});
    ASSERT_TRUE(r.ok()) << q << ": " << r.error();
  }
  auto calls = runs();
  ASSERT_EQ(calls.size(), std::size(queries));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // The first four are --ignore-config, --no-warnings, --flat-playlist and -J in some order, and
    // the query is the fifth. If "--exec x" were split at its space there would be six.
    ASSERT_EQ(calls[i].size(), 5u) << queries[i];
    EXPECT_EQ(calls[i].back(), "ytsearch24:" + queries[i]);
  }
}

TEST_F(Video, BlankQueryStartsNothing) {
  auto r = testing_support::call(ctx, table, "youtube_search", {{"query", " \t\n"}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Json::array());
  EXPECT_FALSE(fs::exists(tools()));
}

TEST_F(Video, SearchMapsEntries) {
  // Kept are a, g and i. An entry goes when its id breaks the id rule (b, h), when it's upcoming
  // or live now (c, d), or when its duration is null or absent (e, f). A duration of the wrong
  // type doesn't drop g but becomes null, and a stream that has ended (i) counts as a normal
  // video.
  const Json doc = {{"entries", Json::array({
                                    {{"id", "aaaaaaaaaaa"}, {"title", "One"}, {"channel", "C"}, {"duration", 61.5}},
                                    {{"id", "bbbbbbbbbb"}, {"duration", 1}},  // 10 characters
                                    {{"id", "ccccccccccc"}, {"live_status", "is_upcoming"}, {"duration", 1}},
                                    {{"id", "ddddddddddd"}, {"live_status", "is_live"}, {"duration", 1}},
                                    {{"id", "eeeeeeeeeee"}, {"duration", nullptr}},
                                    {{"id", "fffffffffff"}},
                                    {{"id", "ggggggggggg"}, {"duration", "long"}, {"uploader", "U"}, {"title", 5}},
                                    {{"id", "hhhhhhhhhh."}, {"duration", 1}},
                                    {{"id", "iiiiiiiiiii"}, {"duration", 3}, {"live_status", "was_live"}},
                                })}};
  auto out = media::search_results(doc);
  ASSERT_EQ(out.size(), 3u) << out.dump();
  EXPECT_EQ(
      out[0].dump(),
      R"({"id":"aaaaaaaaaaa","title":"One","channel":"C","duration_s":61.5,"thumbnail":"https://i.ytimg.com/vi/aaaaaaaaaaa/mqdefault.jpg"})");
  EXPECT_EQ(out[1]["duration_s"], nullptr);
  EXPECT_EQ(out[1]["channel"], "U");
  EXPECT_EQ(out[1]["title"], "");
  EXPECT_EQ(out[2]["channel"], "");
  EXPECT_EQ(media::search_results(Json::array()), Json::array());
}

TEST_F(Video, SearchFailureIsTheLastErrorLine) {
  tool_does("printf 'WARNING: first\\nERROR: second\\r\\n' >&2; exit 1");
  EXPECT_EQ(media::youtube_search(ctx, "x").error(), "ERROR: second");
  tool_does("exit 2");
  EXPECT_EQ(media::youtube_search(ctx, "x").error(), "search failed");
  tool_does("echo 'not json'");
  EXPECT_FALSE(media::youtube_search(ctx, "x").ok());
}

TEST_F(Video, PreviewStreams) {
  auto r = media::preview_streams(
      {{"formats", Json::array({{{"manifest_url", "https://a/x.mpd"}}, {{"manifest_url", "https://m/index.m3u8"}}})}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->dump(), R"({"hls":"https://m/index.m3u8","video":null,"audio":null})");
  // A vcodec of "none" marks the sound, another value the picture. The first picture wins, so V2
  // is left out.
  r = media::preview_streams({{"requested_formats", Json::array({{{"vcodec", "avc1"}, {"url", "V"}},
                                                                 {{"vcodec", "none"}, {"url", "A"}},
                                                                 {{"vcodec", "vp9"}, {"url", "V2"}}})}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->dump(), R"({"hls":null,"video":"V","audio":"A"})");
  // A format with no vcodec counts as neither picture nor sound, so its address alone gives no
  // stream.
  r = media::preview_streams({{"requested_formats", Json::array({{{"url", "A"}}})}});
  EXPECT_EQ(r.error(), "YouTube gave no playable stream for this video.");
}

TEST_F(Video, PreviewRefusesBadIdsWithoutStartingTheTool) {
  for (const char* id : {"dQw4w9.gXcQ", "-U", "--exec=id", "dQw4w9WgXc"})
    EXPECT_EQ(testing_support::call(ctx, table, "youtube_preview_url", {{"videoId", id}}).error(), "bad video id")
        << id;
  EXPECT_FALSE(fs::exists(tools()));
}

TEST_F(Video, PreviewWatchdogStopsItsChildOnItsClock) {
  auto clock = std::make_shared<testing_support::FakeClock>();
  ctx.services.clock = clock;
  // exec turns the shell itself into sleep. Without it, stopping the child could leave a separate
  // sleep holding the pipe open.
  tool_does("echo 'ERROR: still waiting' >&2; exec sleep 60");
  auto answer = std::async(std::launch::async, [&] { return media::youtube_preview_url(ctx, "dQw4w9WgXcQ"); });
  // Waits up to 5 s of real time for the tool to start. Moving the clock sooner could put the 44 s
  // before the watchdog begins to count.
  for (int i = 0; i < 500 && runs().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(runs().size(), 1u);
  clock->advance(44s);
  // 44 of 45 s have passed on the fake clock; the 300 ms here are real time, given for a premature
  // stop to show.
  EXPECT_EQ(answer.wait_for(300ms), std::future_status::timeout) << "not before its time";
  clock->advance(1s);
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(answer.get().error(), "ERROR: still waiting");
}

TEST(Progress, Lines) {
  // "nan" and "inf" are numbers to the usual parsers, so a parse that succeeds isn't enough;
  // values outside 0 to 100 are refused as well. Blanks around the number and a doubled sign are
  // accepted, but text before it isn't, so a "[download]" line doesn't count as progress.
  struct Case {
    const char* line;
    std::optional<double> pct;
  } cases[] = {{"42.5%", 42.5},
               {"  100%", 100.0},
               {" 7.0 % ", 7.0},
               {"0%%", 0.0},
               {"nan%", std::nullopt},
               {"inf%", std::nullopt},
               {"-3%", std::nullopt},
               {"250%", std::nullopt},
               {"[download] 42.5%", std::nullopt},
               {"", std::nullopt},
               {"%", std::nullopt},
               {"1.2.3%", std::nullopt},
               {"Unknown%", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(media::progress_percent(c.line), c.pct) << c.line;
}

TEST(PickDownload, PassesOverIntermediatesWhateverTheOrder) {
  const std::vector<std::string> names = {"s.f137.mp4", "s.f140.m4a", "s.mp4.part", "s.mp4", "t.mp4", "s.mp4.ytdl"};
  // A folder may be listed in the order its files were made, so each of the six gets to be first
  // once: rot 3 starts with s.mp4, the right answer, and rot 0 with s.f137.mp4, a part for
  // merging.
  for (int rot = 0; rot < 6; ++rot) {
    testing_support::TempDir tmp;
    for (int i = 0; i < 6; ++i) std::ofstream(tmp.path() / names[(i + rot) % 6]) << "x";
    EXPECT_EQ(media::pick_download(tmp.path(), "s"), "s.mp4");
  }
  testing_support::TempDir tmp;
  std::ofstream(tmp.path() / "s.flac") << "x";
  EXPECT_EQ(media::pick_download(tmp.path(), "s"), "s.flac") << "an extension beginning with f is a result";
  EXPECT_EQ(media::pick_download(tmp.path(), "t"), std::nullopt);
}

TEST_F(Video, DownloadReportsProgressAndAddsTheItem) {
  // Names are relative, so the file lands in the folder the tool was started in. Two of the four
  // lines carry a usable percentage, and an empty intermediate is left beside the result to be
  // passed over.
  tool_does(std::string(kStampOf) +
            "echo '[download] Destination: x'\n"
            "echo '  42.5%'\n"
            "echo 'nan%'\n"
            "echo '100%'\n"
            ": > \"$stamp.f140.m4a\"; echo song > \"$stamp.m4a\"");
  ASSERT_TRUE(
      testing_support::call(ctx, table, "youtube_download",
                            {{"videoId", "dQw4w9WgXcQ"}, {"folder", "song-audio"}, {"title", "  "}, {"channel", ""}})
          ->is_null());
  Json done = done_event();
  EXPECT_EQ(done.dump(), R"({"error":null,"id":"dQw4w9WgXcQ","ok":true})");
  std::vector<double> pcts;
  for (const auto& e : app.events_named("media-progress")) {
    EXPECT_EQ(e.payload["id"], "dQw4w9WgXcQ");
    pcts.push_back(e.payload["percent"]);
  }
  EXPECT_EQ(pcts, (std::vector<double>{42.5, 100}));
  auto items = media::load(app.data / "media").items;
  ASSERT_EQ(items.size(), 1u);
  const auto& m = items[0];
  EXPECT_EQ(m.kind, "audio");
  EXPECT_EQ(m.title, "dQw4w9WgXcQ");
  EXPECT_EQ(m.channel, std::nullopt);
  EXPECT_EQ(m.youtube_id, "dQw4w9WgXcQ");
  // The item's id is the stamp that went into -o, so the file and its entry share one name.
  EXPECT_EQ(m.file, m.id + ".m4a");
  EXPECT_EQ(slurp(app.data / "media" / "song-audio" / m.file), "song\n");
  auto calls = runs();
  ASSERT_EQ(calls.size(), 1u);
  Args want = {tool().string()};
  for (auto& a : media::download_args(m.id, "dQw4w9WgXcQ", "audio", std::nullopt)) want.push_back(a);
  // The recorded call leaves out the program itself, so its path is put in front of both lists.
  calls[0].insert(calls[0].begin(), tool().string());
  EXPECT_EQ(calls[0], want);
}

TEST_F(Video, DownloadCommandRefusals) {
  auto dl = [&](const char* id, const char* folder) {
    return testing_support::call(ctx, table, "youtube_download",
                                 {{"videoId", id}, {"folder", folder}, {"title", "t"}, {"channel", "c"}});
  };
  EXPECT_EQ(dl("dQw4w9WgXcQ", "videos").error(), "unknown folder");
  EXPECT_EQ(dl("-U", "general-video").error(), "not a YouTube video id");
  EXPECT_EQ(dl("dQw4w9WgXc.", "general-video").error(), "not a YouTube video id");
}

TEST_F(Video, AFloodOnStandardErrorStillEndsWithDone) {
  // 1 MiB on standard error before a byte of standard output: a reader that waits on standard
  // output alone never sees the end.
  tool_does(std::string(kStampOf) +
            "head -c 1048576 /dev/zero | tr '\\0' 'e' >&2\n"
            "echo '50%'; echo v > \"$stamp.mp4\"");
  media::run_download(ctx, "dQw4w9WgXcQ", "general-video", "Title", "Chan");
  Json done = done_event();
  EXPECT_EQ(done["ok"], true) << done.dump();
  ASSERT_EQ(app.events_named("media-progress").size(), 1u);
  auto items = media::load(app.data / "media").items;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, "video");
  EXPECT_EQ(items[0].channel, "Chan");
  EXPECT_EQ(items[0].title, "Title");
}

TEST_F(Video, DownloadFailures) {
  // The first body shows that the last line with ERROR is quoted even when another line follows.
  // The second has no such line and gets the fixed text. The third exits with 0, so the missing
  // file is what tells of the failure.
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {"echo 'WARNING: x' >&2; echo 'ERROR: [youtube] gone' >&2; echo 'after' >&2; exit 1", "ERROR: [youtube] gone"},
      {"echo 'oops' >&2; exit 1", "download failed"},
      {"exit 0", "the download finished but no file was found"},  // a live video the filter skipped
  };
  for (const auto& c : cases) {
    tool_does(c.body);
    // Called directly, run_download has sent media-done by the time it returns, so no wait is
    // needed.
    media::run_download(ctx, "dQw4w9WgXcQ", "general-video", "t", "c");
    auto done = app.events_named("media-done").back().payload;
    EXPECT_EQ(done["ok"], false);
    EXPECT_EQ(done["error"], c.error);
    // The log grows from case to case, but the three errors differ, so an earlier line can't
    // satisfy a later check.
    EXPECT_NE(slurp(file()).find(std::string("ERROR YouTube download failed (dQw4w9WgXcQ): ") + c.error),
              std::string::npos);
  }
  EXPECT_EQ(app.events_named("media-done").size(), std::size(cases));
}

TEST_F(Video, DownloadWhoseIndexCannotBeSavedKeepsTheFile) {
  tool_does(std::string(kStampOf) + "echo v > \"$stamp.mp4\"");
  // A folder in the place of the temporary index file can't be opened for writing, which makes the
  // save fail.
  fs::create_directories(app.data / "media" / "index.json.part");
  media::run_download(ctx, "dQw4w9WgXcQ", "general-video", "t", "c");
  auto done = app.events_named("media-done").back().payload;
  EXPECT_EQ(done["ok"], false);
  EXPECT_FALSE(done["error"].get<std::string>().empty());
  std::size_t files = 0;
  for (auto& e : fs::directory_iterator(app.data / "media" / "general-video")) files += e.path().extension() == ".mp4";
  EXPECT_EQ(files, 1u);
}

TEST(LastLine, Table) {
  EXPECT_EQ(media::last_line("a\nb\n"), "b");
  EXPECT_EQ(media::last_line("a\r\nb\r\n"), "b");
  EXPECT_EQ(media::last_line("only"), "only");
  EXPECT_EQ(media::last_line(""), "");
  EXPECT_EQ(media::last_line_with("ERROR a\nx\nERROR b\ny", "ERROR"), "ERROR b");
  // nullopt, and not the last line, lets a caller fall back to its own message.
  EXPECT_EQ(media::last_line_with("x\ny", "ERROR"), std::nullopt);
}
