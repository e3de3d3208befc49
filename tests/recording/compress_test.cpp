// Finished recordings: compression and its size rules, reopening a compressed recording to
// continue it (the RIFF walk, the time base from "session.json", the refusals), the last
// recording and the two commands over it, a continuing start that waits for the folder's earlier
// writer, and a late stop that never writes over the console's summary. The converter is the
// real ffmpeg where its real output matters, a small script elsewhere; no child is left behind.
#include "recording/compress.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "base/paths.hpp"
#include "recording/commands.hpp"
#include "recording/session.hpp"
#include "support/fake_clock.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace testing_support;
using recording::session::Converter;

namespace {

// The processes this test process has started and not reaped yet (zombies included).
std::vector<std::string> children() {
  std::vector<std::string> out;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (std::string pid; in >> pid;) out.push_back(pid);
  }
  return out;
}

std::string u32le(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

std::string fmt_chunk(std::uint16_t channels = 1, std::uint32_t rate = 16000) {
  std::string s = "fmt " + u32le(16);
  s += std::string("\x01\x00", 2) + static_cast<char>(channels) + '\0';
  s += u32le(rate) + u32le(rate * 2 * channels);
  s += static_cast<char>(2 * channels);
  s += '\0';
  s += std::string("\x10\x00", 2);
  return s;
}

// Samples 1, 2, 3, ... as 16-bit little-endian bytes.
std::string ramp(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<std::uint16_t>(i + 1);
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
  }
  return s;
}

std::string riff(const std::string& chunks) { return "RIFF" + u32le(4 + chunks.size()) + "WAVE" + chunks; }

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class Finished : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_); }
  void TearDown() override {
    (void)recording::session::stop(std::nullopt);
    recording::session::wait_written();
    EXPECT_EQ(children(), std::vector<std::string>{}) << "a converter was left unreaped";
  }

  // A stand-in for ffmpeg: `body` runs with $out set to the last argument (the output file); every
  // argument list is appended to args.txt, one argument a line.
  Converter fake(const std::string& body) {
    const fs::path script = tmp_.path() / ("converter" + std::to_string(++scripts_));
    write(script, "#!/bin/sh\nfor a; do out=\"$a\"; echo \"$a\" >> '" + (tmp_.path() / "args.txt").string() +
                      "'; done\n" + body + "\n");
    fs::permissions(script, fs::perms::owner_all);
    return Converter{app::system_processes(), script};
  }
  Converter real() {
    auto ffmpeg = base::paths::find_ffmpeg(std::nullopt);
    EXPECT_TRUE(ffmpeg) << "ffmpeg is not installed (scripts/packages/listen.txt)";
    return Converter{app::system_processes(), ffmpeg.value_or("/nonexistent/ffmpeg")};
  }
  std::vector<std::string> args() const {
    std::vector<std::string> out;
    std::ifstream in(tmp_.path() / "args.txt");
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Records `samples` into a new folder, closed with `converter`; answers the folder once the
  // writer has finished.
  fs::path record(const std::string& name, const std::vector<float>& samples, const Converter& converter) {
    auto dir = recording::session::start(root_, name, 0, std::nullopt, {}, {}, converter);
    EXPECT_TRUE(dir.ok()) << dir.error();
    recording::session::audio(samples);
    EXPECT_TRUE(recording::session::stop(std::nullopt));
    recording::session::wait_written(*dir);
    return *dir;
  }

  TempDir tmp_;
  fs::path root_ = tmp_.path() / "sessions";
  int scripts_ = 0;
};

TEST_F(Finished, CompressionKeepsTheWavUnlessTheConverterGaveAWholeFile) {
  struct Case {
    const char* what;
    std::string body;
    bool compressed;
  };
  const Case cases[] = {
      {"exits 1", "head -c 5000 /dev/zero > \"$out\"; exit 1", false},
      {"killed by a signal", "head -c 5000 /dev/zero > \"$out\"; kill -9 $$", false},
      {"999 bytes", "head -c 999 /dev/zero > \"$out\"", false},
      {"no output", "exit 0", false},
      {"1000 bytes", "head -c 1000 /dev/zero > \"$out\"", true},
  };
  for (const auto& c : cases) {
    fs::remove(tmp_.path() / "args.txt");
    const fs::path dir = root_ / "r";
    fs::remove_all(dir);
    fs::create_directories(dir);
    write(dir / "audio.wav", std::string(44 + 3200, '\0'));
    write(dir / "audio.m4a", "the earlier compression");
    auto r = recording::session::compress(dir, fake(c.body));
    EXPECT_EQ(r.ok(), c.compressed) << c.what;
    EXPECT_FALSE(fs::exists(dir / "audio.part.m4a")) << c.what;
    EXPECT_EQ(fs::exists(dir / "audio.wav"), !c.compressed) << c.what;
    EXPECT_EQ(fs::file_size(dir / "audio.m4a"), c.compressed ? 1000u : 23u) << c.what;
    const std::vector<std::string> expected{
        "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",  (dir / "audio.wav").string(),     "-vn",
        "-c:a",     "aac",          "-b:a",      "48000", "-f", "mp4", (dir / "audio.part.m4a").string()};
    EXPECT_EQ(args(), expected) << c.what;
  }
  // A converter that cannot be started changes nothing.
  const fs::path dir = root_ / "r";
  write(dir / "audio.wav", std::string(44 + 3200, '\0'));
  fs::remove(dir / "audio.m4a");
  EXPECT_FALSE(recording::session::compress(dir, Converter{app::system_processes(), tmp_.path() / "missing"}).ok());
  EXPECT_FALSE(recording::session::compress(dir, Converter{}).ok());
  EXPECT_TRUE(fs::exists(dir / "audio.wav"));
  EXPECT_FALSE(fs::exists(dir / "audio.m4a"));
}

TEST_F(Finished, ARecordingCompressedByFfmpegIsContinuedOnItsRecordedTimeBase) {
  const Converter ffmpeg = real();
  std::vector<float> tone(16000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.25f * static_cast<float>(std::sin(i * 2 * M_PI * 440 / 16000));
  const fs::path dir = record("real", tone, ffmpeg);
  EXPECT_FALSE(fs::exists(dir / "audio.wav"));
  EXPECT_FALSE(fs::exists(dir / "audio.part.m4a"));
  ASSERT_GE(fs::file_size(dir / "audio.m4a"), 1000u);
  EXPECT_EQ(slurp(dir / "session.json"), R"({"audio_s":1.0})");

  // Continued: the earlier second comes back as a WAV of exactly the recorded length, whatever
  // the encoder's priming and padding made of it.
  auto again = recording::session::start(root_, "ignored", 5000, dir.string(), {}, {}, ffmpeg);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, fs::canonical(dir));
  EXPECT_FALSE(fs::exists(dir / "audio.m4a"));
  const std::string reopened = slurp(dir / "audio.wav");
  ASSERT_EQ(reopened.size(), 44u + 32000u);
  EXPECT_EQ(le_u32(reopened, 40), 32000u);
  EXPECT_EQ(reopened.substr(0, 4), "RIFF");
  recording::session::transcript(5000 + 8000, "after the break");
  recording::session::audio(std::vector<float>(8000, 0.5f));
  ASSERT_TRUE(recording::session::stop(std::nullopt));
  recording::session::wait_written(dir);
  EXPECT_EQ(slurp(dir / "transcript.jsonl"), "{\"t\":1.5,\"text\":\"after the break\"}\n");
  EXPECT_EQ(slurp(dir / "session.json"), R"({"audio_s":1.5})");
  // Compressed whole again; reopened, the WAV holds exactly the samples "session.json" counts.
  EXPECT_FALSE(fs::exists(dir / "audio.wav"));
  auto n = recording::session::reopen(dir, ffmpeg);
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n, 24000u);
  const std::string wav = slurp(dir / "audio.wav");
  EXPECT_EQ(le_u32(wav, 40) / 2, 24000u);
  EXPECT_EQ(wav.size(), 44u + 2 * 24000u);
  // The decoded audio is the recorded tone, give or take the codec.
  double sum = 0;
  for (std::size_t i = 2000; i < 14000; ++i) {
    std::int16_t v;
    std::memcpy(&v, wav.data() + 44 + 2 * i, 2);
    sum += static_cast<double>(v) * v;
  }
  EXPECT_NEAR(std::sqrt(sum / 12000), 0.25 / std::sqrt(2.0) * 32767, 600);
}

TEST_F(Finished, ReopeningWalksTheConvertersChunksAndRefusesWhatItCannotAppendTo) {
  const std::string data = ramp(100);
  struct Case {
    const char* what;
    std::string wav;                // what the converter writes
    std::optional<double> audio_s;  // in "session.json"
    std::string error;              // empty: continued
    std::uint32_t samples = 0;
    std::size_t ramp_kept = 0;  // samples of the ramp at the start of the rebuilt data
  };
  const Case cases[] = {
      {"a plain header", riff(fmt_chunk() + "data" + u32le(200) + data), std::nullopt, "", 100, 100},
      {"a LIST chunk first", riff(fmt_chunk() + "LIST" + u32le(26) + std::string(26, 'i') + "data" + u32le(200) + data),
       std::nullopt, "", 100, 100},
      {"an odd chunk and its pad byte",
       riff(fmt_chunk() + "odd " + u32le(3) + "abc" + '\0' + "data" + u32le(200) + data), std::nullopt, "", 100, 100},
      {"a data size past the end", riff(fmt_chunk() + "data" + u32le(0xFFFFFFF0u) + data), std::nullopt, "", 100, 100},
      {"a lone odd byte", riff(fmt_chunk() + "data" + u32le(201) + data + "x"), std::nullopt, "", 100, 100},
      {"longer than recorded: cut", riff(fmt_chunk() + "data" + u32le(200) + data), 60.0 / 16000, "", 60, 60},
      {"shorter than recorded: silence after", riff(fmt_chunk() + "data" + u32le(200) + data), 150.0 / 16000, "", 150,
       100},
      {"no fmt chunk", riff("data" + u32le(200) + data), std::nullopt, "", 100, 100},
      {"fewer than 20 bytes", std::string("RIFF\x04\0\0\0WAVE", 12), std::nullopt, "unreadable recording"},
      {"no data chunk", riff(fmt_chunk() + "LIST" + u32le(400) + data), std::nullopt, "unreadable recording"},
      {"stereo", riff(fmt_chunk(2) + "data" + u32le(200) + data), std::nullopt, "unreadable recording"},
      {"44.1 kHz", riff(fmt_chunk(1, 44100) + "data" + u32le(200) + data), std::nullopt, "unreadable recording"},
  };
  for (const auto& c : cases) {
    const fs::path dir = root_ / "c";
    fs::remove_all(dir);
    fs::create_directories(dir);
    write(dir / "audio.m4a", std::string(2000, 'm'));
    if (c.audio_s) write(dir / "session.json", nlohmann::json{{"audio_s", *c.audio_s}}.dump());
    write(tmp_.path() / "decoded.wav", c.wav);
    const Converter conv = fake("cp '" + (tmp_.path() / "decoded.wav").string() + "' \"$out\"");
    auto opened = recording::session::start(root_, "new", 0, dir.string(), {}, {}, conv);
    EXPECT_FALSE(fs::exists(dir / "audio.part.wav")) << c.what;
    if (!c.error.empty()) {
      ASSERT_FALSE(opened.ok()) << c.what;
      EXPECT_EQ(opened.error(), c.error) << c.what;
      EXPECT_TRUE(fs::exists(dir / "audio.m4a")) << c.what;
      EXPECT_FALSE(fs::exists(dir / "audio.wav")) << c.what;
      continue;
    }
    ASSERT_TRUE(opened.ok()) << c.what << ": " << opened.error();
    ASSERT_TRUE(recording::session::stop(std::nullopt));
    // The stop leaves the compression running; the next case removes this folder.
    recording::session::wait_written(dir);
    EXPECT_FALSE(fs::exists(dir / "audio.m4a")) << c.what;
    const std::string wav = slurp(dir / "audio.wav");
    ASSERT_EQ(wav.size(), 44u + 2u * c.samples) << c.what;
    EXPECT_EQ(wav.substr(0, 44),
              std::string(reinterpret_cast<const char*>(recording::session::wav_header(c.samples).data()), 44))
        << c.what;
    EXPECT_EQ(wav.substr(44, 2 * c.ramp_kept), data.substr(0, 2 * c.ramp_kept)) << c.what;
    EXPECT_EQ(wav.substr(44 + 2 * c.ramp_kept), std::string(2 * (c.samples - c.ramp_kept), '\0')) << c.what;
  }
}

TEST_F(Finished, ReopeningFailuresLeaveTheCompressedRecording) {
  const fs::path dir = root_ / "f";
  fs::create_directories(dir);
  write(dir / "audio.m4a", std::string(2000, 'm'));
  // A converter that fails after writing part of its output.
  auto failed = recording::session::start(root_, "new", 0, dir.string(), {}, {},
                                          fake("head -c 300 /dev/zero > \"$out\"; exit 1"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Could not reopen the recording to continue it.");
  EXPECT_EQ(args().front(), "-nostdin");
  EXPECT_EQ(args()[6], (dir / "audio.m4a").string());
  auto missing = recording::session::start(root_, "new", 0, dir.string(), {}, {},
                                           Converter{app::system_processes(), tmp_.path() / "missing"});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
  auto none = recording::session::start(root_, "new", 0, dir.string(), {}, {}, Converter{});
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().find("ffmpeg"), std::string::npos) << none.error();
  for (const char* gone : {"audio.wav", "audio.part.wav"}) EXPECT_FALSE(fs::exists(dir / gone)) << gone;
  EXPECT_EQ(fs::file_size(dir / "audio.m4a"), 2000u);

  // Through a link to the folder, and with both files (the WAV is continued, nothing converted).
  fs::create_directory_symlink(dir, tmp_.path() / "link");
  write(dir / "audio.wav", std::string(44 + 20, '\0'));
  fs::remove(tmp_.path() / "args.txt");
  auto both = recording::session::start(root_, "new", 0, (tmp_.path() / "link").string(), {}, {}, fake("exit 1"));
  ASSERT_TRUE(both.ok()) << both.error();
  EXPECT_EQ(*both, fs::canonical(dir));
  EXPECT_TRUE(args().empty());
}

TEST_F(Finished, TheLastRecordingAndHowLongItIs) {
  const auto now = std::chrono::system_clock::now();
  auto at = [&](const fs::path& p, std::chrono::seconds ago) {
    fs::last_write_time(p, std::chrono::file_clock::from_sys(now - ago));
  };
  struct Case {
    const char* what;
    std::string audio;  // "audio.wav" or "audio.m4a"
    std::size_t size;
    std::optional<std::string> session;  // "session.json"
    double audio_s;
  };
  const Case cases[] = {
      {"compressed, with session.json", "audio.m4a", 5000, R"({"audio_s":3600.5})", 3600.5},
      {"compressed, without session.json", "audio.m4a", 5000, std::nullopt, 0},
      {"47 bytes of WAV", "audio.wav", 47, std::nullopt, 1.5 / 16000},
      {"audio_s as a string", "audio.wav", 44 + 32000, R"({"audio_s":"9"})", 1.0},
      {"whole audio_s", "audio.m4a", 5000, R"({"audio_s":7})", 7.0},
      {"session.json not JSON", "audio.m4a", 5000, "{", 0},
      // Continued, then the program was killed: the WAV holds more than the last stop noted.
      {"a WAV longer than session.json says", "audio.wav", 44 + 3 * 32000, R"({"audio_s":2.0})", 3.0},
  };
  for (const auto& c : cases) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "older");
    write(root_ / "older" / "audio.wav", std::string(44, '\0'));
    at(root_ / "older" / "audio.wav", std::chrono::seconds(100));
    write(root_ / "afile", "x");  // a file is never a recording
    fs::create_directories(root_ / "empty");
    fs::create_directories(root_ / "last");
    write(root_ / "last" / c.audio, std::string(c.size, '\0'));
    at(root_ / "last" / c.audio, std::chrono::seconds(42));
    if (c.session) write(root_ / "last" / "session.json", *c.session);
    auto l = recording::session::latest(root_, now);
    ASSERT_TRUE(l) << c.what;
    EXPECT_EQ(l->name, "last") << c.what;
    EXPECT_EQ(l->dir, root_ / "last") << c.what;
    EXPECT_EQ(l->age_s, 42u) << c.what;
    EXPECT_DOUBLE_EQ(l->audio_s, c.audio_s) << c.what;
  }
  // A compression that ends while the folders are looked at removes "audio.wav" just after the
  // look found it (a link to nowhere stands for that moment): the folder is still the last one,
  // by its compressed audio.
  fs::remove(root_ / "last" / "audio.wav");
  fs::create_symlink(root_ / "gone.wav", root_ / "last" / "audio.wav");
  write(root_ / "last" / "audio.m4a", std::string(5000, '\0'));
  at(root_ / "last" / "audio.m4a", std::chrono::seconds(42));
  auto mid = recording::session::latest(root_, now);
  ASSERT_TRUE(mid);
  EXPECT_EQ(mid->name, "last");
  EXPECT_EQ(mid->age_s, 42u);
  fs::remove(root_ / "last" / "audio.wav");
  fs::remove(root_ / "last" / "audio.m4a");
  write(root_ / "last" / "audio.wav", std::string(44, '\0'));
  // A modification time ahead of now is age 0; of equal times the first one listed is kept.
  at(root_ / "last" / "audio.wav", std::chrono::seconds(-30));
  EXPECT_EQ(recording::session::latest(root_, now)->age_s, 0u);
  fs::remove_all(root_);
  for (const char* n : {"a", "b", "c"}) {
    fs::create_directories(root_ / n);
    write(root_ / n / "audio.wav", std::string(44, '\0'));
    at(root_ / n / "audio.wav", std::chrono::seconds(5));
  }
  std::string first;
  for (const auto& e : fs::directory_iterator(root_)) {
    first = e.path().filename().string();
    break;
  }
  EXPECT_EQ(recording::session::latest(root_, now)->name, first);
  fs::remove_all(root_);
  EXPECT_FALSE(recording::session::latest(root_, now));
  fs::create_directories(root_ / "noaudio");
  EXPECT_FALSE(recording::session::latest(root_, now));
}

TEST_F(Finished, TheLastSessionAndOpenFolderCommands) {
  FakeApp app;
  app.data = tmp_.path() / "data";
  Context ctx{app};
  auto table = table_of(recording::register_commands);
  EXPECT_EQ(*call(ctx, table, "last_session", Json::object()), Json(nullptr));  // no sessions folder

  const fs::path sessions = app.data / "sessions";
  fs::create_directories(sessions / "2026-12-13_10-30" / "deeper");
  write(sessions / "2026-12-13_10-30" / "audio.wav", std::string(44 + 64000, '\0'));
  write(sessions / "2026-12-13_10-30" / "session.json", R"({"audio_s":2.0})");
  auto last = call(ctx, table, "last_session", Json::object());
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->dump(), Json::parse(R"({"dir":")" + (sessions / "2026-12-13_10-30").string() +
                                      R"(","name":"2026-12-13_10-30","age_s":0,"audio_s":2.0})")
                              .dump());

  EXPECT_TRUE(call(ctx, table, "open_session_folder", Json{{"dir", nullptr}}).ok());
  EXPECT_TRUE(call(ctx, table, "open_session_folder", Json{{"dir", (sessions / "2026-12-13_10-30").string()}}).ok());
  auto deep = call(ctx, table, "open_session_folder", Json{{"dir", (sessions / "2026-12-13_10-30/deeper").string()}});
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "not a session folder");
  EXPECT_EQ(app.opened(), (std::vector<std::string>{sessions.string(), fs::canonical(sessions / "2026-12-13_10-30")}));

  // The sessions folder is made when it is opened before any recording.
  FakeApp fresh;
  fresh.data = tmp_.path() / "fresh";
  Context fctx{fresh};
  EXPECT_TRUE(call(fctx, table, "open_session_folder", Json::object()).ok());
  EXPECT_TRUE(fs::is_directory(fresh.data / "sessions"));
  FakeApp none;
  none.no_data_dir = true;
  Context nctx{none};
  EXPECT_EQ(call(nctx, table, "open_session_folder", Json::object()).error(), "no app data folder");
  EXPECT_EQ(*call(nctx, table, "last_session", Json::object()), Json(nullptr));
}

// A console continuing a recording reads back what the folder holds: the lines that parse, in
// order (a torn last line left out), and the time base the core continues after.
TEST_F(Finished, ReadSessionAnswersTheLineLogsAndTheTimeBase) {
  FakeApp app;
  app.data = tmp_.path() / "data";
  Context ctx{app};
  auto table = table_of(recording::register_commands);
  const fs::path sessions = app.data / "sessions";
  const fs::path dir = sessions / "2026-12-13_10-30";
  fs::create_directories(dir / "deeper");
  write(dir / "transcript.jsonl",
        "{\"t\":1.5,\"text\":\"the title of my sermon is grace\"}\nnot json\n"
        "{\"t\":9.0,\"text\":\"point one\"}\n{\"t\":12.0,\"te");
  write(dir / "slides.jsonl",
        "{\"body\":\"For God so loved\",\"kind\":\"verse\",\"sub\":\"KJV\",\"t\":2.0,\"title\":\"John 3:16\"}\n");
  write(dir / "audio.wav", std::string(44 + 2 * 24000, '\0'));
  write(dir / "session.json", R"({"audio_s":1.0})");

  auto got = call(ctx, table, "read_session", Json{{"dir", dir.string()}});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ((*got)["transcript"], Json::parse(R"([{"t":1.5,"text":"the title of my sermon is grace"},
                                                  {"t":9.0,"text":"point one"}])"));
  ASSERT_EQ((*got)["slides"].size(), 1u);
  EXPECT_EQ((*got)["slides"][0]["title"], "John 3:16");
  // The audio still in the WAV is what new lines continue after, whatever "session.json" noted.
  EXPECT_DOUBLE_EQ((*got)["audio_s"].get<double>(), 1.5);
  fs::remove(dir / "audio.wav");
  EXPECT_DOUBLE_EQ((*call(ctx, table, "read_session", Json{{"dir", dir.string()}}))["audio_s"].get<double>(), 1.0);

  // A folder from before the verses shown had a log of their own has none to give.
  EXPECT_EQ((*got)["verses"], Json(nullptr));
  write(dir / "verses.jsonl",
        "{\"label\":\"John 3:16\",\"t\":2.0,\"text\":\"For God so loved\",\"translation\":\"King James "
        "Version\"}\n{\"label\":\"Rom");
  EXPECT_EQ(
      (*call(ctx, table, "read_session", Json{{"dir", dir.string()}}))["verses"],
      Json::parse(R"([{"label":"John 3:16","t":2.0,"text":"For God so loved","translation":"King James Version"}])"));

  for (const fs::path& bad : {dir / "deeper", sessions, tmp_.path()})
    EXPECT_EQ(call(ctx, table, "read_session", Json{{"dir", bad.string()}}).error(), "not a session folder") << bad;
  fs::remove_all(dir / "deeper");
  fs::create_directories(sessions / "empty");
  auto empty = call(ctx, table, "read_session", Json{{"dir", (sessions / "empty").string()}});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ((*empty)["transcript"], Json::array());
  EXPECT_EQ((*empty)["verses"], Json(nullptr));
  EXPECT_EQ((*empty)["audio_s"], 0.0);
}

// A line log edited by hand or written by an older program: every object line still comes back,
// with the shape the pages are typed for, a key that is missing or of another type empty.
TEST_F(Finished, ReadSessionGivesEveryObjectLineTheLinesShape) {
  FakeApp app;
  app.data = tmp_.path() / "data";
  Context ctx{app};
  auto table = table_of(recording::register_commands);
  const fs::path dir = app.data / "sessions" / "edited";
  fs::create_directories(dir);
  write(dir / "transcript.jsonl",
        "{\"t\":3,\"text\":\"whole seconds\",\"extra\":1}\n{\"text\":\"no time\"}\n{\"t\":\"4\",\"text\":7}\n[1]\n");
  write(dir / "slides.jsonl", "{\"kind\":\"verse\",\"t\":2.5,\"title\":\"John 3:16\"}\n");
  write(dir / "verses.jsonl", "{\"label\":\"John 3:16\",\"t\":null}\n");

  auto got = call(ctx, table, "read_session", Json{{"dir", dir.string()}});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ((*got)["transcript"], Json::parse(R"([{"t":3.0,"text":"whole seconds"},{"t":0.0,"text":"no time"},
                                                  {"t":0.0,"text":""}])"));
  EXPECT_EQ((*got)["slides"], Json::parse(R"([{"body":"","kind":"verse","sub":"","t":2.5,"title":"John 3:16"}])"));
  EXPECT_EQ((*got)["verses"], Json::parse(R"([{"label":"John 3:16","t":0.0,"text":"","translation":""}])"));
}

TEST_F(Finished, ContinuingAFolderWaitsForItsEarlierWriterSoNoAudioIsLost) {
  auto clock = std::make_shared<FakeClock>();
  const fs::path dir = root_ / "break";
  fs::create_directories(dir);
  write(dir / "audio.wav", std::string(44, '\0'));
  // The writer is held opening its slide log (a pipe nobody reads yet) until the test lets it go.
  ASSERT_EQ(::mkfifo((dir / "slides.jsonl").c_str(), 0600), 0);
  auto opened =
      recording::session::start(root_, "x", 0, dir.string(), {}, clock, fake("head -c 4000 /dev/zero > \"$out\""));
  ASSERT_TRUE(opened.ok()) << opened.error();
  recording::session::audio(std::vector<float>(16000, 0.25f));
  // The stop gives up on the held writer; the next run continues the same folder at once.
  std::thread stopper([&] { (void)recording::session::stop(std::nullopt); });
  ASSERT_TRUE(clock->wait_blocked(1));
  clock->advance(std::chrono::seconds(3));
  stopper.join();
  std::atomic<bool> returned{false};
  Result<fs::path> again = err("not yet");
  std::thread next([&] {
    again = recording::session::start(root_, "x", 0, dir.string(), {}, {}, fake("exit 1"));
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(returned) << "the continuing start did not wait for the earlier writer";
  const int reader = ::open((dir / "slides.jsonl").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  next.join();
  ::close(reader);
  // The earlier writer compressed its second away before the new run looked at the folder, so
  // the new run had to reopen "audio.m4a" (which this converter refuses): nothing was appended to
  // a WAV that was about to go.
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Could not reopen the recording to continue it.");
  EXPECT_EQ(fs::file_size(dir / "audio.m4a"), 4000u);
  EXPECT_FALSE(fs::exists(dir / "audio.wav"));
  EXPECT_EQ(slurp(dir / "session.json"), R"({"audio_s":1.0})");
}

TEST_F(Finished, ALateStopNeverWritesOverTheConsolesSummary) {
  auto clock = std::make_shared<FakeClock>();
  const fs::path dir = root_ / "late";
  fs::create_directories(dir);
  write(dir / "audio.wav", std::string(44, '\0'));
  // The writer is held opening its slide log (a pipe nobody reads yet) until the test lets it go.
  ASSERT_EQ(::mkfifo((dir / "slides.jsonl").c_str(), 0600), 0);
  auto opened = recording::session::start(root_, "x", 0, dir.string(), {}, clock);
  ASSERT_TRUE(opened.ok()) << opened.error();
  std::thread stopper([&] { (void)recording::session::stop(std::string("from the stop")); });
  ASSERT_TRUE(clock->wait_blocked(1));
  clock->advance(std::chrono::seconds(3));
  stopper.join();
  // stop_listening has answered; the console saves its summary before the writer gets there.
  ASSERT_TRUE(recording::session::write_console_file(dir, "summary.md", "from the console").ok());
  const int reader = ::open((dir / "slides.jsonl").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Continuing the folder waits until that writer has ended.
  auto again = recording::session::start(root_, "x", 0, dir.string());
  ASSERT_TRUE(again.ok()) << again.error();
  ASSERT_TRUE(recording::session::stop(std::nullopt));
  EXPECT_TRUE(fs::exists(dir / "session.json"));
  EXPECT_EQ(slurp(dir / "summary.md"), "from the console");

  // A stop made after the console's save writes its own summary again.
  auto third = recording::session::start(root_, "x", 0, dir.string());
  ASSERT_TRUE(third.ok());
  ASSERT_TRUE(recording::session::stop(std::string("later stop")));
  ::close(reader);
  EXPECT_EQ(slurp(dir / "summary.md"), "later stop");
}

}  // namespace
