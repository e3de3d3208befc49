// The checked decode (fault drills, timing, empty spans, joining) and the prompt-echo filter,
// through a scripted decoder.
#include "listening/engines/stt_decoder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/fake_clock.hpp"

using namespace listening;
using namespace listening::engines;

namespace {

// Gives the same answer to each call until a test replaces it, and records the call count and
// options, so a test can tell a refused decode (calls stays 0) from one that reached the model.
struct Scripted : Decoder {
  Result<std::string> answer = std::string("text");
  int calls = 0;
  std::vector<DecodeOptions> opts;
  Result<std::string> decode(const std::vector<float>&, const DecodeOptions& o) override {
    ++calls;
    opts.push_back(o);
    return answer;
  }
};

// Holds the drill variable for one scope; null means it is unset from the start. The destructor
// removes the variable and does not restore an earlier value. The environment belongs to the whole
// process, so the object must outlive the decode it is meant for.
struct FaultEnv {
  explicit FaultEnv(const char* v) {
    if (v)
      setenv("ORVANE_STT_FAULT", v, 1);
    else
      unsetenv("ORVANE_STT_FAULT");
  }
  ~FaultEnv() { unsetenv("ORVANE_STT_FAULT"); }
};

// One second of samples at 16 kHz, so the span passes the empty-input check.
const std::vector<float> kSecond(16000, 0.1f);

}  // namespace

TEST(PromptEcho, Cases) {
  struct Case {
    const char* text;
    bool echo;
  } cases[] = {
      {"Genesis, Exodus, Leviticus.", true},
      {"Genesis Exodus Leviticus", true},
      {"[Music] Genesis, Exodus, Leviticus", true},
      {"[BLANK_AUDIO] genesis exodus LEVITICUS!", true},
      {"Bible reading.", false},                // two words
      {"Genesis and Exodus are books", false},  // other words mixed in
      {"[Music]", false},                       // no words at all
      {"And the books of Genesis, Exodus", false},
      {"", false},
      {"Genesis [inaudible] Exodus, Leviticus", true},
      {"Genesis [Exodus Leviticus", true},  // a piece without "]" stays whole
      {"Genesis [unclosed words here", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_prompt_echo(c.text), c.echo) << c.text;
}

TEST(RunWhisperChecked, TextIsTrimmedAndEchoesBecomeEmpty) {
  FaultEnv env(nullptr);
  Scripted d;
  d.answer = std::string("  hello world \n");
  auto r = run_whisper_checked(d, kSecond, true, true);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->text, "hello world");
  // The two booleans of the call reach the decoder as partial and shrink, in that order.
  EXPECT_TRUE(d.opts.at(0).partial);
  EXPECT_TRUE(d.opts.at(0).shrink);

  // The bracketed marker does not count as a word, so three listed names remain and the whole text
  // is dropped as an echo; the result is still ok.
  d.answer = std::string(" [Music] Genesis, Exodus, Leviticus.");
  r = run_whisper_checked(d, kSecond, false, true);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->text, "");
  EXPECT_FALSE(d.opts.at(1).partial);

  d.answer = std::string("[Music]");  // unchanged, brackets included
  EXPECT_EQ(run_whisper_checked(d, kSecond, false, true)->text, "[Music]");

  d.answer = std::string("caf\xC3");  // cut inside a character: not valid UTF-8, skipped
  EXPECT_EQ(run_whisper_checked(d, kSecond, false, true)->text, "");
}

TEST(RunWhisperChecked, FailuresAreErrorsNeverEmptyText) {
  FaultEnv env(nullptr);
  Scripted d;
  // An empty span is refused before the decoder is asked, which is why calls stays 0 and the
  // default answer "text" does not appear.
  auto r = run_whisper_checked(d, {}, false, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "speech model error: Input sample buffer was empty.");
  EXPECT_EQ(d.calls, 0);

  d.answer = err("Unexpected input data type");
  r = run_whisper_checked(d, kSecond, true, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "speech model error: Unexpected input data type");
}

TEST(RunWhisperChecked, FaultDrills) {
  {
    // This drill stands in for the decode itself: the scripted success is not reached.
    FaultEnv env("fail");
    Scripted d;
    auto r = run_whisper_checked(d, kSecond, false, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "test fault");
    EXPECT_EQ(d.calls, 0);
  }
  // A leading plus sign is accepted, so both spellings mean 300 ms.
  for (const char* v : {"slow:300", "slow:+300"}) {
    FaultEnv env(v);
    Scripted d;
    testing_support::FakeClock clock;
    std::atomic<bool> done{false};
    // Written by the decode thread and read only after the join; done is atomic because it is read
    // while that thread may still run.
    Result<Decoded> r = err("not run");
    std::thread decode([&] {
      r = run_whisper_checked(d, kSecond, false, true, &clock);
      done = true;
    });
    ASSERT_TRUE(clock.settle(1)) << v;  // the decode waits on the clock
    // One millisecond short of the drill. Settling again shows the thread is still waiting, so the
    // checks on done and calls do not race with it.
    clock.advance(std::chrono::milliseconds(299));
    ASSERT_TRUE(clock.settle(1)) << v;
    EXPECT_FALSE(done) << v;
    EXPECT_EQ(d.calls, 0) << v;
    clock.advance(std::chrono::milliseconds(1));
    decode.join();
    ASSERT_TRUE(r.ok()) << v;
    // The reported time includes the drill's wait and is taken from the fake clock: 299 + 1 = 300
    // exactly.
    EXPECT_EQ(r->ms, 300u) << v;
    EXPECT_EQ(d.calls, 1) << v;
  }
  // Values that are not a drill change nothing.
  for (const char* v :
       {"slow:", "slow:abc", "SLOW:300", "slow:-5", "slow:99999999999999999999999", "fail ", "FAIL", "slow:30x"}) {
    FaultEnv env(v);
    Scripted d;
    auto r = run_whisper_checked(d, kSecond, false, true);
    ASSERT_TRUE(r.ok()) << v;
    EXPECT_LT(r->ms, 200u) << v;
    EXPECT_EQ(d.calls, 1) << v;
  }
}

// A feature frame is 160 samples and an encoder frame covers two feature frames, so the tail is
// twice the context less the span's own frames. For 29 s the span has 2900 frames and the limit of
// 3000 leaves 100.
TEST(PartialTail, FollowsTheShrunkContext) {
  // 1 s: context 192 encoder frames = 384 feature frames, 100 of them the span's own.
  EXPECT_EQ(partial_tail_frames(16000), 384 - 100);
  // 8 s: context 576 → 1152 − 800.
  EXPECT_EQ(partial_tail_frames(128000), 1152 - 800);
  // Never beyond the full 30 s context.
  EXPECT_EQ(partial_tail_frames(16000 * 29), 3000 - 2900);
}
