// The service recording: folder names and the folder rule, the WAV header and sample conversion,
// a whole recording with its line logs and closing files, continuing an earlier folder, the plain
// transcript, torn line logs left by a crash, failed writes, the WAV size limit and the bounded
// wait of a stop. Time is a fake clock wherever it matters.
#include "recording/session.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/worker.hpp"
#include "listening/pcm.hpp"
#include "support/fake_clock.hpp"
#include "support/own_process.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Splits on line feeds. A closing line feed adds no empty entry and a last line without one still
// counts, so the size alone does not show whether a log ended cleanly.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(slurp(p));
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The session functions take no handle: the open recording is state of the whole process, shared
// by every test here. A test that leaves one open would hand it to the next.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_); }
  // Closes what a failed ASSERT may have left open. When the test has already stopped its
  // recording, this stop finds none and answers an empty optional, which is why the result is
  // dropped.
  void TearDown() override { (void)recording::session::stop(std::nullopt); }
  TempDir tmp_;
  // Built from tmp_, so it must stay declared after it: members are initialised in the order of
  // declaration.
  fs::path root_ = tmp_.path() / "sessions";
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
};

TEST(SessionNames, AreReducedToSafeCharacters) {
  // Characters outside the accepted set are dropped, not replaced; a name with nothing left
  // becomes "session", and a long one is cut at 64 characters. The literal with \xBC is split in
  // two because a hex escape takes every hex digit after it, and the b and e of "ber" are hex
  // digits.
  const std::pair<std::string, std::string> cases[] = {
      {"", "session"},
      {"::: ///", "session"},
      {"Sunday service 9:30", "Sundayservice930"},
      {"2026-12-13_10-30", "2026-12-13_10-30"},
      {"../../etc", "etc"},
      {"Gottesdienst \xC3\xBC"
       "ber",
       "Gottesdienstber"},
      {std::string(100, 'a'), std::string(64, 'a')},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(recording::session::safe_name(in), out) << in;
}

TEST_F(Recording, ATakenNameGetsTheNextFreeNumber) {
  fs::create_directories(root_ / "session");
  // A plain file takes a name just as a folder does. With "session" and "session_2" both taken,
  // the empty name, which falls back to "session", ends at "session_3".
  std::ofstream(root_ / "session_2") << "a file";
  auto dir = recording::session::start(root_, "", 0, std::nullopt);
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, root_ / "session_3");
}

// The rule is applied to the resolved path: the folder's real parent must be the root. The answer
// is the canonical path, or an empty optional when the folder is refused.
TEST_F(Recording, TheFolderRuleAcceptsOnlyFoldersDirectlyInside) {
  fs::create_directories(root_ / "a" / "b");
  std::ofstream(root_ / "file") << "x";
  fs::create_directories(tmp_.path() / "outside");
  fs::create_directory_symlink(root_ / "a", tmp_.path() / "link");
  const fs::path canon_a = fs::canonical(root_ / "a");
  EXPECT_EQ(recording::session::session_child(root_, root_ / "a"), canon_a);
  // The link itself lies outside the root but resolves to a direct child, so it is accepted and
  // the answer names the real folder, not the link.
  EXPECT_EQ(recording::session::session_child(root_, tmp_.path() / "link"), canon_a);
  EXPECT_EQ(recording::session::session_child(root_, root_ / "a" / ".." / "a"), canon_a);
  EXPECT_FALSE(recording::session::session_child(root_, root_ / "a" / "b"));
  EXPECT_FALSE(recording::session::session_child(root_, root_ / "file"));
  EXPECT_FALSE(recording::session::session_child(root_, tmp_.path() / "outside"));
  EXPECT_FALSE(recording::session::session_child(root_, root_ / "missing"));
  // The root is not its own child, so it cannot be taken for a recording.
  EXPECT_FALSE(recording::session::session_child(root_, root_));
}

TEST(WavFormat, HeaderAndSampleConversion) {
  auto h = recording::session::wav_header(16000);
  std::string s(h.begin(), h.end());
  ASSERT_EQ(s.size(), 44u);
  EXPECT_EQ(s.substr(0, 4), "RIFF");
  // The RIFF size counts everything after its own field, so the 44 header bytes less the first 8
  // give 36, plus 16000 samples of 2 bytes: 32036.
  EXPECT_EQ(le_u32(s, 4), 36u + 32000);
  EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le_u32(s, 16), 16u);
  // One 32-bit read covers two neighbouring 16-bit fields: the low half is the format, the high
  // half the channel count.
  EXPECT_EQ(le_u32(s, 20), 1u | (1u << 16));  // PCM, one channel
  EXPECT_EQ(le_u32(s, 24), 16000u);
  EXPECT_EQ(le_u32(s, 28), 32000u);
  // Again two fields in one read: 2 bytes for each sample frame in the low half, 16 bits a sample
  // in the high half.
  EXPECT_EQ(le_u32(s, 32), 2u | (16u << 16));
  EXPECT_EQ(s.substr(36, 4), "data");
  EXPECT_EQ(le_u32(s, 40), 32000u);
  // The sizes never wrap: the largest count is capped where both fields still fit.
  auto big = recording::session::wav_header(0xFFFFFFFFu);
  std::string b(big.begin(), big.end());
  EXPECT_EQ(le_u32(b, 40), 2u * recording::session::kMaxWavSamples);
  EXPECT_EQ(le_u32(b, 4), 36u + 2u * recording::session::kMaxWavSamples);
  // Adding 36 to a data size too near the 32-bit end would wrap to a small number, and the RIFF
  // size would then fall below the data size.
  EXPECT_GE(le_u32(b, 4), le_u32(b, 40));

  // Values beyond full scale are clamped, then scaled by 32767 and cut towards zero: 0.5 gives
  // 16383.5 and so 16383, where rounding would give 16384. NaN has no place on the scale and
  // becomes silence.
  const std::pair<float, std::int16_t> conv[] = {{1.5f, 32767},   {-1.5f, -32767}, {0.5f, 16383},
                                                 {-0.5f, -16383}, {NAN, 0},        {0.0f, 0},
                                                 {1.0f, 32767},   {-1.0f, -32767}, {INFINITY, 32767}};
  for (auto [x, v] : conv) EXPECT_EQ(listening::to_pcm16(x), v) << x;
}

TEST_F(Recording, AWholeRecordingWithLineLogsAndClosingFiles) {
  FakeApp app;
  // begin_session puts its recordings in the "sessions" folder below the app's data folder, so
  // this makes root_ the place where the recording appears.
  app.data = tmp_.path();
  // 48000 is the position in the listening stream, in samples at 16 kHz, where the recording
  // starts. Transcript times are counted from it, not from the start of the stream.
  recording::begin_session(app, clock_, nullptr, 48000, recording::SessionReq{"Morning", std::nullopt});
  auto dirs = app.events_named("session-dir");
  ASSERT_EQ(dirs.size(), 1u);
  const fs::path dir = root_ / "Morning";
  EXPECT_EQ(dirs[0].payload, Json(dir.string()));

  std::vector<float> block(1600);
  // A ramp from -0.5 up to just under 0.5, so the first and last samples differ and a lost or
  // swapped end of the audio would show.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i) / 1600.0f - 0.5f;
  for (int k = 0; k < 10; ++k) recording::session::audio(block);
  recording::session::transcript(48000 + 8000, "In the beginning");
  // Position 100 lies before the start at 48000. The time is held at 0.0 instead of going
  // negative, and the quotes and the line feed must be escaped so that the entry stays on one line
  // of the log.
  recording::session::transcript(100, "before the start \"quoted\"\n");
  // Slides and verses carry no sample position; their time is the clock's distance from the start.
  // 2504 ms is written as 2.5 in both logs.
  clock_->advance(std::chrono::milliseconds(2504));
  recording::session::slide("verse", "John 3:16", "For God so loved", "KJV");
  recording::session::verse("John 3:16", "King James Version", "For God so loved");
  auto closed = recording::session::stop(std::string("# Summary"));
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, dir);

  const std::string wav = slurp(dir / "audio.wav");
  // Ten blocks of 1600 samples make 16000, one second of audio, at 2 bytes each behind the 44-byte
  // header.
  ASSERT_EQ(wav.size(), 44u + 2 * 16000);
  EXPECT_EQ(le_u32(wav, 4), 36u + 32000);
  EXPECT_EQ(le_u32(wav, 40), 32000u);
  std::int16_t first, last;
  std::memcpy(&first, wav.data() + 44, 2);
  std::memcpy(&last, wav.data() + wav.size() - 2, 2);
  EXPECT_EQ(first, -16383);
  EXPECT_EQ(last, listening::to_pcm16(block.back()));

  auto tl = lines_of(dir / "transcript.jsonl");
  ASSERT_EQ(tl.size(), 2u);
  // (56000 - 48000) / 16000 = 0.5 seconds.
  EXPECT_EQ(tl[0], R"({"t":0.5,"text":"In the beginning"})");
  EXPECT_EQ(tl[1], R"({"t":0.0,"text":"before the start \"quoted\"\n"})");
  auto sl = lines_of(dir / "slides.jsonl");
  ASSERT_EQ(sl.size(), 1u);
  // The keys come in alphabetical order, because nlohmann's default JSON object sorts them; the
  // order of the arguments plays no part.
  EXPECT_EQ(sl[0], R"({"body":"For God so loved","kind":"verse","sub":"KJV","t":2.5,"title":"John 3:16"})");
  EXPECT_EQ(lines_of(dir / "verses.jsonl"),
            std::vector<std::string>{
                R"({"label":"John 3:16","t":2.5,"text":"For God so loved","translation":"King James Version"})"});

  // Stamps are cut to whole seconds, so 0.5 shows as 00:00:00. The second text ends in a line feed
  // of its own, which is kept, and the line's own feed after it leaves an empty line.
  EXPECT_EQ(slurp(dir / "transcript.txt"), "[00:00:00] In the beginning\n[00:00:00] before the start \"quoted\"\n\n");
  EXPECT_EQ(slurp(dir / "summary.md"), "# Summary");
  EXPECT_EQ(slurp(dir / "session.json"), R"({"audio_s":1.0})");

  // Nothing is open any more: feeding does nothing, stopping answers none at once.
  recording::session::transcript(60000, "late");
  recording::session::verse("John 3:17", "King James Version", "late");
  EXPECT_EQ(recording::session::open_dir(), std::nullopt);
  EXPECT_EQ(lines_of(dir / "transcript.jsonl").size(), 2u);
  EXPECT_EQ(lines_of(dir / "verses.jsonl").size(), 1u);
  EXPECT_FALSE(recording::session::stop(std::string("dropped")));
}

TEST_F(Recording, ContinuingAppendsAfterTheLastWholeSampleAndCarriesTheTimes) {
  // wav_len is the size of the old file in bytes, samples_before the whole samples found in it, t
  // and stamp the time of a line spoken half a second into the new run.
  struct Case {
    std::size_t wav_len;
    std::uint32_t samples_before;
    const char* t;
    const char* stamp;
  };
  // For 32045 bytes, (32045 - 44) / 2 leaves 16000 whole samples and one odd byte, so the new line
  // is at 1.0 + 0.5 = 1.5. A file of 10 bytes is shorter than a header and counts as no audio,
  // like one of exactly 44.
  for (auto c :
       {Case{32045, 16000, "1.5", "[00:00:01]"}, Case{10, 0, "0.5", "[00:00:00]"}, Case{44, 0, "0.5", "[00:00:00]"}}) {
    const fs::path dir = root_ / ("old" + std::to_string(c.wav_len));
    fs::create_directories(dir);
    {
      // Even the header bytes are filler here, so the count of old samples can come only from the
      // file's size. The header must be written anew, which the check for "RIFF" below confirms.
      std::string bytes(c.wav_len, '\x01');
      std::ofstream(dir / "audio.wav", std::ios::binary) << bytes;
      std::ofstream(dir / "transcript.jsonl", std::ios::binary) << R"({"t":0.2,"text":"old"})"
                                                                   "\n"
                                                                << R"({"t":0.3,"te)";  // torn by a crash
    }
    // With a folder to continue, the name plays no part: the old folder is opened and its
    // canonical path is the answer.
    auto opened = recording::session::start(root_, "ignored", 1000, dir.string());
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(*opened, fs::canonical(dir));
    recording::session::audio(std::vector<float>(16000, 0.25f));
    recording::session::transcript(1000 + 8000, "new");
    ASSERT_TRUE(recording::session::stop(std::nullopt));

    const std::string wav = slurp(dir / "audio.wav");
    const std::uint32_t total = c.samples_before + 16000;
    ASSERT_EQ(wav.size(), 44u + 2u * total) << c.wav_len;
    EXPECT_EQ(le_u32(wav, 40), 2u * total);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    std::int16_t appended;
    // Looks exactly where the first new sample belongs. If the odd byte of the 32045-byte file
    // were kept, every sample after it would be shifted by one byte and read as noise.
    std::memcpy(&appended, wav.data() + 44 + 2 * c.samples_before, 2);
    // 0.25 * 32767 = 8191.75, cut to 8191.
    EXPECT_EQ(appended, 8191);
    auto tl = lines_of(dir / "transcript.jsonl");
    ASSERT_EQ(tl.size(), 2u);  // the torn line is gone
    EXPECT_EQ(tl[1], std::string(R"({"t":)") + c.t + R"(,"text":"new"})");
    EXPECT_EQ(slurp(dir / "transcript.txt"), std::string("[00:00:00] old\n") + c.stamp + " new\n");
    // A stop without a summary writes no summary file.
    EXPECT_FALSE(fs::exists(dir / "summary.md"));
  }
}

TEST_F(Recording, ATornLastLineOfALineLogIsDroppedOrMendedWhenTheFolderIsContinued) {
  // What a crash can leave at the end of a line log, and what continuing keeps of it.
  struct Case {
    const char* what;
    std::string tail;  // after the whole line {"t":0.2,"text":"old"}
    std::vector<std::string> kept;
  };
  const std::string whole = R"({"t":0.2,"text":"old"})";
  const Case cases[] = {
      {"a character torn in two", "{\"t\":0.3,\"text\":\"caf\xC3", {whole}},
      {"a character torn after its first of three bytes", "{\"t\":0.3,\"text\":\"\xE2", {whole}},
      {"a JSON line cut short", R"({"t":0.3,"te)", {whole}},
      {"a whole line that lost its line feed", R"({"t":0.3,"text":"kept"})", {whole, R"({"t":0.3,"text":"kept"})"}},
      {"nothing torn", "", {whole}},
      {"a last line that is only bytes", "\xFF\xFE\x80", {whole}},
  };
  for (const auto& c : cases) {
    const fs::path dir = root_ / "torn";
    // Each case needs a fresh folder; otherwise the lines and closing files of the case before
    // would be continued as well.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Just the length of a header and no samples, so the old audio adds nothing to the new times.
    std::ofstream(dir / "audio.wav", std::ios::binary) << std::string(44, '\0');
    std::ofstream(dir / "transcript.jsonl", std::ios::binary) << whole << "\n" << c.tail;
    // The slide log gets the same tail. The case that is mended puts a line with transcript keys
    // here, and it is kept too: what counts is that the line is whole JSON, not which keys it has.
    std::ofstream(dir / "slides.jsonl", std::ios::binary)
        << R"({"body":"b","kind":"text","sub":"","t":1.0,"title":"A"})"
        << "\n"
        << c.tail;

    auto opened = recording::session::start(root_, "x", 0, dir.string(), {}, clock_);
    ASSERT_TRUE(opened.ok()) << c.what << ": " << opened.error();
    // 16000 samples after a start at 0, with no old audio before it, give 1.0.
    recording::session::transcript(16000, "after the break");
    recording::session::slide("text", "B", "b", "");
    ASSERT_TRUE(recording::session::stop(std::nullopt)) << c.what;

    auto tl = lines_of(dir / "transcript.jsonl");
    std::vector<std::string> expected = c.kept;
    expected.push_back(R"({"t":1.0,"text":"after the break"})");
    EXPECT_EQ(tl, expected) << c.what;
    std::string txt = "[00:00:00] old\n";
    // Only the whole line that lost its line feed is kept as a second entry. It must reach the
    // plain transcript as well, on a line of its own and not joined to the new one.
    if (c.kept.size() == 2) txt += "[00:00:00] kept\n";
    txt += "[00:00:01] after the break\n";
    EXPECT_EQ(slurp(dir / "transcript.txt"), txt) << c.what;
    auto sl = lines_of(dir / "slides.jsonl");
    ASSERT_EQ(sl.size(), c.kept.size() + 1) << c.what;
    // rfind with position 0 tests for a prefix. The slide's time is 0.0 because the fake clock has
    // not moved since the start.
    EXPECT_EQ(sl.back().rfind(R"({"body":"b","kind":"text","sub":"","t":0.0,"title":"B"})", 0), 0u) << c.what;
  }
}

TEST_F(Recording, ALineThatIsNotUtf8CostsOnlyItselfInThePlainTranscript) {
  // A log written before torn lines were mended may hold one in the middle.
  const fs::path dir = root_ / "old";
  fs::create_directories(dir);
  std::ofstream(dir / "transcript.jsonl", std::ios::binary) << R"({"t":1,"text":"one"})"
                                                            << "\n"
                                                            << "{\"t\":2,\"text\":\"caf\xC3\n"
                                                            << R"({"t":3,"text":"three"})"
                                                            << "\n";
  // Works on a folder by itself, with no recording open. The middle line is both cut short and not
  // UTF-8; it is left out, and the lines around it keep their own times.
  ASSERT_TRUE(recording::session::write_transcript_txt(dir).ok());
  EXPECT_EQ(slurp(dir / "transcript.txt"), "[00:00:01] one\n[00:00:03] three\n");
}

TEST_F(Recording, AFolderThatCannotBeContinuedGivesANewOne) {
  fs::create_directories(root_ / "a" / "deep");
  // This folder does hold audio, so it can be refused only for lying two levels below the root.
  // "noaudio" is the reverse: in the right place, but with nothing to continue.
  std::ofstream(root_ / "a" / "deep" / "audio.wav") << "x";
  fs::create_directories(root_ / "noaudio");
  fs::create_directories(tmp_.path() / "elsewhere");
  std::ofstream(tmp_.path() / "elsewhere" / "audio.wav") << "x";
  std::ofstream(root_ / "plainfile") << "x";
  for (const fs::path& cont :
       {root_ / "a" / "deep", root_ / "noaudio", tmp_.path() / "elsewhere", root_ / "plainfile", root_ / "missing"}) {
    // A folder that cannot be continued is no error: the start succeeds under the given name
    // instead.
    auto opened = recording::session::start(root_, "Fresh", 0, cont.string());
    ASSERT_TRUE(opened.ok()) << cont;
    EXPECT_EQ(opened->parent_path(), root_) << cont;
    // Only the beginning is compared, since the folders of earlier rounds still exist and each
    // later round gets a numbered name such as "Fresh_2".
    EXPECT_EQ(opened->filename().string().rfind("Fresh", 0), 0u) << cont;
    ASSERT_TRUE(recording::session::stop(std::nullopt));
  }
}

TEST_F(Recording, AFolderThatCannotBeMadeIsReportedAndListeningGoesOn) {
  FakeApp app;
  // The data path is a plain file, so no sessions folder can be made below it.
  app.data = tmp_.path() / "blocked";
  std::ofstream(app.data) << "a file where the data folder should be";
  recording::begin_session(app, app::system_clock(), nullptr, 0, recording::SessionReq{"x", std::nullopt});
  auto st = app.events_named("listen-status");
  ASSERT_EQ(st.size(), 1u);
  // Only the fixed beginning is checked; the reason after it depends on the system.
  EXPECT_EQ(st[0].payload.get<std::string>().rfind("Listening, but could not record the session: ", 0), 0u);
  EXPECT_TRUE(app.events_named("session-dir").empty());
  recording::session::audio(std::vector<float>(10, 0.1f));  // no recording: nothing happens
  EXPECT_FALSE(recording::session::stop(std::nullopt));

  // Having no data folder at all is treated differently from a folder that cannot be made: nothing
  // is recorded and no event tells of it.
  FakeApp none;
  none.no_data_dir = true;
  recording::begin_session(none, app::system_clock(), nullptr, 0, recording::SessionReq{"x", std::nullopt});
  EXPECT_TRUE(none.events().empty());
}

TEST_F(Recording, PlainTranscriptFromTheLineLog) {
  const fs::path dir = root_ / "t";
  fs::create_directories(dir);
  EXPECT_TRUE(recording::session::write_transcript_txt(dir).ok());
  EXPECT_FALSE(fs::exists(dir / "transcript.txt"));  // no line log, nothing written
  // One line for each way an entry can be odd: a carriage return before the line feed, text that
  // is not JSON, no time, a time of 100 hours, a negative time, values of the wrong type, and no
  // line feed at the end.
  std::ofstream(dir / "transcript.jsonl", std::ios::binary) << R"({"t":3725.99,"text":"one"})"
                                                               "\r\n"
                                                            << "not json\n"
                                                            << R"({"text":"no time"})"
                                                               "\n"
                                                            << R"({"t":360000,"text":"long"})"
                                                               "\n"
                                                            << R"({"t":-5,"text":"negative"})"
                                                               "\n"
                                                            << R"({"t":"7","text":5})"
                                                               "\n"
                                                            << R"({"t":61.9,"text":"last, no line feed"})";
  ASSERT_TRUE(recording::session::write_transcript_txt(dir).ok());
  // 3725.99 is 1 h, 2 min and 5 s with the fraction cut. Hours grow past two digits when needed,
  // as 360000 s shows. A missing, negative or non-number time becomes zero, a text that is not a
  // string becomes empty, and the line that is not JSON is left out.
  EXPECT_EQ(slurp(dir / "transcript.txt"),
            "[01:02:05] one\n[00:00:00] no time\n[100:00:00] long\n[00:00:00] negative\n[00:00:00] \n"
            "[00:01:01] last, no line feed\n");
}

TEST_F(Recording, AFailedWriteIsTakenBackAndToldOnce) {
  std::vector<std::string> told;
  std::mutex m;
  auto opened = recording::session::start(
      root_, "full", 0, std::nullopt,
      [&](const std::string& t) {
        // The notice comes from the writer's thread while the test runs on its own, so both take
        // this lock around the list.
        std::lock_guard l(m);
        told.push_back(t);
      },
      clock_);
  ASSERT_TRUE(opened.ok());
  const fs::path dir = *opened;
  // The file may grow to 1.5 blocks: the second block is written in part, the third not at all.
  struct sigaction ign {
  }, old{};
  // By default SIGXFSZ ends the process when a write passes the file size limit. Ignored, the
  // write fails with an error instead, which is the failure wanted here.
  ign.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ign, &old);
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  // 3044 bytes: the first block of 2000 bytes ends at 2044, and the second finds room for 1000 of
  // its 2000. Only the soft limit is lowered, so it can be raised again afterwards.
  small.rlim_cur = 44 + 2 * 1500;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  for (int k = 0; k < 3; ++k) recording::session::audio(std::vector<float>(1000, 0.5f));
  // Messages are handled in order: once this line is in the log, all three blocks have been.
  recording::session::transcript(0, "marker");
  // Gives the writer up to about five seconds. Raising the limit before it has handled all three
  // blocks would let the later ones succeed and leave no failure to test.
  for (int i = 0; i < 5000 && slurp(dir / "transcript.jsonl").find("marker") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The limit goes back up before the signal's old handling returns; the other way round, a write
  // past the limit in between could end the test process.
  setrlimit(RLIMIT_FSIZE, &before);
  sigaction(SIGXFSZ, &old, nullptr);
  recording::session::audio(std::vector<float>(500, 0.5f));  // room again: later audio is recorded
  ASSERT_TRUE(recording::session::stop(std::nullopt));

  std::lock_guard l(m);
  // Two blocks failed, but only the first failure is told.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind("Could not write the recording's audio: ", 0), 0u) << told[0];
  const std::string wav = slurp(dir / "audio.wav");
  // The first 1000 samples and the last 500. The half of the second block that did reach the file
  // is cut off again; left in place, it would make 2000 samples.
  EXPECT_EQ(wav.size(), 44u + 2 * 1500);
  EXPECT_EQ(le_u32(wav, 40), 2u * 1500);
  // 1500 / 16000 = 0.09375 seconds, so the noted length counts only the audio that was kept.
  EXPECT_EQ(slurp(dir / "session.json"), R"({"audio_s":0.09375})");
}

TEST_F(Recording, AudioStopsAtTheLongestWavAndTheHeaderStaysTrue) {
  const fs::path dir = root_ / "long";
  fs::create_directories(dir);
  {
    // A sparse file just short of the limit stands for 37 hours of audio.
    int fd = ::open((dir / "audio.wav").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Leaves room for exactly ten more samples. The cast makes the product be computed as off_t,
    // since the file size may not fit in 32 bits.
    ASSERT_EQ(::ftruncate(fd, 44 + 2 * static_cast<off_t>(recording::session::kMaxWavSamples - 10)), 0);
    ::close(fd);
  }
  std::vector<std::string> told;
  std::mutex m;
  auto opened = recording::session::start(root_, "x", 0, dir.string(), [&](const std::string& t) {
    std::lock_guard l(m);
    told.push_back(t);
  });
  ASSERT_TRUE(opened.ok()) << opened.error();
  // Ten of these 100 samples still fit and are written; the rest, and the whole next block, are
  // dropped. One notice covers both.
  recording::session::audio(std::vector<float>(100, 0.5f));
  recording::session::audio(std::vector<float>(100, 0.5f));
  ASSERT_TRUE(recording::session::stop(std::nullopt));
  EXPECT_EQ(fs::file_size(dir / "audio.wav"), 44u + 2ull * recording::session::kMaxWavSamples);
  std::string head(44, '\0');
  // Reads the header alone; loading the whole file would take gigabytes of memory.
  std::ifstream(dir / "audio.wav", std::ios::binary).read(head.data(), 44);
  EXPECT_EQ(le_u32(head, 40), 2u * recording::session::kMaxWavSamples);
  std::lock_guard l(m);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("longest length a WAV file can hold"), std::string::npos);
}

TEST_F(Recording, StopWaitsAtMostThreeSecondsForAStuckWriter) {
  auto opened = recording::session::start(root_, "stuck", 0, std::nullopt, {}, clock_);
  ASSERT_TRUE(opened.ok());
  std::optional<fs::path> closed;
  // Atomic because it is read while the stopper still runs. closed needs no such care, as it is
  // read only after the join.
  std::atomic<bool> returned{false};
  {
    // The writer acknowledges only once it holds the compression lock; holding it here keeps the
    // writer from acknowledging.
    std::lock_guard hold(recording::session::compression_lock());
    // The stop blocks until the clock moves, and this thread must move it, so the stop needs a
    // thread of its own.
    std::thread stopper([&] {
      closed = recording::session::stop(std::string("s"));
      returned = true;
    });
    // The writer has written its closing files and waits for the lock; the stop waits on the clock.
    for (int i = 0; i < 5000 && !fs::exists(*opened / "session.json"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The clock may move only once the stop is waiting on it; moved earlier, the three seconds
    // would be counted from the later time.
    ASSERT_TRUE(clock_->wait_blocked(1));
    clock_->advance(std::chrono::milliseconds(2999));
    ASSERT_TRUE(clock_->wait_blocked(1));
    EXPECT_FALSE(returned);
    // The 3000th millisecond: 2999 were not enough, and this one ends the wait.
    clock_->advance(std::chrono::milliseconds(1));
    // Joined while the lock is still held, so the stop can have returned only because its time ran
    // out, not because the writer acknowledged.
    stopper.join();
  }
  // A stop that gives up waiting still names the folder it closed.
  EXPECT_EQ(closed, *opened);
  // The closing files were written before the writer waited for the lock.
  EXPECT_TRUE(fs::exists(*opened / "summary.md"));
  EXPECT_TRUE(fs::exists(*opened / "session.json"));
}

}  // namespace

TEST_F(Recording, TheEndOfTheProgramLeavesTheRecordingOpenWithWhatWasSent) {
  // The quit stops the writer through its stop token: what was sent is written and the header and
  // the noted length are true, but nothing closes the recording, so a later run continues it.
  // An earlier stop of the folder noted a shorter length than it now holds. After the end no
  // worker starts: the run that quits is a process of its own, and the later run is this one.
  const auto sessions_of = [](pid_t later_run) {
    // Both processes must arrive at the same folder: the one that quits passes its parent's
    // process id, the later run its own.
    return fs::temp_directory_path() / ("orvane-quit-" + std::to_string(later_run));
  };
  EXPECT_OWN_PROCESS([&] {
    const fs::path root = sessions_of(getppid());
    const fs::path folder = root / "quit";
    fs::create_directories(folder);
    std::ofstream(folder / "audio.wav", std::ios::binary) << std::string(44, '\0');
    std::ofstream(folder / "session.json") << R"({"audio_s":0.5})";
    auto dir = recording::session::start(root, "quit", 0, folder.string());
    ASSERT_TRUE(dir.ok()) << dir.error();
    EXPECT_EQ(recording::session::open_dir(), fs::canonical(folder));
    // 20 blocks of 1600 samples are 32000, two seconds.
    for (int i = 0; i < 20; ++i) recording::session::audio(std::vector<float>(1600, 0.5f));
    recording::session::transcript(16000, "before the quit");
    const auto report = base::worker::stop_all(std::chrono::seconds(2));
    EXPECT_TRUE(report.still_running.empty());
    // The recording's writer is the one worker running in this process.
    EXPECT_EQ(report.stopped, 1u);
    const std::string wav = slurp(*dir / "audio.wav");
    ASSERT_EQ(wav.size(), 44u + 2u * 32000u);
    EXPECT_EQ(le_u32(wav, 40), 2u * 32000u);
    EXPECT_EQ(lines_of(*dir / "transcript.jsonl"), std::vector<std::string>{R"({"t":1.0,"text":"before the quit"})"});
    // The earlier 0.5 is replaced by the true length, 32000 / 16000 = 2.0.
    EXPECT_EQ(slurp(*dir / "session.json"), R"({"audio_s":2.0})");
    // The plain transcript is a closing file, written by a stop of the recording and not by the
    // end of its worker.
    EXPECT_FALSE(fs::exists(*dir / "transcript.txt"));
  });

  const fs::path root = sessions_of(getpid());
  const fs::path dir = root / "quit";
  auto again = recording::session::start(root, "ignored", 100000, dir.string());
  ASSERT_TRUE(again.ok()) << again.error();
  recording::session::transcript(100000 + 16000, "after");
  ASSERT_TRUE(recording::session::stop(std::nullopt));
  auto tl = lines_of(dir / "transcript.jsonl");
  ASSERT_EQ(tl.size(), 2u);
  EXPECT_EQ(tl[0], R"({"t":1.0,"text":"before the quit"})");
  // Two seconds of old audio and (116000 - 100000) / 16000 = 1 second into this run give 3.0.
  EXPECT_EQ(tl[1], R"({"t":3.0,"text":"after"})");
  std::error_code ec;
  // The folder lies outside the fixture's temporary folder, so the test removes it itself; the
  // error code keeps a failed removal from throwing.
  fs::remove_all(root, ec);
}
