// The segmenter thread through a scripted decoder: events, timing, health, failures, drills and
// stopping, over a ListenState fed with synthetic audio the way capture feeds it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/log.hpp"
#include "listening/engines/segmented.hpp"
#include "listening/engines/stt_decoder.hpp"
#include "support/test_app.hpp"

using testing_support::slurp;

using namespace listening;
using namespace listening::engines;
using testing_support::FakeApp;
using namespace std::chrono_literals;

namespace {

constexpr float kVoiceAmp = 0.1f;
constexpr float kQuietAmp = 0.0005f;

// What the scripted model answers, and what it was asked.
struct Script {
  std::mutex m;
  std::function<Result<std::string>(const std::vector<float>&, const DecodeOptions&)> answer;
  std::vector<std::pair<std::size_t, bool>> calls;  // (span length, partial)
};

struct ScriptedDecoder : Decoder {
  std::shared_ptr<Script> s;
  Result<std::string> decode(const std::vector<float>& samples, const DecodeOptions& o) override {
    std::function<Result<std::string>(const std::vector<float>&, const DecodeOptions&)> f;
    {
      std::lock_guard l(s->m);
      s->calls.emplace_back(samples.size(), o.partial);
      f = s->answer;
    }
    return f(samples, o);
  }
};

std::shared_ptr<LoadedModel> scripted_model(std::shared_ptr<Script> s) {
  auto m = std::make_shared<LoadedModel>();
  m->id = "tiny.en";
  m->new_state = [s]() -> Result<std::unique_ptr<Decoder>> {
    auto d = std::make_unique<ScriptedDecoder>();
    d->s = s;
    return std::unique_ptr<Decoder>(std::move(d));
  };
  return m;
}

// Appends audio the way capture does (under the buffer lock, clock advanced with it), four times
// faster than real time: 1600 samples every 25 ms, following (amplitude, samples) pieces.
class Feeder {
 public:
  Feeder(ListenState st, std::vector<std::pair<float, std::size_t>> pieces)
      : st_(std::move(st)), t_([this, pieces] { run(pieces); }) {}
  ~Feeder() {
    stop_ = true;
    t_.join();
  }
  bool done() const { return done_; }

  static void push(ListenState& st, float amp, std::size_t n) {
    std::lock_guard l(st.samples->m);
    auto& buf = st.samples->value;
    for (std::size_t i = 0; i < n; ++i) buf.push_back((i % 2) ? amp : -amp);
    while (buf.size() > kMaxSamples) buf.pop_front();
    st.sample_clock->fetch_add(n);
  }

 private:
  void run(std::vector<std::pair<float, std::size_t>> pieces) {
    for (auto [amp, n] : pieces) {
      for (std::size_t done = 0; done < n && !stop_; done += 1600) {
        push(st_, amp, std::min<std::size_t>(1600, n - done));
        std::this_thread::sleep_for(25ms);
      }
    }
    done_ = true;
  }
  ListenState st_;
  std::atomic<bool> stop_{false}, done_{false};
  std::thread t_;
};

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

class SegmentedEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ORVANE_STT_FAULT");
    base::logging::init_at(app.data);
    script->answer = [](const std::vector<float>&, const DecodeOptions& o) -> Result<std::string> {
      return std::string(o.partial ? " partial words" : " final words ");
    };
    state.whisper_context->value = scripted_model(script);
  }
  void TearDown() override {
    stop();
    feeder.reset();
    unsetenv("ORVANE_STT_FAULT");
    base::logging::reset();
  }
  void start() {
    state.running->store(true);
    generation = state.generation->fetch_add(1) + 1;
    spawn_segmenter(app, SegmenterParams{}, state, generation);
  }
  void stop() {
    state.running->store(false);
    state.generation->fetch_add(1);
    EXPECT_TRUE(wait_until([] { return segmenter_threads() == 0; })) << "the segmenter thread did not end";
  }
  // Quiet second, two seconds of voice, a second and a half of quiet.
  void feed_utterance() {
    feeder = std::make_unique<Feeder>(
        state, std::vector<std::pair<float, std::size_t>>{{kQuietAmp, 16000}, {kVoiceAmp, 32000}, {kQuietAmp, 24000}});
  }
  std::string log() { return slurp(app.data / "logs" / "orvane.log"); }

  FakeApp app;
  ListenState state = ListenState::create();
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::unique_ptr<Feeder> feeder;
  std::uint64_t generation = 0;
};

}  // namespace

TEST_F(SegmentedEngine, SilentBeforeTheBufferHoldsASecond) {
  Feeder::push(state, kVoiceAmp, 15999);
  start();
  std::this_thread::sleep_for(1300ms);
  EXPECT_TRUE(app.events().empty()) << app.events().front().name;
  EXPECT_EQ(segmenter_threads(), 1);
}

TEST_F(SegmentedEngine, UtteranceGivesPartialsThenOneFinal) {
  state.sample_clock->store(1000000);  // positions continue from an earlier run
  start();
  feed_utterance();
  ASSERT_TRUE(app.wait_for("transcript", 15000));
  ASSERT_TRUE(wait_until([&] { return feeder->done(); }));

  auto finals = app.events_named("transcript");
  ASSERT_EQ(finals.size(), 1u);
  const Json& f = finals[0].payload;
  EXPECT_EQ(f.dump().rfind("{\"text\":\"final words\",\"ms\":", 0), 0u) << f.dump();
  // The utterance starts half a second before its first voiced step, past the quiet second.
  const std::uint64_t seg = f["seg"].get<std::uint64_t>();
  EXPECT_GE(seg, 1000000u + 16000 - 8000 - 1600);
  EXPECT_LE(seg, 1000000u + 16000 - 8000 + 16000);  // a late tick sees the voice later

  auto partials = app.events_named("transcript-partial");
  ASSERT_FALSE(partials.empty());
  for (const auto& p : partials) {
    EXPECT_EQ(p.payload["text"], "partial words");
    EXPECT_EQ(p.payload["seg"].get<std::uint64_t>(), seg);
  }
  // One health report per decode, each healthy, keys in declared order.
  auto health = app.events_named("stt-health");
  std::lock_guard l(script->m);
  EXPECT_EQ(health.size(), script->calls.size());
  EXPECT_EQ(partials.size() + 1, script->calls.size());
  for (const auto& h : health) {
    EXPECT_EQ(h.payload.dump().rfind("{\"lag_s\":", 0), 0u) << h.payload.dump();
    EXPECT_TRUE(h.payload["error"].is_null());
    EXPECT_GE(h.payload["lag_s"].get<float>(), 0.0f);
  }
  // The final span covers the utterance from its start; partials at most 8 s, at least 1 s.
  EXPECT_FALSE(script->calls.back().second);
  EXPECT_GE(script->calls.back().first, 32000u);
  for (std::size_t i = 0; i + 1 < script->calls.size(); ++i) {
    EXPECT_TRUE(script->calls[i].second);
    EXPECT_GE(script->calls[i].first, 16000u);
  }
  // The floor followed the quiet input down and was written back.
  std::lock_guard fl(state.noise_floor->m);
  EXPECT_LT(state.noise_floor->value, 0.002f);
}

TEST_F(SegmentedEngine, AliveAndLevelComeFromTicks) {
  Feeder::push(state, kVoiceAmp, 16000);
  start();
  std::this_thread::sleep_for(2250ms);
  auto alive = app.events_named("stt-alive");
  auto level = app.events_named("level");
  // 2.25 s of 100 ms ticks: alive at ~1.0 s and ~2.0 s; level at the first tick more than 300 ms
  // after the previous one, so at most every third tick.
  EXPECT_GE(alive.size(), 1u);
  EXPECT_LE(alive.size(), 2u);
  EXPECT_GE(level.size(), 4u);
  EXPECT_LE(level.size(), 8u);
  for (const auto& e : alive) EXPECT_TRUE(e.payload.is_null());
  for (const auto& e : level) EXPECT_NEAR(e.payload.get<double>(), kVoiceAmp, 1e-4);
}

TEST_F(SegmentedEngine, EmptyTextsGiveHealthAndAnEmptyFinal) {
  script->answer = [](const std::vector<float>&, const DecodeOptions&) -> Result<std::string> {
    return std::string("  ");
  };
  start();
  feed_utterance();
  ASSERT_TRUE(app.wait_for("transcript", 15000));
  EXPECT_TRUE(app.events_named("transcript-partial").empty());
  auto finals = app.events_named("transcript");
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].payload["text"], "");
  std::lock_guard l(script->m);
  EXPECT_EQ(app.events_named("stt-health").size(), script->calls.size());
}

TEST_F(SegmentedEngine, DecodeFailureIsReportedAsFailure) {
  script->answer = [](const std::vector<float>&, const DecodeOptions&) -> Result<std::string> { return err("boom"); };
  start();
  feed_utterance();
  ASSERT_TRUE(wait_until([&] { return feeder->done(); }, 15000ms));
  std::this_thread::sleep_for(300ms);
  auto health = app.events_named("stt-health");
  ASSERT_FALSE(health.empty());
  for (const auto& h : health) {
    EXPECT_EQ(h.payload["error"], "speech model error: boom");
    EXPECT_EQ(h.payload["ms"], 0);
  }
  EXPECT_TRUE(app.events_named("transcript").empty());
  EXPECT_TRUE(app.events_named("transcript-partial").empty());
  const std::string text = log();
  EXPECT_NE(text.find("ERROR whisper failed on samples "), std::string::npos) << text;
  EXPECT_NE(text.find(": speech model error: boom"), std::string::npos) << text;
  EXPECT_EQ(segmenter_threads(), 1);
}

TEST_F(SegmentedEngine, FailDrillReportsTestFaultAndKeepsRunning) {
  setenv("ORVANE_STT_FAULT", "fail", 1);
  start();
  feed_utterance();
  ASSERT_TRUE(wait_until([&] { return feeder->done(); }, 15000ms));
  std::this_thread::sleep_for(300ms);
  auto health = app.events_named("stt-health");
  ASSERT_GE(health.size(), 2u);  // partials and the final
  for (const auto& h : health) EXPECT_EQ(h.payload["error"], "test fault");
  EXPECT_TRUE(app.events_named("transcript").empty());
  {
    std::lock_guard l(script->m);
    EXPECT_TRUE(script->calls.empty());
  }
  std::istringstream lines(log());
  int failures = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find("whisper failed on samples") != std::string::npos) {
      ++failures;
      EXPECT_TRUE(line.ends_with(": test fault")) << line;
    }
  EXPECT_EQ(failures, static_cast<int>(health.size()));
  const auto alive = app.events_named("stt-alive").size();
  std::this_thread::sleep_for(1200ms);
  EXPECT_GT(app.events_named("stt-alive").size(), alive);
}

TEST_F(SegmentedEngine, SlowDrillCountsInMsAndLag) {
  setenv("ORVANE_STT_FAULT", "slow:700", 1);
  start();
  feed_utterance();
  ASSERT_TRUE(app.wait_for("stt-health", 15000));
  auto h = app.events_named("stt-health").at(0).payload;
  EXPECT_GE(h["ms"].get<std::uint64_t>(), 700u);
  // The feeder went on during the delay (4× real time): the span's end is well behind.
  EXPECT_GT(h["lag_s"].get<float>(), 1.0f);
}

TEST_F(SegmentedEngine, ResultOfADecodeCutShortByStopIsDropped) {
  std::mutex gm;
  std::condition_variable gcv;
  bool entered = false, release = false;
  script->answer = [&](const std::vector<float>&, const DecodeOptions&) -> Result<std::string> {
    std::unique_lock l(gm);
    entered = true;
    gcv.notify_all();
    gcv.wait(l, [&] { return release; });
    return std::string("late");
  };
  start();
  feed_utterance();
  {
    std::unique_lock l(gm);
    ASSERT_TRUE(gcv.wait_for(l, 8s, [&] { return entered; }));
  }
  state.running->store(false);
  state.generation->fetch_add(1);
  {
    std::lock_guard l(gm);
    release = true;
  }
  gcv.notify_all();
  ASSERT_TRUE(wait_until([] { return segmenter_threads() == 0; }));
  EXPECT_TRUE(app.events_named("stt-health").empty());
  EXPECT_TRUE(app.events_named("transcript-partial").empty());
  EXPECT_TRUE(app.events_named("transcript").empty());
  EXPECT_EQ(log().find("whisper failed"), std::string::npos);
}

TEST_F(SegmentedEngine, NoModelEndsTheThread) {
  state.whisper_context->value.reset();
  start();
  ASSERT_TRUE(app.wait_for("listen-status", 3000));
  EXPECT_EQ(app.events_named("listen-status").at(0).payload, "Could not start the speech model.");
  EXPECT_TRUE(wait_until([] { return segmenter_threads() == 0; }));
  EXPECT_TRUE(state.running->load());  // capture and recording go on

  // A model that cannot give a decoding state ends it the same way.
  FakeApp other;
  auto m = std::make_shared<LoadedModel>();
  m->new_state = []() -> Result<std::unique_ptr<Decoder>> { return err("no state"); };
  state.whisper_context->value = m;
  generation = state.generation->fetch_add(1) + 1;
  spawn_segmenter(other, SegmenterParams{}, state, generation);
  ASSERT_TRUE(other.wait_for("listen-status", 3000));
  EXPECT_TRUE(wait_until([] { return segmenter_threads() == 0; }));
}

TEST_F(SegmentedEngine, UnexpectedFailureInATickIsRecovered) {
  std::atomic<int> n{0};
  script->answer = [&](const std::vector<float>&, const DecodeOptions& o) -> Result<std::string> {
    if (n++ == 0) throw std::runtime_error("index out of range");
    return std::string(o.partial ? "partial" : "final");
  };
  start();
  feed_utterance();
  ASSERT_TRUE(app.wait_for("transcript", 15000));
  auto status = app.events_named("listen-status");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].payload, "Recovered from an internal audio error; still listening.");
  EXPECT_EQ(app.events_named("transcript").at(0).payload["text"], "final");
  EXPECT_NE(log().find("PANIC"), std::string::npos);
}
