// ctest-label: pulse
// Capture through a real PulseAudio server (scripts/test.d/40-pulse.sh starts one): the input
// list, speech written into a pipe source coming out as 16 kHz mono of the played length and
// shape, a monitor opened by its server name, an unusable format, a source that vanishes while it
// is captured, and a start with no sound server that is refused without a trace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/commands.hpp"
#include "listening/audio.hpp"
#include "platform/audio_host_pulse.hpp"
#include "support/fake_engine.hpp"
#include "support/test_app.hpp"

using testing_support::slurp;

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// An unset variable gives an empty path, which SetUp turns into a fatal failure, so no test body
// runs without the server's files.
fs::path audio_dir() {
  const char* d = std::getenv("ORVANE_TEST_AUDIO_DIR");
  return d ? fs::path(d) : fs::path();
}

// Runs a program with an argument list; answers its exit status and what it printed.
std::pair<int, std::string> run(std::vector<std::string> args) {
  int out[2];
  if (::pipe(out) != 0) return {-1, ""};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    // execvp needs a null-terminated array of mutable char pointers. They point into args, the
    // function's own copy, so the strings are still there when exec reads them.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  // The output is read to its end before waitpid, because a child that fills the pipe would block
  // and never exit. The read ends only once every write end is closed, which is why the parent
  // closes its own first. Only standard output is collected.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, the same as a pipe that could not be made; 127 means the
  // program could not be started.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// Holds what a capture shares with its test: the app that records its events and the state it
// fills. The tests pass generation 1 to spawn_capture, matching SetUp, and TearDown moves the
// generation on to end whatever still captures. gtest runs TearDown before it destroys the
// fixture, so the wait there passes while app_ and state_ still exist.
class Pulse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(audio_dir().empty()) << "run through scripts/test.d/40-pulse.sh (needs a PulseAudio server)";
    hosts_ = platform::pulse_host_factory();
    state_.running->store(true);
    state_.generation->store(1);
  }
  void TearDown() override {
    state_.generation->store(99);
    // The capture thread sees the change within 100 ms and closes its stream.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }

  // Looks through all events recorded so far on every round, so a status that arrived before the
  // call counts too. Only a match at the very start of the text is accepted, and false means the
  // time ran out.
  bool wait_status_prefix(const std::string& prefix, int timeout_ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& e : app_.events_named("listen-status"))
        if (e.payload.get<std::string>().rfind(prefix, 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Waits until the clock has not moved for `quiet_ms` (at most 15 s); answers its value.
  std::uint64_t settled_clock(int quiet_ms = 700) {
    // Each change of the clock restarts the quiet period: with 700 ms, a clock that last moved at
    // 2.0 s is answered at about 2.7 s. A clock that never stops gives its latest value when the
    // limit is reached, and one that never starts gives its first.
    std::uint64_t last = state_.sample_clock->load();
    auto since = std::chrono::steady_clock::now();
    const auto give_up = since + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() - since < std::chrono::milliseconds(quiet_ms) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::uint64_t now = state_.sample_clock->load();
      if (now != last) {
        last = now;
        since = std::chrono::steady_clock::now();
      }
    }
    return last;
  }

  FakeApp app_;
  app::Services services_ = app::Services::system();
  listening::AudioHostFactory hosts_;
  listening::ListenState state_ = listening::ListenState::create();
};

TEST_F(Pulse, InputListNamesSourcesByDescriptionWithoutMonitors) {
  FakeApp app;
  Context ctx{app};
  ctx.services = services_;
  listening::use_audio_hosts(ctx, hosts_);
  auto table = testing_support::table_of(listening::register_commands);
  auto list = call(ctx, table, "list_audio_inputs", Json::object());
  ASSERT_TRUE(list.ok());
  std::vector<std::string> names = list->get<std::vector<std::string>>();
  EXPECT_NE(std::find(names.begin(), names.end(), "PipeMic"), names.end()) << list->dump();
  EXPECT_NE(std::find(names.begin(), names.end(), "Pipe24"), names.end()) << list->dump();
  // PulseAudio describes the monitor of an output as "Monitor of" and the output's description, so
  // that text in a name would mean a monitor got into the list.
  for (const auto& n : names) EXPECT_EQ(n.find("Monitor of"), std::string::npos) << n;
}

TEST_F(Pulse, SpeechThroughAPipeSourceComesOutAt16kWithItsLengthAndShape) {
  const std::string played = slurp(audio_dir() / "speech48.raw");     // s16le, 48 kHz, 2 channels
  const std::string ref_bytes = slurp(audio_dir() / "speech16.f32");  // the same speech, 16 kHz mono float
  // A frame is two channels of two bytes, so 48000 * 4 bytes is one second: the speech must be
  // longer than that for the length check to mean anything.
  ASSERT_GT(played.size(), 48000u * 4);
  std::vector<float> ref(ref_bytes.size() / 4);
  std::memcpy(ref.data(), ref_bytes.data(), ref.size() * 4);

  listening::spawn_capture(app_, hosts_, services_.clock, std::string("PipeMic"), state_, 1);
  ASSERT_TRUE(wait_status_prefix("Capturing from PipeMic"));
  // Samples may already have been counted between the start of the capture and this point, so the
  // produced length is measured as a difference.
  const std::uint64_t before = state_.sample_clock->load();

  // Played four times over, so the server's last partly filled fragment is small against the whole.
  const int repeats = 4;
  // Opening a FIFO for writing blocks until a reader has it open; here the server's pipe source is
  // that reader.
  int fd = ::open((audio_dir() / "pipemic").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  for (int r = 0; r < repeats; ++r) {
    // 19200 bytes are 4800 frames of 4 bytes, which is 100 ms at 48 kHz. The last piece of each
    // round may be shorter.
    for (std::size_t at = 0; at < played.size(); at += 19200) {  // 100 ms pieces, faster than real time
      const std::size_t n = std::min<std::size_t>(19200, played.size() - at);
      ASSERT_EQ(::write(fd, played.data() + at, n), static_cast<ssize_t>(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ::close(fd);
  // The pieces are written faster than they play, so the count is taken only after the clock has
  // stood still and the buffered audio has come through.
  const std::uint64_t produced = settled_clock() - before;
  // Bytes become frames (4 bytes each), then seconds, then samples at 16 kHz. For example, 192000
  // bytes played four times are 4 s, so 64000 samples are expected, give or take 320.
  const double played_s = static_cast<double>(played.size()) * repeats / 4.0 / 48000.0;
  const double expected = played_s * 16000.0;
  std::printf("played %.4f s, expected %.0f samples, produced %llu (%.3f %%)\n", played_s, expected,
              static_cast<unsigned long long>(produced), 100.0 * (static_cast<double>(produced) - expected) / expected);
  EXPECT_NEAR(static_cast<double>(produced), expected, expected * 0.005)
      << "played " << played_s << " s, produced " << produced << " samples";

  // The captured speech has the shape of the reference conversion.
  std::vector<float> got;
  {
    // The capture is still running and may add samples, so they are copied out under the lock and
    // compared afterwards.
    std::lock_guard l(state_.samples->m);
    got.assign(state_.samples->value.begin(), state_.samples->value.end());
  }
  ASSERT_GE(got.size(), ref.size());
  double best = 0;
  // The conversion may delay the signal a little, so the best match within 64 samples (4 ms)
  // either way counts. The correlation is divided by both energies, so loudness does not matter,
  // only shape.
  for (int lag = -64; lag <= 64; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    // The margin of 100 samples at each end is wider than the largest lag, so every shifted index
    // stays inside got. Adding 100 on the left, not subtracting it from the unsigned size, keeps a
    // short reference from wrapping around.
    for (std::size_t i = 100; i + 100 < ref.size(); ++i) {
      const long j = static_cast<long>(i) + lag;
      if (j < 0 || static_cast<std::size_t>(j) >= got.size()) continue;
      xy += ref[i] * got[j];
      xx += ref[i] * ref[i];
      yy += got[j] * got[j];
    }
    // A silent stretch has no energy and would divide by zero.
    if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  std::printf("best correlation with the reference conversion: %.4f\n", best);
  EXPECT_GT(best, 0.98);
}

TEST_F(Pulse, AMonitorIsOpenedByItsServerName) {
  listening::spawn_capture(app_, hosts_, services_.clock, std::string("mic.monitor"), state_, 1);
  ASSERT_TRUE(wait_status_prefix("Capturing from "));
  const auto t0 = std::chrono::steady_clock::now();
  const std::uint64_t c0 = state_.sample_clock->load();
  std::atomic<float> peak{0};
  std::atomic<bool> playing{true};
  // The level is a momentary value, so it is sampled every 10 ms during playback and the highest
  // is kept. The peak is checked after the join, when nothing writes it any more.
  std::thread watch([&] {
    while (playing) {
      float lv;
      {
        std::lock_guard l(state_.level->m);
        lv = state_.level->value;
      }
      if (lv > peak) peak = lv;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // run returns only when the player has exited, so the time measured below covers the whole
  // playback.
  auto [code, out] = run({"paplay", "-d", "mic", (audio_dir() / "speech.wav").string()});
  playing = false;
  watch.join();
  EXPECT_EQ(code, 0);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const std::uint64_t produced = state_.sample_clock->load() - c0;
  const double played_s = static_cast<double>(fs::file_size(audio_dir() / "speech48.raw")) / 4.0 / 48000.0;
  std::printf("monitor: played %.3f s in %.3f s, produced %.3f s\n", played_s, secs, produced / 16000.0);
  // The null sink runs on its own clock while something plays: at least the played audio comes
  // out, and no more than the time the player ran.
  EXPECT_GE(static_cast<double>(produced), played_s * 16000.0 * 0.97);
  // For 3 s of speech and a player that ran 3.2 s, between 46560 and 59200 samples pass.
  EXPECT_LE(static_cast<double>(produced), (secs + 0.5) * 16000.0);
  EXPECT_GT(peak.load(), 0.01f);
}

TEST_F(Pulse, SetUpRefusalsFromTheRealServer) {
  // A 24-bit input is not refused: the server hands it over as float.
  listening::spawn_capture(app_, hosts_, services_.clock, std::string("Pipe24"), state_, 1);
  ASSERT_TRUE(wait_status_prefix("Capturing from Pipe24"));
  // Moves the generation from 1 to 2, so the Pipe24 capture ends. The next one reports to its own
  // app, which keeps the two captures' statuses apart.
  state_.generation->fetch_add(1);
  FakeApp other;
  listening::spawn_capture(other, hosts_, services_.clock, std::string("No Such Input"), state_, 1);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (other.events_named("listen-status").empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto ev = other.events_named("listen-status");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].payload, Json("No input device found."));
}

TEST_F(Pulse, AStartWithNoSoundServerIsRefusedAndChangesNothing) {
  const char* before = std::getenv("PULSE_SERVER");
  // The text is copied because setenv may invalidate the pointer from getenv. Afterwards the
  // pointer only tells whether the variable was set at all, which decides between restoring and
  // removing it.
  const std::string saved = before ? before : "";
  ::setenv("PULSE_SERVER", ("unix:" + (audio_dir() / "no-server-here").string()).c_str(), 1);
  FakeApp app;
  Context ctx{app, app::AreaState::with(std::make_shared<listening::ListenState>(listening::ListenState::create()))};
  ctx.services = services_;
  listening::use_audio_hosts(ctx, hosts_);
  auto engine = std::make_shared<FakeEngine>();
  ctx.areas.put(fake_local_engine(engine));
  auto table = testing_support::table_of(listening::register_commands);
  const Json args{{"device", nullptr}, {"model", "base.en"}, {"sessionName", "x"}, {"continueSession", nullptr}};
  // A first attempt that left the running flag set would show up here as a different error on the
  // second.
  for (int attempt = 0; attempt < 2; ++attempt) {  // the second is refused the same way, not "already"
    auto r = call(ctx, table, "start_listening", args);
    ASSERT_FALSE(r.ok()) << r.value().dump();
    EXPECT_EQ(r.error(), "No input device found.");
    EXPECT_FALSE(ctx.areas.get<listening::ListenState>().running->load());
  }
  // The refusal has to come before any side effect: no session folder, no engine started, no event
  // sent.
  EXPECT_FALSE(fs::exists(app.data / "sessions"));
  EXPECT_EQ(engine->spawned.load(), 0);
  EXPECT_TRUE(app.events().empty());
  if (before)
    ::setenv("PULSE_SERVER", saved.c_str(), 1);
  else
    ::unsetenv("PULSE_SERVER");
}

TEST_F(Pulse, ASourceThatVanishesWhileCapturedIsReported) {
  const fs::path fifo = audio_dir() / "gone.fifo";
  // pactl prints the index of the module it loaded. It is trimmed of its line end below, since it
  // is passed back as an argument to unload exactly this module.
  auto [code, index] =
      run({"pactl", "load-module", "module-pipe-source", "source_name=gone", "file=" + fifo.string(),
           "format=float32le", "rate=44100", "channels=1", "source_properties=device.description=GoneSoon"});
  ASSERT_EQ(code, 0);
  while (!index.empty() && (index.back() == '\n' || index.back() == ' ')) index.pop_back();
  listening::spawn_capture(app_, hosts_, services_.clock, std::string("GoneSoon"), state_, 1);
  ASSERT_TRUE(wait_status_prefix("Capturing from GoneSoon"));
  EXPECT_EQ(run({"pactl", "unload-module", index}).first, 0);
  EXPECT_TRUE(wait_status_prefix(
      "Capture stopped: The requested device is no longer available. For example, it has been unplugged."));
  // The wait above is satisfied by one matching status; the count also rules out a second "Capture
  // stopped" report, whatever its reason, by this point.
  std::size_t stopped = 0;
  for (const auto& e : app_.events_named("listen-status"))
    if (e.payload.get<std::string>().rfind("Capture stopped: ", 0) == 0) {
      std::printf("reported: %s\n", e.payload.get<std::string>().c_str());
      ++stopped;
    }
  EXPECT_EQ(stopped, 1u);
}

}  // namespace
