// The segmenter thread through a scripted decoder: events, timing, health, failures, drills and
// stopping, over a ListenState fed with synthetic audio the way capture feeds it. Time is a fake
// clock: each step feeds 100 ms of audio and moves the clock by 100 ms, one tick of the thread.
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
#include "support/fake_clock.hpp"
#include "support/test_app.hpp"

using testing_support::slurp;

using namespace listening;
using namespace listening::engines;
using testing_support::FakeApp;
using testing_support::FakeClock;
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

std::shared_ptr<LoadedModel> scripted_model(const std::shared_ptr<Script>& s) {
  auto m = std::make_shared<LoadedModel>();
  m->id = "tiny.en";
  m->new_state = [s]() -> Result<std::unique_ptr<Decoder>> {
    auto d = std::make_unique<ScriptedDecoder>();
    d->s = s;
    return std::unique_ptr<Decoder>(std::move(d));
  };
  return m;
}

// Appends audio the way capture does: under the buffer lock, the clock advanced with it.
void push(ListenState& st, float amp, std::size_t n) {
  std::lock_guard l(st.samples->m);
  auto& buf = st.samples->value;
  for (std::size_t i = 0; i < n; ++i) buf.push_back((i % 2) ? amp : -amp);
  while (buf.size() > kMaxSamples) buf.pop_front();
  st.sample_clock->fetch_add(n);
}

using Pieces = std::vector<std::pair<float, std::size_t>>;
// Quiet second, two seconds of voice, a second and a half of quiet.
const Pieces kUtterance{{kQuietAmp, 16000}, {kVoiceAmp, 32000}, {kQuietAmp, 24000}};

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
    unsetenv("ORVANE_STT_FAULT");
    base::logging::reset();
  }
  void start() {
    state.running->store(true);
    generation = state.generation->fetch_add(1) + 1;
    auto decoder = new_decoder(state);
    ASSERT_TRUE(decoder.ok()) << decoder.error();
    ASSERT_TRUE(spawn_segmenter(app, clock, SegmenterParams{}, state, generation, std::move(*decoder)));
    ASSERT_TRUE(clock->settle(1)) << "the segmenter thread did not reach its first tick";
  }
  void stop() {
    state.running->store(false);
    state.generation->fetch_add(1);
    EXPECT_TRUE(clock->advance_until([] { return segmenter_threads() == 0; })) << "the segmenter thread did not end";
  }
  // Feeds the pieces at the speed of a live input: 1600 samples, then one tick.
  bool feed(const Pieces& pieces) {
    for (auto [amp, n] : pieces)
      for (std::size_t done = 0; done < n; done += 1600) {
        push(state, amp, std::min<std::size_t>(1600, n - done));
        clock->advance(100ms);
        if (!clock->settle()) return false;
      }
    return true;
  }
  bool feed_utterance() { return feed(kUtterance); }
  std::string log() { return slurp(app.data / "logs" / "orvane.log"); }

  FakeApp app;
  ListenState state = ListenState::create();
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::uint64_t generation = 0;
};

}  // namespace

TEST_F(SegmentedEngine, SilentBeforeTheBufferHoldsASecond) {
  push(state, kVoiceAmp, 15999);
  start();
  ASSERT_TRUE(clock->run_for(1300ms));
  EXPECT_TRUE(app.events().empty()) << app.events().front().name;
  EXPECT_EQ(segmenter_threads(), 1);
}

TEST_F(SegmentedEngine, UtteranceGivesPartialsThenOneFinal) {
  state.sample_clock->store(1000000);  // positions continue from an earlier run
  start();
  ASSERT_TRUE(feed_utterance());

  auto finals = app.events_named("transcript");
  ASSERT_EQ(finals.size(), 1u);
  const Json& f = finals[0].payload;
  EXPECT_EQ(f.dump().rfind("{\"text\":\"final words\",\"ms\":", 0), 0u) << f.dump();
  // The utterance starts half a second before its first voiced step, past the quiet second.
  const std::uint64_t seg = f["seg"].get<std::uint64_t>();
  EXPECT_GE(seg, 1000000u + 16000 - 8000 - 1600);
  EXPECT_LE(seg, 1000000u + 16000 - 8000 + 1600);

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

TEST_F(SegmentedEngine, AliveAndLevelComeFromTicksAndTheLevelFallsToZeroOnceTheInputEnds) {
  push(state, kVoiceAmp, 16000);
  start();
  ASSERT_TRUE(feed({{kVoiceAmp, 19200}}));  // 1.2 s of a live input
  ASSERT_TRUE(clock->run_for(1000ms));      // then it delivers nothing more (unplugged)
  auto alive = app.events_named("stt-alive");
  auto level = app.events_named("level");
  // 22 ticks of 100 ms: alive at 1.0 s and 2.0 s; level at the first tick more than 300 ms after
  // the previous one, so every fourth tick (0.4, 0.8, 1.2, 1.6 and 2.0 s).
  EXPECT_EQ(alive.size(), 2u);
  ASSERT_EQ(level.size(), 5u);
  for (const auto& e : alive) EXPECT_TRUE(e.payload.is_null());
  // The buffer still ends in voice, but no sample came after 1.2 s: the meter reads nothing.
  for (std::size_t i = 0; i < level.size(); ++i)
    EXPECT_NEAR(level[i].payload.get<double>(), i < 3 ? kVoiceAmp : 0.0, 1e-4) << i;
}

TEST_F(SegmentedEngine, EmptyTextsGiveHealthAndAnEmptyFinal) {
  script->answer = [](const std::vector<float>&, const DecodeOptions&) -> Result<std::string> {
    return std::string("  ");
  };
  start();
  ASSERT_TRUE(feed_utterance());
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
  ASSERT_TRUE(feed_utterance());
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
  ASSERT_TRUE(feed_utterance());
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
  ASSERT_TRUE(clock->run_for(1200ms));
  EXPECT_GT(app.events_named("stt-alive").size(), alive);
}

TEST_F(SegmentedEngine, SlowDrillCountsInMsAndLag) {
  setenv("ORVANE_STT_FAULT", "slow:700", 1);
  start();
  // The input goes on while the first decode is delayed: the thread waits on the clock, so the
  // steps go on feeding.
  ASSERT_TRUE(feed(Pieces{{kQuietAmp, 16000}, {kVoiceAmp, 32000}}));
  auto health = app.events_named("stt-health");
  ASSERT_FALSE(health.empty());
  auto h = health.at(0).payload;
  EXPECT_GE(h["ms"].get<std::uint64_t>(), 700u);
  // Seven steps of input came while the decode waited: its span's end is at least 0.7 s behind.
  EXPECT_GE(h["lag_s"].get<float>(), 0.69f);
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
  auto is_entered = [&] {
    std::lock_guard l(gm);
    return entered;
  };
  // Feed until the first decode is under way (the thread then stays busy, so no settling).
  for (int step = 0; step < 60 && !is_entered(); ++step) {
    push(state, step < 10 ? kQuietAmp : kVoiceAmp, 1600);
    clock->advance(100ms);
    (void)clock->settle(0, 100ms);
  }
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
  ASSERT_TRUE(clock->advance_until([] { return segmenter_threads() == 0; }));
  EXPECT_TRUE(app.events_named("stt-health").empty());
  EXPECT_TRUE(app.events_named("transcript-partial").empty());
  EXPECT_TRUE(app.events_named("transcript").empty());
  EXPECT_EQ(log().find("whisper failed"), std::string::npos);
}

TEST_F(SegmentedEngine, NoDecodingStateRefusesBeforeAnyThread) {
  state.whisper_context->value.reset();
  auto none = new_decoder(state);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Could not start the speech model.");

  // A model that cannot give a decoding state is refused the same way.
  auto m = std::make_shared<LoadedModel>();
  m->new_state = []() -> Result<std::unique_ptr<Decoder>> { return err("no state"); };
  state.whisper_context->value = m;
  auto failed = new_decoder(state);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Could not start the speech model.");
  EXPECT_EQ(segmenter_threads(), 0);
  EXPECT_TRUE(app.events().empty());
}

TEST_F(SegmentedEngine, UnexpectedFailureInATickIsRecovered) {
  std::atomic<int> n{0};
  script->answer = [&](const std::vector<float>&, const DecodeOptions& o) -> Result<std::string> {
    if (n++ == 0) throw std::runtime_error("index out of range");
    return std::string(o.partial ? "partial" : "final");
  };
  start();
  ASSERT_TRUE(feed_utterance());
  auto status = app.events_named("listen-status");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].payload, "Recovered from an internal audio error; still listening.");
  EXPECT_EQ(app.events_named("transcript").at(0).payload["text"], "final");
  EXPECT_NE(log().find("PANIC"), std::string::npos);
}
