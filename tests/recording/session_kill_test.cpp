// A recording whose process is killed with SIGKILL in the middle: the WAV file is a valid prefix
// of what was fed (its header never claims more than the file holds), the line logs are whole,
// and a later run continues the folder after its last whole sample.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/json.hpp"
#include "listening/pcm.hpp"
#include "recording/session.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using testing_support::le_u32;
using testing_support::slurp;

namespace {

// Reads one line from the child's stdout, or "" after the timeout.
std::string read_line(int fd, int timeout_ms) {
  std::string line;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    if (::read(fd, &c, 1) != 1) return line;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return "";
}

std::vector<nlohmann::json> json_lines(const fs::path& p, bool& all_whole) {
  std::vector<nlohmann::json> out;
  const std::string text = slurp(p);
  all_whole = text.empty() || text.back() == '\n';
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    auto v = nlohmann::json::parse(l, nullptr, false);
    if (v.is_discarded()) all_whole = false;
    out.push_back(v);
  }
  return out;
}

TEST(RecordingCrash, AKilledRecordingLeavesAValidPrefixThatCanBeContinued) {
  testing_support::TempDir tmp;
  const fs::path root = tmp.path() / "sessions";
  fs::create_directories(root);
  const fs::path helper = fs::read_symlink("/proc/self/exe").parent_path() / "orvane_record_helper";
  ASSERT_TRUE(fs::exists(helper)) << helper;

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    const std::string h = helper.string(), r = root.string();
    char* argv[] = {const_cast<char*>(h.c_str()), const_cast<char*>(r.c_str()), const_cast<char*>("crash"), nullptr};
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(out[1]);
  const std::string dir_line = read_line(out[0], 10000);
  const std::string fed = read_line(out[0], 20000);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out[0]);
  ASSERT_EQ(fed, "fed");
  ASSERT_TRUE(WIFSIGNALED(status));
  const fs::path dir = dir_line;
  EXPECT_EQ(dir, root / "crash");

  // The audio: a header no larger than the data behind it, over a prefix of the fed ramp.
  const std::string wav = slurp(dir / "audio.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(wav.substr(36, 4), "data");
  const std::uint32_t claimed = le_u32(wav, 40);
  EXPECT_EQ(le_u32(wav, 4), 36 + claimed);
  EXPECT_EQ(claimed % 2, 0u);
  EXPECT_GT(claimed, 0u) << "the header was patched while recording";
  EXPECT_LE(44u + claimed, wav.size());
  const std::size_t samples = (wav.size() - 44) / 2;
  EXPECT_GT(samples, 16000u * 5);
  for (std::size_t i = 0; i < samples; ++i) {
    std::int16_t v;
    std::memcpy(&v, wav.data() + 44 + 2 * i, 2);
    ASSERT_EQ(v, listening::to_pcm16(static_cast<float>(i % 1000) / 1000.0f)) << "sample " << i;
  }

  // The line logs are whole lines; the closing files were never written, but the length noted
  // is the one the header was last patched to, never more than the file holds.
  bool whole = false;
  auto tl = json_lines(dir / "transcript.jsonl", whole);
  EXPECT_TRUE(whole);
  EXPECT_GT(tl.size(), 50u);
  for (std::size_t i = 0; i < tl.size(); ++i) EXPECT_EQ(tl[i]["text"], "line " + std::to_string(i));
  auto sl = json_lines(dir / "slides.jsonl", whole);
  EXPECT_TRUE(whole);
  EXPECT_GT(sl.size(), 10u);
  EXPECT_FALSE(fs::exists(dir / "transcript.txt"));
  auto noted = nlohmann::json::parse(slurp(dir / "session.json"), nullptr, false);
  ASSERT_TRUE(noted.is_object()) << slurp(dir / "session.json");
  const double noted_s = noted["audio_s"].get<double>();
  EXPECT_GT(noted_s, 0.0);
  EXPECT_LE(noted_s * 16000.0, static_cast<double>(samples));
  // In step with the header: noted at each patch, just before the header.
  const std::uint32_t claimed_samples = claimed / 2;  // whole samples
  EXPECT_GE(noted_s * 16000.0, static_cast<double>(claimed_samples));

  // A later run continues the folder after the last whole sample, with its times after the old audio.
  auto again = recording::session::start(root, "other", 5000, dir.string());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, fs::canonical(dir));
  recording::session::audio(std::vector<float>(16000, 0.5f));
  recording::session::transcript(5000 + 8000, "after the break");
  ASSERT_TRUE(recording::session::stop(std::nullopt));
  recording::session::wait_written(dir);  // the stop's own wait is bounded
  const std::string wav2 = slurp(dir / "audio.wav");
  ASSERT_EQ(wav2.size(), 44 + 2 * (samples + 16000));
  EXPECT_EQ(le_u32(wav2, 40), 2 * (samples + 16000));
  auto tl2 = json_lines(dir / "transcript.jsonl", whole);
  EXPECT_TRUE(whole);
  ASSERT_EQ(tl2.size(), tl.size() + 1);
  const double t = tl2.back()["t"].get<double>();
  EXPECT_NEAR(t, static_cast<double>(samples) / 16000.0 + 0.5, 0.006);
  std::istringstream txt(slurp(dir / "transcript.txt"));
  std::size_t n = 0;
  for (std::string l; std::getline(txt, l);) ++n;
  EXPECT_EQ(n, tl2.size());
}

}  // namespace
