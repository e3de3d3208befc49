// The streaming engine through a scripted recognizer whose results are JSON texts as the speech
// library gives them: utterance ends, cuts, stream resets, partials, special tokens, catching up
// after the buffer overran, and the thread's events and recording.
#include "listening/engines/nemotron.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "base/log.hpp"
#include "recording/session.hpp"
#include "support/fake_clock.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using listening::ListenState;
using namespace listening::engines::nemotron;
using testing_support::FakeApp;
using testing_support::FakeClock;
using testing_support::TempDir;

namespace listening::engines::nemotron {
void PrintTo(const Out& o, std::ostream* os) {
  *os << (o.final ? "final(" : "partial(") << '"' << o.text << "\", seg " << o.seg;
  if (o.final) *os << ", at " << o.position;
  *os << ')';
}

}  // namespace listening::engines::nemotron

namespace {

using Tokens = std::vector<std::pair<std::string, float>>;

std::string result(const Tokens& tokens, bool with_times = true) {
  nlohmann::json j;
  j["text"] = "";
  j["tokens"] = nlohmann::json::array();
  j["timestamps"] = nlohmann::json::array();
  for (const auto& [t, s] : tokens) {
    j["tokens"].push_back(t);
    if (with_times) j["timestamps"].push_back(s);
  }
  if (!with_times) j.erase("timestamps");
  return j.dump();
}

// What a scripted stream was fed, and what it answers: `answer(stream number, samples fed)`.
struct StreamScript {
  std::mutex m;
  std::function<std::optional<std::string>(int, std::uint64_t)> answer = [](int, std::uint64_t) {
    return std::optional<std::string>(result({}));
  };
  std::vector<std::vector<float>> fed;  // per stream, every sample in order
  std::atomic<int> stepping{0}, most_at_once{0};
  std::chrono::milliseconds decode_time{0};
};

class ScriptedStream : public Stream {
 public:
  ScriptedStream(std::shared_ptr<StreamScript> s, int index) : s_(std::move(s)), index_(index) {}
  void accept(const std::vector<float>& samples) override {
    std::lock_guard l(s_->m);
    auto& f = s_->fed[index_];
    f.insert(f.end(), samples.begin(), samples.end());
    pending_ = !samples.empty();
  }
  bool ready() override { return pending_; }
  void decode() override {
    const int now = ++s_->stepping;
    int seen = s_->most_at_once.load();
    while (now > seen && !s_->most_at_once.compare_exchange_weak(seen, now)) {
    }
    if (s_->decode_time.count()) std::this_thread::sleep_for(s_->decode_time);
    --s_->stepping;
    pending_ = false;
  }
  std::optional<std::string> result_json() override {
    std::lock_guard l(s_->m);
    return s_->answer(index_, s_->fed[index_].size());
  }

 private:
  std::shared_ptr<StreamScript> s_;
  int index_;
  bool pending_ = false;
};

class ScriptedRecognizer : public Recognizer {
 public:
  explicit ScriptedRecognizer(std::shared_ptr<StreamScript> s) : s_(std::move(s)) {}
  std::unique_ptr<Stream> new_stream() override {
    std::lock_guard l(s_->m);
    s_->fed.emplace_back();
    return std::make_unique<ScriptedStream>(s_, static_cast<int>(s_->fed.size() - 1));
  }

 private:
  std::shared_ptr<StreamScript> s_;
};

// Appends samples whose values are their own positions (exact in a float up to 2^24), as
// capture does: under the buffer lock, the clock advanced with it, the oldest beyond 60 s dropped.
void push_to(ListenState& st, std::uint64_t until) {
  std::lock_guard l(st.samples->m);
  auto& buf = st.samples->value;
  for (std::uint64_t p = st.sample_clock->load(); p < until; ++p) buf.push_back(static_cast<float>(p));
  while (buf.size() > listening::kMaxSamples) buf.pop_front();
  st.sample_clock->store(std::max(until, st.sample_clock->load()));
}

// NOLINTNEXTLINE(bugprone-incorrect-roundings): times here are never negative, and std::llround is not constexpr
constexpr std::uint64_t at(double seconds) { return static_cast<std::uint64_t>(seconds * 16000.0 + 0.5); }

class Step : public ::testing::Test {
 protected:
  // One tick with the clock at `seconds` (audio captured up to there).
  StepResult tick(double seconds) {
    push_to(state, at(seconds));
    const std::uint64_t clock = state.sample_clock->load();
    std::size_t len;
    {
      std::lock_guard l(state.samples->m);
      len = state.samples->value.size();
    }
    return engine.step(clock, clock > len ? clock - len : 0, state);
  }
  std::vector<float> fed(int stream) {
    std::lock_guard l(script->m);
    return script->fed.at(stream);
  }
  int streams() {
    std::lock_guard l(script->m);
    return static_cast<int>(script->fed.size());
  }
  void answer(std::function<std::optional<std::string>(int, std::uint64_t)> f) {
    std::lock_guard l(script->m);
    script->answer = std::move(f);
  }

  ListenState state = ListenState::create();
  std::shared_ptr<StreamScript> script = std::make_shared<StreamScript>();
  Engine engine{std::make_shared<ScriptedRecognizer>(script), 0};
};

Out partial(std::string t, std::uint64_t seg) { return {false, std::move(t), seg, 0}; }
Out final_(std::string t, std::uint64_t seg, std::uint64_t pos) { return {true, std::move(t), seg, pos}; }

}  // namespace

TEST(Nemotron, CleanJoinsWordPieces) {
  const struct {
    std::vector<std::string> tokens;
    std::string text;
  } cases[] = {
      {{"\xE2\x96\x81"
        "Gen",
        "esis",
        "\xE2\x96\x81"
        "one"},
       "Genesis one"},
      {{"<blk>",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one token, split where its hex escape ends
        "\xE2\x96\x81"
        "a",
        "", "<unk>",
        "\xE2\x96\x81\xE2\x96\x81"
        "b",
        " "},
       "a b"},
      {{"<", ">", "<>", "x"}, "<>x"},  // "<" and ">" alone are not special; "<>" is
      {{"<sos/eos>"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean(c.tokens), c.text);
}

TEST(Nemotron, HotwordsAreTheBooksInNinetyThreeLines) {
  const std::string_view h = hotwords();
  EXPECT_EQ(h.size(), 913u);
  EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 93);
  EXPECT_TRUE(h.starts_with("Genesis\nExodus\n"));
  EXPECT_NE(h.find("\nFirst Samuel\n1 Samuel\nSamuel\nSecond Samuel\n2 Samuel\n"), std::string_view::npos);
  EXPECT_TRUE(h.ends_with("\nRevelation\nPsalm\nSong of Songs\nRevelations\n"));
}

TEST(Nemotron, ModelFilesArePickedByPrefixAndExtension) {
  TempDir tmp;
  const fs::path& d = tmp.path();
  for (const char* n : {"encoder.onnx", "encoder.int8.onnx", "Decoder.onnx", "decoder.onnx.part", "joiner.onnx"})
    std::ofstream(d / n) << "x";
  EXPECT_EQ(pick(d, "encoder")->filename(), "encoder.int8.onnx");
  EXPECT_FALSE(pick(d, "decoder"));
  EXPECT_FALSE(model_ready(d));
  std::ofstream(d / "decoder-epoch-9.onnx") << "x";
  EXPECT_FALSE(model_ready(d));            // no tokens.txt yet
  fs::create_directory(d / "tokens.txt");  // any kind of entry counts
  EXPECT_TRUE(model_ready(d));             // bpe.vocab is not part of the test
  EXPECT_FALSE(pick(d / "missing", "encoder"));
}

TEST_F(Step, APauseOfExactlyOneSecondEndsTheUtteranceAndJustLessDoesNot) {
  answer([](int stream, std::uint64_t) {
    return stream == 0 ? result({{"\xE2\x96\x81hello", 0.25f}, {"\xE2\x96\x81world", 0.5f}}) : result({});
  });
  auto r = tick(1.49);
  EXPECT_TRUE(r.decoded);
  EXPECT_EQ(r.outs, std::vector<Out>{partial("hello world", 0)});
  r = tick(1.5);
  EXPECT_EQ(r.outs, std::vector<Out>{final_("hello world", 0, at(0.5))});
  EXPECT_EQ(engine.seg(), 1u);
  // The stream was replaced; the next one starts a second before the feed position.
  EXPECT_EQ(engine.base(), at(0.5));
  EXPECT_EQ(engine.fed(), at(0.5));
  r = tick(1.6);
  ASSERT_EQ(streams(), 2);
  const auto again = fed(1);
  ASSERT_EQ(again.size(), at(1.6) - at(0.5));
  EXPECT_EQ(again.front(), static_cast<float>(at(0.5)));
  EXPECT_EQ(again.back(), static_cast<float>(at(1.6) - 1));
  EXPECT_TRUE(r.outs.empty());
  // Every sample reached the first stream once, in order.
  const auto first = fed(0);
  ASSERT_EQ(first.size(), at(1.5));
  for (std::size_t i = 0; i < first.size(); i += 997) EXPECT_EQ(first[i], static_cast<float>(i));
}

TEST_F(Step, ARepeatedPartialIsNotSentAgainButComesBackAfterAFinal) {
  answer([](int, std::uint64_t n) {
    if (n < at(0.3)) return result({});
    return result(
        {{"\xE2\x96\x81"
          "amen",
          0.2f}});
  });
  EXPECT_TRUE(tick(0.2).outs.empty());
  EXPECT_EQ(tick(0.4).outs, std::vector<Out>{partial("amen", 0)});
  EXPECT_TRUE(tick(0.6).outs.empty());
  EXPECT_EQ(tick(1.2).outs, std::vector<Out>{final_("amen", 0, at(0.2))});
  // The new stream hears the same word again (the second it re-feeds): a new utterance.
  EXPECT_EQ(tick(1.3).outs, std::vector<Out>{partial("amen", 1)});
}

TEST_F(Step, SpecialTokensNeverReachTheTextAndEmptyOnesKeepTheirPlace) {
  const std::string in = "\xE2\x96\x81in";
  answer([&](int stream, std::uint64_t) {
    return stream == 0 ? result({{"<blk>", 0.0625f}, {in, 0.125f}, {"", 0.25f}, {"<unk>", 0.375f}}) : result({});
  });
  EXPECT_EQ(tick(0.5).outs, std::vector<Out>{partial("in", 0)});
  // The empty token is the last kept one: the pause counts from it, and the final's position.
  EXPECT_TRUE(tick(1.24).outs.empty());
  EXPECT_EQ(tick(1.25).outs, std::vector<Out>{final_("in", 0, at(0.25))});
}

TEST_F(Step, AFinalOfOnlySpecialTokensSendsNothingButEndsTheUtterance) {
  answer([](int stream, std::uint64_t) { return stream == 0 ? result({{"", 0.1f}, {" ", 0.2f}}) : result({}); });
  EXPECT_TRUE(tick(0.5).outs.empty());
  EXPECT_TRUE(tick(1.2).outs.empty());
  EXPECT_EQ(engine.seg(), 1u);
  EXPECT_EQ(streams(), 2);
}

TEST_F(Step, AResultWithoutTimestampsGivesNoTextAndUnreadableOnesNone) {
  answer([](int, std::uint64_t) {
    return result({{"\xE2\x96\x81"
                    "lost",
                    0.1f}},
                  false);
  });
  for (double t : {0.5, 1.5, 3.0}) {
    auto r = tick(t);
    EXPECT_TRUE(r.decoded);
    EXPECT_TRUE(r.outs.empty());
  }
  answer([](int, std::uint64_t) -> std::optional<std::string> { return std::string("{not json"); });
  auto r = tick(3.5);
  EXPECT_TRUE(r.decoded);
  EXPECT_TRUE(r.outs.empty());
  answer([](int, std::uint64_t) -> std::optional<std::string> { return std::nullopt; });
  r = tick(4.0);
  EXPECT_TRUE(r.decoded);
  EXPECT_TRUE(r.outs.empty());
}

TEST_F(Step, NoNewAudioOrNoReadyStreamIsNotADecode) {
  EXPECT_FALSE(engine.step(0, 0, state).decoded);
  tick(0.1);
  EXPECT_FALSE(engine.step(at(0.1), 0, state).decoded);  // nothing new since the last tick
}

// Tokens every half second with one wider pause somewhere: the 15 s rule cuts at the widest pause
// in the later half of what is pending.
TEST_F(Step, FifteenSecondsWithoutAPauseAreCutAtTheWidestPause) {
  Tokens toks;
  float t = 0;
  for (int i = 0; i < 30; ++i) {
    toks.push_back({"\xE2\x96\x81w" + std::to_string(i), t});
    t += (i == 22) ? 0.9f : 0.5f;
  }
  // Thirty tokens up to 14.9 s, the widest pause after the 23rd; one more makes the span 15.0 s.
  toks.push_back({"\xE2\x96\x81w30", 15.0f});
  Tokens short_of = toks;
  short_of.back().second = 14.99f;
  answer([&](int stream, std::uint64_t) { return stream == 0 ? result(short_of) : result({}); });
  auto r = tick(15.2);
  ASSERT_EQ(r.outs.size(), 1u);
  EXPECT_FALSE(r.outs[0].final);
  answer([&](int stream, std::uint64_t) { return stream == 0 ? result(toks) : result({}); });
  r = tick(15.3);  // the same words as the partial before: only the final
  std::string words;
  for (int i = 0; i <= 22; ++i) words += (i ? " w" : "w") + std::to_string(i);
  EXPECT_EQ(r.outs, std::vector<Out>{final_(words, 0, at(toks[22].second))});
  // The stream is kept: what came after the cut is still pending and ends with the next pause.
  EXPECT_EQ(engine.committed(), 23u);
  EXPECT_EQ(streams(), 1);
  r = tick(15.4);
  EXPECT_EQ(r.outs, std::vector<Out>{partial("w23 w24 w25 w26 w27 w28 w29 w30", 1)});
  r = tick(16.0);
  EXPECT_EQ(r.outs, std::vector<Out>{final_("w23 w24 w25 w26 w27 w28 w29 w30", 1, at(15.0))});
}

TEST_F(Step, TwoPendingTokensFifteenSecondsApartGiveTheFirstAlone) {
  answer([](int stream, std::uint64_t) {
    return stream == 0 ? result({{"\xE2\x96\x81"
                                  "one",
                                  0.0f},
                                 {"\xE2\x96\x81two", 15.0f}})
                       : result({});
  });
  auto r = tick(15.5);
  ASSERT_EQ(r.outs.size(), 2u);
  EXPECT_EQ(r.outs[1], final_("one", 0, 0));
  EXPECT_EQ(engine.committed(), 1u);
  EXPECT_EQ(tick(16.0).outs, (std::vector<Out>{partial("two", 1), final_("two", 1, at(15.0))}));
}

TEST_F(Step, ThirtySecondsOfSilenceKeepTheStreamAndMoreResetIt) {
  EXPECT_TRUE(tick(30.0).decoded);
  EXPECT_EQ(streams(), 1);
  tick(30.0 + 1.0 / 16000);
  ASSERT_EQ(streams(), 2);
  EXPECT_EQ(engine.base(), at(30.0) + 1 - 16000);
  tick(30.1);
  EXPECT_EQ(fed(1).size(), at(30.1) - (at(30.0) + 1 - 16000));  // up to a second heard again
}

// Speech that never pauses for a second: every cut past 30 s of stream also starts a new stream
// at the pause it cut, so the stream (and the cost of every step) stays bounded, and the words
// after the cut are heard again in the new stream instead of being lost.
TEST_F(Step, EndlessSpeechIsCutIntoBoundedStreams) {
  // Each stream answers a token every 0.5 s of what it was fed, counting from its own start.
  answer([](int, std::uint64_t n) {
    Tokens toks;
    for (std::uint64_t i = 0; (i + 1) * 8000 <= n; ++i)
      toks.push_back({"\xE2\x96\x81t" + std::to_string(i), static_cast<float>(i) * 0.5f});
    return result(toks);
  });
  std::uint64_t last_base = 0;
  int finals = 0;
  for (int i = 1; i <= 1200; ++i) {  // two minutes
    for (const Out& o : tick(i * 0.1).outs)
      if (o.final) ++finals;
    ASSERT_LE(engine.fed() - engine.base(), at(Engine::kLongStream + 16.0)) << "stream grew at tick " << i;
    ASSERT_GE(engine.base(), last_base);
    last_base = engine.base();
  }
  EXPECT_GE(streams(), 3);
  EXPECT_GE(finals, 5);
}

TEST_F(Step, AfterTheBufferOverranFeedingResumesAtTheOldestSample) {
  tick(1.0);
  // Seventy seconds arrive before the next tick: the first ten have left the buffer.
  push_to(state, at(71.0));
  const std::uint64_t clock = state.sample_clock->load();
  auto r = engine.step(clock, clock - listening::kMaxSamples, state);
  EXPECT_TRUE(r.decoded);
  const auto f = fed(0);
  ASSERT_EQ(f.size(), at(1.0) + listening::kMaxSamples);
  EXPECT_EQ(f[at(1.0)], static_cast<float>(clock - listening::kMaxSamples));
  EXPECT_EQ(f.back(), static_cast<float>(clock - 1));
}

TEST_F(Step, AudioBeforeTheEngineStartedIsNeverFed) {
  push_to(state, at(5.0));
  Engine late{std::make_shared<ScriptedRecognizer>(script), state.sample_clock->load()};
  push_to(state, at(5.5));
  (void)late.step(at(5.5), 0, state);
  const auto f = fed(1);
  ASSERT_EQ(f.size(), at(0.5));
  EXPECT_EQ(f.front(), static_cast<float>(at(5.0)));
}

// ---- the thread -----------------------------------------------------------------------------

namespace {

class StreamingThread : public ::testing::Test {
 protected:
  void SetUp() override {
    base::logging::init_at(app.data);
    app::recording_feed::install(&recording::session::subscriber());
  }
  void TearDown() override {
    state.running->store(false);
    state.generation->fetch_add(1);
    EXPECT_TRUE(clock->advance_until([] { return streaming_threads() == 0; }));
    (void)recording::session::stop(std::nullopt);
    base::logging::reset();
  }
  // `threads`: the threads the clock knows of once this one waits for its first tick (the
  // recording's writer waits on it too).
  std::uint64_t start(int threads = 1) {
    state.running->store(true);
    const std::uint64_t g = state.generation->fetch_add(1) + 1;
    EXPECT_TRUE(spawn(app, clock, state, g, recognizer));
    EXPECT_TRUE(clock->wait_blocked(threads));
    EXPECT_TRUE(clock->settle(threads));
    return g;
  }
  // One tick's worth of audio, then the tick.
  bool feed_tick() {
    push_to(state, state.sample_clock->load() + 1600);
    clock->advance(100ms);
    return clock->settle();
  }

  FakeApp app;
  ListenState state = ListenState::create();
  std::shared_ptr<StreamScript> script = std::make_shared<StreamScript>();
  std::shared_ptr<Recognizer> recognizer = std::make_shared<ScriptedRecognizer>(script);
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

}  // namespace

TEST_F(StreamingThread, SendsPartialsAFinalHealthLivenessAndLevelAndRecordsTheFinal) {
  TempDir root;
  auto dir = recording::session::start(root.path(), "run", 0, std::nullopt, {}, clock);
  ASSERT_TRUE(dir.ok()) << dir.error();
  {
    std::lock_guard l(state.level->m);
    state.level->value = 0.25f;
  }
  {
    std::lock_guard l(script->m);
    script->answer = [](int stream, std::uint64_t n) {
      if (stream != 0 || n < 4800) return result({});
      return result({{"\xE2\x96\x81"
                      "in",
                      0.1f},
                     {"\xE2\x96\x81the", 0.2f}});
    };
  }
  start(2);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(feed_tick());
  auto partials = app.events_named("transcript-partial");
  ASSERT_EQ(partials.size(), 1u);
  EXPECT_EQ(partials[0].payload["text"], "in the");
  EXPECT_EQ(partials[0].payload["seg"], 0);
  auto finals = app.events_named("transcript");
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].payload["text"], "in the");
  EXPECT_TRUE(finals[0].payload["ms"].is_number_unsigned());
  EXPECT_EQ(finals[0].payload["seg"], 0);
  const auto health = app.events_named("stt-health");
  ASSERT_EQ(health.size(), 20u);  // every tick fed new audio
  for (std::size_t i = 0; i < health.size(); ++i) {
    EXPECT_TRUE(health[i].payload["error"].is_null());
    // Caught up, except on the tick of the final, whose new stream hears the last second again.
    EXPECT_EQ(health[i].payload["lag_s"], i == 11 ? 1.0 : 0.0) << i;
  }
  EXPECT_EQ(app.events_named("stt-alive").size(), 2u);
  const auto levels = app.events_named("level");
  EXPECT_GE(levels.size(), 4u);
  EXPECT_LE(levels.size(), 5u);
  EXPECT_EQ(levels[0].payload, 0.25);
  // The final went to the recording before its event, at the last token's position.
  (void)recording::session::stop(std::nullopt);
  std::ifstream in(*dir / "transcript.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_NE(line.find("\"text\":\"in the\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"t\":0.2"), std::string::npos) << line;
}

TEST_F(StreamingThread, ATickWithoutNewAudioSendsNoHealth) {
  start();
  for (int i = 0; i < 5; ++i) {
    clock->advance(100ms);
    ASSERT_TRUE(clock->settle());
  }
  EXPECT_TRUE(app.events_named("stt-health").empty());
}

// A quick stop and start: the old run's thread may still be in its last tick while the new one
// begins on the same recognizer. They never step it at once, and the old one ends.
TEST_F(StreamingThread, TwoRunsNeverStepOneRecognizerAtOnce) {
  script->decode_time = 20ms;
  start();
  for (int round = 0; round < 5; ++round) {
    push_to(state, state.sample_clock->load() + 1600);
    clock->advance(100ms);                                       // the running thread begins a step that takes a while
    state.generation->fetch_add(1);                              // a stop ...
    const std::uint64_t g = state.generation->fetch_add(1) + 1;  // ... and a start
    ASSERT_TRUE(spawn(app, clock, state, g, recognizer));
    ASSERT_TRUE(clock->wait_blocked(1));
    push_to(state, state.sample_clock->load() + 1600);
    clock->advance(100ms);  // the new thread's first tick, while the old step may still run
    ASSERT_TRUE(clock->settle(0, 5000ms));
  }
  EXPECT_TRUE(clock->advance_until([] { return streaming_threads() == 1; }));
  EXPECT_EQ(script->most_at_once.load(), 1);
}
