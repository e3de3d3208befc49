// The online engine: its key rules, the spend gate, the reading of results, the audio format,
// and the cloud thread against a real secure WebSocket server on loopback.
#include "listening/engines/deepgram.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <mutex>

#include "deepgram_key_cases.hpp"
#include "listening/audio.hpp"
#include "net/websocket.hpp"
#include "recording/session.hpp"
#include "support/fake_clock.hpp"
#include "support/loopback_ws.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace dg = listening::engines::deepgram;
using dg::GateAction;
using testing_support::FakeClock;
using namespace std::chrono_literals;

namespace {

// Keeps secrets in a map, so the key rules can run without a desktop service. Setting broken makes
// set fail while get and remove go on working.
class MemoryKeyring : public app::Keyring {
 public:
  // An absent entry is a successful result holding an empty optional, so the caller can tell
  // "nothing stored" from a keyring error.
  Result<std::optional<std::string>> get(const std::string& s, const std::string& a) override {
    auto it = items.find({s, a});
    if (it == items.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  Result<void> set(const std::string& s, const std::string& a, const std::string& v) override {
    // The refusal comes before the map is touched, so a failed store leaves the earlier value in
    // place.
    if (broken) return err(std::string("The keyring could not store the secret: no service"));
    items[{s, a}] = v;
    return {};
  }
  Result<void> remove(const std::string& s, const std::string& a) override {
    // Erasing an absent entry does nothing and still succeeds, so a removal can be repeated.
    items.erase({s, a});
    return {};
  }
  std::map<std::pair<std::string, std::string>, std::string> items;
  bool broken = false;
};

TEST(DeepgramKey, RulesHoldOnAKeyringInMemory) {
  MemoryKeyring k;
  deepgram_key_cases::run_all(k);
}

TEST(DeepgramKey, AKeyringThatRefusesChangesNothing) {
  testing_support::FakeApp app;
  MemoryKeyring k;
  k.broken = true;
  // The key itself is well formed, so the error that comes back has to be the keyring's own text,
  // passed through unchanged.
  auto r = dg::set_deepgram_key(app, k, "Abc123");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The keyring could not store the secret: no service");
  // The older file stays until the keyring takes its key; the key is still usable meanwhile.
  auto path = dg::key_path(app).value();
  { std::ofstream(path) << "FileKey9"; }
  // The move into the keyring fails here, yet the file's key is still returned.
  EXPECT_EQ(dg::load_key(app, k), "FileKey9");
  EXPECT_TRUE(std::filesystem::exists(path));
  k.broken = false;
  // The same call now completes the move. The file must be gone afterwards, while the key returned
  // stays the same.
  EXPECT_EQ(dg::load_key(app, k), "FileKey9");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SpendGate, ThresholdQuietAndIdleBoundaries) {
  // A floor of 0.001 gives the threshold 0.0035 (the minimum); 0.002 gives 0.006.
  {
    dg::SpendGate g(0, 0.001f);
    // Three times the floor is 0.003, under the minimum, so 0.0035 applies. The comparison is
    // strict: 0.0035 is quiet and 0.00351 is voice.
    EXPECT_EQ(g.step(800, 0.0035f).first, GateAction::Keep);
    EXPECT_EQ(g.last_voice, 0u) << "a level equal to the threshold is quiet";
    EXPECT_EQ(g.step(1600, 0.00351f).first, GateAction::Keep);
    EXPECT_EQ(g.last_voice, 1600u);
  }
  {
    dg::SpendGate g(0, 0.002f);
    g.step(800, 0.006f);
    EXPECT_EQ(g.last_voice, 0u);
    g.step(1600, 0.0061f);
    EXPECT_EQ(g.last_voice, 1600u);
  }
  {
    dg::SpendGate g(0, 0.001f);
    // Clocks are in samples at 16 kHz: 160000 is 10 s after the last voice at 0, and 4800000 is
    // 300 s. The steps on either side of each limit show that the limit itself already counts as
    // reached.
    EXPECT_EQ(g.step(159999, 0).first, GateAction::Keep);
    EXPECT_EQ(g.step(160000, 0).first, GateAction::Close);
    EXPECT_EQ(g.step(170000, 0).first, GateAction::Paused);
    EXPECT_EQ(g.step(4799999, 0).first, GateAction::Paused);
    EXPECT_EQ(g.step(4800000, 0).first, GateAction::Idle);
    EXPECT_FALSE(g.open);
    // Voice reopens an idle gate, and the second value is where streaming resumes: 24000 samples,
    // or 1.5 s, before the tick, so the start of the speech that raised the level is sent too.
    auto [a, at] = g.step(4800800, 0.5f);
    EXPECT_EQ(a, GateAction::Open);
    EXPECT_EQ(at, 4800800u - 24000u);
  }
  {
    dg::SpendGate g(0, 0.001f);
    g.step(160000, 0);
    auto [a, at] = g.step(160800, 0.5f);  // reopens at once: resumes 1.5 s back (the caller caps it)
    EXPECT_EQ(a, GateAction::Open);
    EXPECT_EQ(at, 160800u - 24000u);
    dg::SpendGate early(0, 0.001f);
    early.open = false;
    // The clock stands at 1000, less than the 24000 samples of step-back. An unsigned subtraction
    // would wrap to a huge position, so the result has to stop at 0.
    EXPECT_EQ(early.step(1000, 0.5f).second, 0u) << "no resume position below 0";
  }
}

TEST(SpendGate, SeedCapsTheFloorForThirtySecondsAndTheWindowKeepsThirty) {
  dg::SpendGate g(0, 0.001f);
  // The quietest level of the window is 0.01, but within the first 30 s the seed 0.001 caps it:
  // 0.004 counts as voice.
  g.step(800, 0.01f);
  // With the seed the threshold is 0.0035 and 0.004 passes. Without it the floor would be this
  // tick's own 0.004, the threshold 0.012, and the tick would be quiet.
  g.step(1600, 0.004f);
  EXPECT_EQ(g.last_voice, 1600u);
  // After 30 s the seed no longer counts; an entry exactly 30 s older than the tick still counts
  // for the floor, one sample older it is gone.
  dg::SpendGate h(0, 1.0f);
  h.step(0, 0.001f);
  // 480000 samples are 30 s. The seed of 1.0 is too high to set the floor, so the result hangs on
  // the entry from clock 0: floor 0.001, threshold 0.0035, and 0.01 is voice.
  h.step(480000, 0.01f);
  EXPECT_EQ(h.last_voice, 480000u) << "floor 0.001 from the entry exactly 30 s old";
  dg::SpendGate h2(0, 1.0f);
  h2.step(0, 0.001f);
  // One sample later the floor is 0.01 and the threshold 0.03, so the same level is quiet and
  // last_voice stays at its starting 0.
  h2.step(480001, 0.01f);
  EXPECT_EQ(h2.last_voice, 0u) << "the old entry is gone: the floor is the tick's own level";
  // NaN levels are passed over.
  dg::SpendGate n(0, 1.0f);
  // Both ticks lie past the first 30 s, so the seed has no part in the floor. The NaN must not
  // become the window's minimum; the next tick then has floor 0.5 and threshold 1.5.
  n.step(480001, NAN);
  n.step(480002, 0.5f);
  EXPECT_EQ(n.last_voice, 0u) << "0.5 is below three times the floor 0.5";
}

TEST(DeepgramResults, ParseTable) {
  // An empty want means the message carries no usable transcript. The rows also fix that the text
  // is trimmed, that a flag which is not a JSON boolean reads as false, and that a transcript
  // which is not a string yields nothing.
  struct Case {
    const char* json;
    std::optional<dg::ParsedResult> want;
  } cases[] = {
      {R"({"type":"Results","channel":{"alternatives":[{"transcript":" john three sixteen "}]},"is_final":true,"speech_final":false})",
       dg::ParsedResult{"john three sixteen", true, false}},
      {R"({"type":"Results","channel":{"alternatives":[{"transcript":"x"}]},"is_final":"yes","speech_final":true})",
       dg::ParsedResult{"x", false, true}},
      {R"({"type":"Results","channel":{"alternatives":[]}})", std::nullopt},
      {R"({"type":"Results","channel":{"alternatives":[{"transcript":5}]}})", std::nullopt},
      {R"({"type":"Metadata"})", std::nullopt},
      {R"({"type":"UtteranceEnd"})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = dg::parse_result(Json::parse(c.json));
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.json;
    // Both sides are empty here, as the assertion above has shown; reading the fields of an empty
    // optional would be undefined.
    if (!got) continue;
    EXPECT_EQ(got->text, c.want->text);
    EXPECT_EQ(got->is_final, c.want->is_final);
    EXPECT_EQ(got->speech_final, c.want->speech_final);
  }
}

TEST(DeepgramAudio, SamplesBecomeLittleEndianPcm) {
  // Values are clamped to -1..1, scaled by 32767 and cut toward zero: 0.5 gives 16383.5 and so
  // 16383, and -2.0 gives -32767, not -32768. NaN becomes silence.
  const float in[] = {1.5f, 1.0f, 0.5f, -1.0f, -2.0f, NAN};
  const std::int16_t want[] = {32767, 32767, 16383, -32767, -32767, 0};
  auto bytes = dg::pcm16(in, 6);
  ASSERT_EQ(bytes.size(), 12u);
  for (int i = 0; i < 6; ++i) {
    // The low byte comes first. The casts to uint8_t matter because char may be signed: -32767 is
    // 0x8001, sent as 01 80, and a sign-extended low byte of 0x80 or more would overwrite the high
    // one.
    auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                       (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    EXPECT_EQ(v, want[i]) << i;
  }
  // The lengths pin the control messages to the byte: an extra blank or a terminating zero counted
  // into the text would change them.
  EXPECT_EQ(dg::kFinalize.size(), 19u);
  EXPECT_EQ(dg::kKeepAlive.size(), 20u);
  EXPECT_EQ(dg::kCloseStream.size(), 22u);
}

// ---- the cloud thread against a real server ------------------------------------------------------

std::string result(const std::string& text, bool is_final, bool speech_final) {
  // Nested as parse_result expects it, with the text inside the single entry of
  // channel.alternatives.
  return Json{{"type", "Results"},
              {"channel", {{"alternatives", Json::array({Json{{"transcript", text}}})}}},
              {"is_final", is_final},
              {"speech_final", speech_final}}
      .dump();
}

// Runs the cloud thread over real sockets but on a fake clock. Tests therefore wait for the server
// in real time, then settle the clock before moving it, so that the thread has reached its next
// wait.
class Cloud : public ::testing::Test {
 protected:
  void SetUp() override {
    cert_ = testing_support::make_test_certificate(dir_.path());
    server_ = std::make_unique<testing_support::LoopbackWs>(cert_);
    state_ = listening::ListenState::create();
    state_.running->store(true);
    // Has to equal the generation that start() passes to spawn; TearDown changes it to end the
    // thread.
    state_.generation->store(1);
    where_.host = server_->host();
    // The server's own certificate serves as the trusted root, so the TLS check can succeed on
    // loopback.
    where_.ca_file = cert_.cert;
  }
  // The thread may be waiting on the fake clock, so that clock must move before it can notice the
  // stop. The condition is never true, so the full 300 ms pass in steps of 100 ms. The drain then
  // waits on the system clock, before the fixture's app and server are destroyed.
  void TearDown() override {
    state_.running->store(false);
    state_.generation->fetch_add(1);
    clock_->advance_until([&] { return false; }, 100ms, 300ms);
    dg::wait_drained(*app::system_clock(), 3s);
  }
  // Appends n samples of value v as capture would.
  void feed(std::size_t n, float v) {
    std::lock_guard l(state_.samples->m);
    // The small ripple makes neighbouring samples differ, so a shifted or repeated stretch shows
    // up in a byte comparison. It peaks at 0.0006, so feeding 0.0 still counts as quiet against
    // the minimum threshold of 0.0035.
    for (std::size_t i = 0; i < n; ++i) state_.samples->value.push_back(v + static_cast<float>(i % 7) * 1e-4f);
    while (state_.samples->value.size() > listening::kMaxSamples) state_.samples->value.pop_front();
    // Advanced under the buffer's lock, so a reader holding that lock finds the end of the buffer
    // and the clock in agreement.
    state_.sample_clock->fetch_add(n);
  }
  bool start(const std::string& key = "Key123") {
    return dg::spawn(app_, clock_, net::tls_websockets(), state_, 1, key, where_);
  }
  // One tick: 50 ms of clock, then the thread's reads.
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      clock_->advance(50ms);
      // A failed assertion returns from tick but not from the test that called it.
      ASSERT_TRUE(clock_->settle(1));
    }
  }
  std::vector<std::string> texts_of(std::string_view event) {
    std::vector<std::string> out;
    // Transcript events carry an object with a text field. Other payloads are dumped as JSON, so a
    // plain string would keep its quotes.
    for (auto& e : app_.events_named(event))
      out.push_back(e.payload.is_object() ? e.payload["text"].get<std::string>() : e.payload.dump());
    return out;
  }

  testing_support::TempDir dir_;
  testing_support::TestCertificate cert_;
  std::unique_ptr<testing_support::LoopbackWs> server_;
  testing_support::FakeApp app_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  listening::ListenState state_;
  dg::Endpoint where_;
};

TEST_F(Cloud, ConnectsWithTheQueryAndKeyAndTurnsResultsIntoEvents) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(server_->wait([&] { return server_->connections() == 1; }));
  ASSERT_TRUE(clock_->settle(1));
  auto shake = server_->handshakes().at(0);
  EXPECT_EQ(shake.target, std::string(dg::kListenQuery));
  EXPECT_EQ(shake.authorization, "Token Key123");

  // Final pieces are joined until the utterance ends, and partials show the joined text so far.
  // After "for god so loved" is final, the partial "the world" is reported as "for god so loved
  // the world".
  server_->send_text(result("for god so", false, false));
  server_->send_text(result("for god so loved", true, false));
  server_->send_text(result("the world", false, false));
  server_->send_text(result("the world", false, false));  // the same partial again: not re-sent
  // Speech-final closes the utterance and emits the transcript. Its text equals the last partial,
  // so no further partial event follows.
  server_->send_text(result("the world", true, true));
  server_->send_text(result("", true, true));  // nothing final: no transcript, seg unchanged
  // Final but not speech-final, so the text is held until the UtteranceEnd message below releases
  // it as a transcript.
  server_->send_text(result("amen", true, false));
  server_->send_text(R"({"type":"UtteranceEnd"})");
  server_->send_text("not json");
  ASSERT_TRUE(clock_->advance_until([&] { return app_.events_named("transcript").size() == 2; }, 50ms));

  EXPECT_EQ(texts_of("transcript-partial"),
            (std::vector<std::string>{"for god so", "for god so loved", "for god so loved the world", "amen"}));
  auto finals = app_.events_named("transcript");
  EXPECT_EQ(finals[0].payload, (Json{{"text", "for god so loved the world"}, {"ms", 0}, {"seg", 0}}));
  // The number is 1 although an empty speech-final result came in between: seg counts transcripts
  // emitted, not utterance ends received.
  EXPECT_EQ(finals[1].payload, (Json{{"text", "amen"}, {"ms", 0}, {"seg", 1}}));
  auto health = app_.events_named("stt-health");
  ASSERT_FALSE(health.empty());
  EXPECT_TRUE(health.back().payload["error"].is_null());
  EXPECT_EQ(app_.events_named("listen-status").at(0).payload, "Listening with Deepgram (online).");
}

TEST_F(Cloud, StreamsExactlyTheBufferAcrossPauseAndResume) {
  feed(16000, 0.3f);  // 1 s before the connection opens: not sent (streaming starts at the clock)
  const std::uint64_t opened = state_.sample_clock->load();
  ASSERT_TRUE(start());
  ASSERT_TRUE(server_->wait([&] { return server_->connections() == 1; }));
  ASSERT_TRUE(clock_->settle(1));

  // 12 s: 1 s of speech, then 11 s quiet (the gate closes 10 s after the last voice).
  std::vector<float> expected;
  auto capture = [&](std::size_t n, float v) {
    const std::uint64_t from = state_.sample_clock->load();
    // feed takes the buffer's lock itself, so it has to return before the guard below locks the
    // same mutex.
    feed(n, v);
    std::lock_guard l(state_.samples->m);
    auto& buf = state_.samples->value;
    for (std::size_t i = buf.size() - n; i < buf.size(); ++i) (void)from, expected.push_back(buf[i]);
  };
  // 20 ticks of 800 samples make 1 s. 800 samples at 16 kHz last 50 ms, the length of a tick, so
  // audio and fake clock run in step.
  for (int i = 0; i < 20; ++i) {
    capture(800, 0.3f);
    tick();
  }
  std::size_t quiet_ticks = 0;
  // The gate should close after about 200 quiet ticks (10 s); the limit of 240 ends the loop if it
  // never does.
  while (quiet_ticks < 240) {
    feed(800, 0.0f);
    {
      std::lock_guard l(state_.samples->m);
      auto& buf = state_.samples->value;
      for (std::size_t i = buf.size() - 800; i < buf.size(); ++i) expected.push_back(buf[i]);
    }
    tick();
    ++quiet_ticks;
    auto st = app_.events_named("listen-status");
    if (!st.empty() && st.back().payload == "Quiet: Deepgram paused (not billed). It resumes when someone speaks.")
      break;
  }
  ASSERT_LT(quiet_ticks, 240u) << "the gate never closed";
  // What was streamed up to the close is exactly the buffer from the opening on.
  auto binary_bytes = [&] {
    // Messages are joined because the test compares the stream of bytes, not how it was cut into
    // messages.
    std::string all;
    for (auto& m : server_->received())
      if (!m.text) all += m.data;
    return all;
  };
  // The finalize message follows the audio on the same ordered connection, so once it has arrived
  // the earlier audio has too, and the comparison below sees a complete stream.
  ASSERT_TRUE(server_->wait([&] {
    for (auto& m : server_->received())
      if (m.text && m.data == dg::kFinalize) return true;
    return false;
  }));
  std::string want = dg::pcm16(expected.data(), expected.size());
  // The closing tick's samples were not sent (the gate closed before sending).
  EXPECT_EQ(binary_bytes(), want.substr(0, want.size() - 1600));
  const std::uint64_t stopped_at = opened + (expected.size() - 800);

  // 3 s of quiet more (not sent), then speech: the stream resumes 1.5 s before the tick's clock.
  for (int i = 0; i < 60; ++i) {
    feed(800, 0.0f);
    tick();
  }
  const std::size_t before = binary_bytes().size();
  feed(800, 0.3f);
  tick();
  ASSERT_TRUE(server_->wait([&] { return binary_bytes().size() > before; }));
  const std::uint64_t c = state_.sample_clock->load();
  std::vector<float> resumed;
  {
    std::lock_guard l(state_.samples->m);
    auto& buf = state_.samples->value;
    // The last 24000 samples hold 23200 quiet ones and then the 800 of speech that reopened the
    // gate.
    for (std::size_t i = buf.size() - 24000; i < buf.size(); ++i) resumed.push_back(buf[i]);
  }
  EXPECT_EQ(binary_bytes().substr(before), dg::pcm16(resumed.data(), resumed.size()));
  EXPECT_GT(c - 24000, stopped_at) << "the quiet between was skipped";
}

TEST_F(Cloud, ARejectedKeyIsRetriedWithGrowingWaits) {
  server_->refuse_with(401);
  ASSERT_TRUE(start());
  ASSERT_TRUE(server_->wait([&] { return server_->attempts() == 1; }));
  // The thread must already be in its retry wait before the clock moves; otherwise the wait would
  // start from the later time and the limits below would shift.
  ASSERT_TRUE(clock_->settle(1));
  auto health = app_.events_named("stt-health");
  ASSERT_FALSE(health.empty());
  EXPECT_EQ(health.back().payload["error"], "Deepgram: Deepgram rejected the API key.");
  EXPECT_EQ(app_.events_named("listen-status").back().payload,
            "Deepgram: Deepgram rejected the API key.. Retrying\u2026 (or choose Nemotron in Settings)");
  // 3 s, then 6 s, then 12 s.
  clock_->advance(2900ms);
  ASSERT_TRUE(clock_->settle(1));
  EXPECT_EQ(server_->attempts(), 1);
  clock_->advance(200ms);
  ASSERT_TRUE(server_->wait([&] { return server_->attempts() == 2; }));
  ASSERT_TRUE(clock_->settle(1));
  clock_->advance(5900ms);
  ASSERT_TRUE(clock_->settle(1));
  EXPECT_EQ(server_->attempts(), 2);
  clock_->advance(200ms);
  ASSERT_TRUE(server_->wait([&] { return server_->attempts() == 3; }));
}

TEST_F(Cloud, TwentySecondsWithoutAReplyReconnects) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(server_->wait([&] { return server_->connections() == 1; }));
  ASSERT_TRUE(clock_->settle(1));
  // These steps reach exactly 20 s without a reply, which is still allowed; the step after the
  // loop goes past the limit.
  for (int i = 0; i < 20; ++i) {
    clock_->advance(1s);
    ASSERT_TRUE(clock_->settle(1));
  }
  EXPECT_EQ(server_->connections(), 1);
  clock_->advance(1s);
  ASSERT_TRUE(clock_->settle(1));
  auto st = app_.events_named("listen-status");
  EXPECT_EQ(st.back().payload, "Deepgram connection lost (no reply from Deepgram for 20 s). Reconnecting\u2026");
  // The new connection is made after a wait of 1 s, not at the moment of the loss.
  clock_->advance(1s);
  ASSERT_TRUE(server_->wait([&] { return server_->connections() == 2; }));
}

TEST_F(Cloud, TheLastWordsBeforeStopReachTheRecording) {
  // Connects the transcript feed to the recording session, so what the cloud thread hears can end
  // up in transcript.txt.
  app::recording_feed::install(&recording::session::subscriber());
  // A separate app gives the recording its own data folder. The variable does not hide the
  // namespace in app::system_clock() below, since a name before :: is looked up among namespaces
  // and types only.
  testing_support::FakeApp app;
  auto root = app.data / "sessions";
  auto dir = recording::session::start(root, "stop-test", state_.sample_clock->load(), std::nullopt, {}, nullptr);
  ASSERT_TRUE(dir) << dir.error();
  // The service answers the closing messages with what it still held, then closes.
  server_->on_text([](const std::string& t) {
    testing_support::LoopbackWs::Reply r;
    // Final but not speech-final, and sent only in answer to the finalize message. The words reach
    // the file only if stopping waits for this reply and also releases the unfinished utterance.
    if (t == dg::kFinalize) r.texts = {result("and that is the end", true, false)};
    if (t == dg::kCloseStream) r.close_after = true;
    return r;
  });
  // Uses the system clock because stop_listening is called from this thread, which could not
  // advance a fake clock meanwhile.
  ASSERT_TRUE(dg::spawn(app_, app::system_clock(), net::tls_websockets(), state_, 1, "Key123", where_));
  ASSERT_TRUE(server_->wait([&] { return server_->connections() == 1; }));
  // The copy points to the same flags and buffers as state_, so stopping it stops the running
  // thread.
  auto listen = std::make_shared<listening::ListenState>(state_);
  auto closed = listening::stop_listening(*listen, std::nullopt);
  ASSERT_TRUE(closed);
  // Read straight after the stop returns, so the last words must be in the file by then.
  auto text = testing_support::slurp(*dir / "transcript.txt");
  EXPECT_NE(text.find("and that is the end"), std::string::npos) << text;
}

}  // namespace

// ---- the cloud thread through a WebSocket service of the test's own -------------------------------

namespace {

// Stands in for the WebSocket service: keeps the options every connection was asked with, hands
// each connection the messages queued for it, and lets a test break the next send.
class FakeSockets final : public app::WebSockets {
 public:
  // Lives apart from the connections, so the test can look at it across a reconnect. The mutex m
  // guards the other fields, which the test and the cloud thread both use.
  struct Shared {
    std::mutex m;
    std::vector<app::WsOptions> asked;
    // Shared by successive connections: a message one of them leaves unread goes to the next.
    std::deque<app::WsMessage> inbox;
    std::vector<std::string> texts;
    std::size_t binary_bytes = 0;
    bool break_next_send = false;
  };

  // Accepts any options and never fills in a refusal; what was asked is kept for the test to
  // check.
  std::unique_ptr<app::WsConnection> connect(const app::WsOptions& options, app::WsRefused&) override {
    std::lock_guard l(s->m);
    s->asked.push_back(options);
    return std::make_unique<Connection>(s);
  }

  std::shared_ptr<Shared> s = std::make_shared<Shared>();

 private:
  class Connection final : public app::WsConnection {
   public:
    explicit Connection(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    Result<void> send_text(std::string_view text) override {
      std::lock_guard l(s_->m);
      s_->texts.emplace_back(text);
      return {};
    }
    Result<void> send_binary(std::string_view bytes) override {
      std::lock_guard l(s_->m);
      // The exchange clears the flag as it reads it, so one send fails and the connection made
      // afterwards works. Text messages are not affected.
      if (std::exchange(s_->break_next_send, false)) return err("broken pipe");
      s_->binary_bytes += bytes.size();
      return {};
    }
    app::WsMessage read(std::chrono::milliseconds) override {
      std::lock_guard l(s_->m);
      // Returns a default message at once instead of waiting out the timeout, so time in this test
      // passes only through the fake clock.
      if (s_->inbox.empty()) return {};
      auto m = std::move(s_->inbox.front());
      s_->inbox.pop_front();
      return m;
    }

   private:
    std::shared_ptr<Shared> s_;
  };
};

}  // namespace

TEST(CloudThroughTheService, ConnectsAsAskedTurnsRepliesIntoEventsAndReconnectsAfterAFailedSend) {
  testing_support::FakeApp app;
  auto clock = std::make_shared<FakeClock>();
  auto sockets = std::make_shared<FakeSockets>();
  auto s = sockets->s;
  auto state = listening::ListenState::create();
  state.running->store(true);
  state.generation->store(1);
  dg::Endpoint where;
  where.host = "speech.invalid:8443";
  auto feed = [&](std::size_t n, float v) {
    std::lock_guard l(state.samples->m);
    for (std::size_t i = 0; i < n; ++i) state.samples->value.push_back(v + static_cast<float>(i % 7) * 1e-4f);
    state.sample_clock->fetch_add(n);
  };
  auto tick = [&](int n) {
    for (int i = 0; i < n; ++i) {
      clock->advance(50ms);
      ASSERT_TRUE(clock->settle(1));
    }
  };
  {
    std::lock_guard l(s->m);
    // Queued before the thread starts, so the message is there when the first connection begins to
    // read.
    s->inbox.push_back({app::WsMessage::Kind::Text, result("in the beginning", false, false)});
  }
  ASSERT_TRUE(dg::spawn(app, clock, sockets, state, 1, "Key123", where));
  ASSERT_TRUE(clock->settle(1));  // connected: streaming starts at the clock of this moment
  for (int i = 0; i < 4; ++i) {
    feed(800, 0.3f);  // speech: the gate opens and the audio goes out
    tick(1);
  }
  {
    // The guard has to end before the next tick: the thread needs the same mutex to send and read,
    // and could not settle while the test held it.
    std::lock_guard l(s->m);
    ASSERT_EQ(s->asked.size(), 1u);
    EXPECT_EQ(s->asked[0].host, "speech.invalid:8443");
    EXPECT_EQ(s->asked[0].target, std::string(dg::kListenQuery));
    EXPECT_EQ(s->asked[0].headers,
              (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Token Key123"}}));
    EXPECT_GT(s->binary_bytes, 0u);
    s->break_next_send = true;
  }
  const auto partials = app.events_named("transcript-partial");
  ASSERT_FALSE(partials.empty());
  EXPECT_EQ(partials.back().payload, Json::parse(R"({"text":"in the beginning","ms":0,"seg":0})"));

  // A send that fails is a lost connection: said so, and connected again after a second.
  for (int i = 0; i < 2; ++i) {
    feed(800, 0.3f);
    tick(1);
  }
  EXPECT_EQ(app.events_named("stt-health").back().payload["error"], "Deepgram: broken pipe");
  EXPECT_EQ(app.events_named("listen-status").back().payload,
            "Deepgram connection lost (broken pipe). Reconnecting\u2026");
  // 25 ticks are 1.25 s, enough for the one second wait to run out. Exactly two requests then also
  // show that the second connection held.
  tick(25);
  {
    std::lock_guard l(s->m);
    EXPECT_EQ(s->asked.size(), 2u);
  }
  // The same shutdown as the fixture's, needed here because app is a local and the thread must be
  // finished before it goes out of scope.
  state.running->store(false);
  state.generation->fetch_add(1);
  clock->advance_until([] { return false; }, 100ms, 300ms);
  dg::wait_drained(*app::system_clock(), 3s);
}
