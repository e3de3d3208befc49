// The listening commands through the command table: what is registered, every refusal of
// start_listening (engine or input) leaving the state as it was, a run from start to stop with its
// capture thread, engine thread and recording, and the capture's reports for each failure of the
// set-up. Time is a fake clock: the tests step it, nothing sleeps in real time.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/commands.hpp"
#include "listening/audio.hpp"
#include "listening/engines/nemotron.hpp"
#include "listening/listen_state.hpp"
#include "recording/session.hpp"
#include "support/fake_audio_host.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_engine.hpp"
#include "support/fake_processes.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace testing_support;
using listening::SampleFormat;
using listening::StreamConfig;

namespace {

// Joins one fake app, engine, clock and stream probe to a context that holds a fresh listening
// state. A test chooses its inputs with use_host and its engine with use_fake_engine before it
// calls start; the threads of a run then move only as the test steps clock_.
class Listen : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.areas.put(std::make_shared<listening::ListenState>(listening::ListenState::create()));
    // The same clock that use_host gives to the devices, so one step moves the capture thread and
    // its stream together.
    ctx_.services.clock = clock_;
    // The recording stays "audio.wav" here: its compression is the recording suite's business.
    ctx_.services.processes = no_processes();
    app::recording_feed::install(&recording::session::subscriber());
  }
  // Runs the stop even if the test has already stopped, which is harmless: an idle stop succeeds
  // with null. The clock must then be stepped until engine threads and streams are gone, because
  // they would otherwise outlive the fixture's members.
  void TearDown() override {
    (void)call(ctx_, table_, "stop_listening", Json::object());
    // Threads end at their next check, which comes with the clock.
    EXPECT_TRUE(clock_->advance_until([&] { return engine_->alive.load() == 0 && probe_->all_gone(); }));
  }
  listening::ListenState& st() { return ctx_.areas.get<listening::ListenState>(); }

  Result<Json> start(const Json& args) { return call(ctx_, table_, "start_listening", args); }

  // The session name holds a space and a colon on purpose: the run's folder becomes "Sunday930",
  // which the run test checks.
  static Json start_args(const std::string& model, Json device = nullptr) {
    return Json{{"device", device}, {"model", model}, {"sessionName", "Sunday 9:30"}, {"continueSession", nullptr}};
  }

  // def is the index of the default device, or nullopt for none. The list is taken by value so
  // that each device can be given the clock here. A later call replaces the earlier hosts, but all
  // of them report to the same probe_, so its counts cover every host of the test.
  void use_host(std::vector<FakeDeviceSpec> devices, std::optional<std::size_t> def = 0, bool list_fails = false) {
    for (auto& d : devices) d.clock = clock_;
    listening::use_audio_hosts(ctx_, fake_host_factory(devices, def, probe_, list_fails));
  }
  // Replaces the local engine in the context; a test that leaves this out gets the default one,
  // which looks for real model files.
  void use_fake_engine() { ctx_.areas.put(fake_local_engine(engine_)); }

  // The texts come in the order the events were sent.
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& e : app_.events_named("listen-status")) out.push_back(e.payload.get<std::string>());
    return out;
  }

  bool has_status(const std::string& text) const {
    for (const auto& s : statuses())
      if (s == text) return true;
    return false;
  }

  FakeApp app_;
  // Built from app_, so app_ must stay declared above it: members are initialised in the order of
  // declaration.
  Context ctx_{app_};
  app::commands::Table table_ = testing_support::table_of(listening::register_commands);
  // Shared with the hosts made by the factory, so streams can still be counted after a test has
  // moved on to other hosts.
  std::shared_ptr<HostProbe> probe_ = std::make_shared<HostProbe>();
  std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
};

TEST_F(Listen, CommandsAreRegisteredWithTheirArgumentsAndThread) {
  using app::commands::Arg;
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, Arg>> args;
  };
  const Row rows[] = {
      {"start_listening",
       {{"device", Arg::OptText},
        {"model", Arg::Text},
        {"sessionName", Arg::OptText},
        {"continueSession", Arg::OptText}}},
      {"stop_listening", {{"summary", Arg::OptText}}},
      {"listening_now", {}},
      {"speech_engines", {}},
      {"list_audio_inputs", {}},
  };
  for (const auto& r : rows) {
    const auto* c = table_.find(r.name);
    ASSERT_NE(c, nullptr) << r.name;
    EXPECT_EQ(c->runs, app::commands::Runs::Main) << r.name;
    // Fatal on purpose: the loop below indexes both lists by the same i and needs equal lengths.
    ASSERT_EQ(c->args.size(), r.args.size()) << r.name;
    for (std::size_t i = 0; i < r.args.size(); ++i) {
      EXPECT_EQ(c->args[i].key, r.args[i].first) << r.name;
      EXPECT_EQ(c->args[i].kind, r.args[i].second) << r.name;
    }
  }
  auto eng = call(ctx_, table_, "speech_engines", Json::object());
  ASSERT_TRUE(eng.ok());
  EXPECT_EQ(eng->dump(), R"({"nemotron":true})");
}

TEST_F(Listen, InputListComesFromTheHostAndIsEmptyWhenItCannotBeHad) {
  auto list = [&] { return call(ctx_, table_, "list_audio_inputs", Json::object()).value(); };
  EXPECT_EQ(list(), Json::array());  // no audio host at all
  FakeDeviceSpec a, b, nameless;
  a.name = "USB Desk Feed";
  b.name = "Built-in Microphone";
  // An input without a name cannot be offered for choice, so it is left out of the list while the
  // others keep the host's order.
  nameless.name = std::nullopt;
  use_host({a, nameless, b});
  EXPECT_EQ(list(), (Json{"USB Desk Feed", "Built-in Microphone"}));
  // A host that fails to list its devices gives an empty array and not a failed command; value()
  // in the lambda depends on that.
  use_host({a, b}, 0, /*list_fails=*/true);
  EXPECT_EQ(list(), Json::array());
}

TEST_F(Listen, EveryRefusalLeavesTheStateAsItWas) {
  use_fake_engine();
  use_host({FakeDeviceSpec{}});
  {
    std::lock_guard l(st().samples->m);
    // Recognisable old contents. Together with clock 100 and generation 7 they would show a
    // refusal that had already emptied the buffer or counted a new run.
    st().samples->value.assign(100, 0.25f);
  }
  st().sample_clock->store(100);
  st().generation->store(7);

  const fs::path models = app_.data / "models";
  const fs::path ready_160 = models / std::string(*listening::engines::nemotron::folder_name("nemotron-160"));
  fs::create_directories(ready_160);
  // All four files are present, so this model passes the download check and fails only when its
  // contents are loaded. That gives it a different answer from the 560 folder below, which holds a
  // single file.
  for (const char* f : {"encoder.int8.onnx", "decoder.onnx", "joiner.onnx", "tokens.txt"})
    std::ofstream(ready_160 / f) << "x";
  const fs::path partial_560 = models / std::string(*listening::engines::nemotron::folder_name("nemotron-560"));
  fs::create_directories(partial_560);
  std::ofstream(partial_560 / "encoder.onnx") << "x";

  // local_ready and load_error steer the fake engine only. The deepgram and nemotron rows are
  // refused on their own grounds although the fake says it is ready.
  struct Case {
    const char* model;
    bool local_ready;
    std::optional<std::string> load_error;
    const char* answer;
  };
  const Case cases[] = {
      {"deepgram", true, std::nullopt, "Add your Deepgram API key in Settings first."},
      {"nemotron-560", true, std::nullopt, "Model not downloaded yet. Click Load model first."},
      {"nemotron-160", true, std::nullopt, "Could not load the Nemotron speech model."},
      {"base.en", false, std::nullopt, "Model not downloaded yet. Click Load model first."},
      {"../base.en", true, std::nullopt, "bad model path"},
      {"a/b", true, std::nullopt, "bad model path"},
      {"..", true, std::nullopt, "bad model path"},
      {"small.en", true, std::string("Failed to create a new whisper context."),
       "Failed to create a new whisper context."},
  };
  for (const auto& c : cases) {
    // Both settings are written anew for each row, so nothing carries over from the row before.
    engine_->ready = c.local_ready;
    {
      std::lock_guard l(engine_->m);
      engine_->load_error = c.load_error;
    }
    auto r = start(start_args(c.model));
    ASSERT_FALSE(r.ok()) << c.model;
    EXPECT_EQ(r.error(), c.answer) << c.model;
    EXPECT_FALSE(st().running->load()) << c.model;
    EXPECT_EQ(st().generation->load(), 7u) << c.model;
    EXPECT_EQ(st().sample_clock->load(), 100u) << c.model;
    std::lock_guard l(st().samples->m);
    EXPECT_EQ(st().samples->value.size(), 100u) << c.model;
  }
  // Every refusal came before an engine thread was started, an event was sent or a session folder
  // was made.
  EXPECT_EQ(engine_->spawned.load(), 0);
  EXPECT_TRUE(app_.events().empty());
  EXPECT_FALSE(fs::exists(app_.data / "sessions"));
}

// No fake engine is installed here and the app's data folder holds no models, so the default
// engine's own check gives the answer.
TEST_F(Listen, TheDefaultLocalEngineRefusesAModelThatIsNotThere) {
  auto r = start(start_args("tiny.en"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Model not downloaded yet. Click Load model first.");
  EXPECT_FALSE(st().running->load());
}

TEST_F(Listen, AnInputOrEngineThatCannotStartRefusesAndLeavesNoTrace) {
  use_fake_engine();
  st().generation->store(7);
  st().sample_clock->store(100);
  // setup changes the device list or the default index. no_audio_system removes the host factory
  // altogether, and prepare_error makes the engine fail although the input is good.
  struct Case {
    const char* what;
    std::function<void(std::vector<FakeDeviceSpec>&, std::optional<std::size_t>&)> setup;
    bool no_audio_system = false;
    std::optional<std::string> prepare_error;
    std::string answer;
  };
  const Case cases[] = {
      {"no sound server", [](auto&, auto&) {}, true, std::nullopt, "No input device found."},
      {"no input device", [](auto& d, auto& def) { d.clear(), def = std::nullopt; }, false, std::nullopt,
       "No input device found."},
      {"configuration unreadable", [](auto& d, auto&) { d[0].config = err("Connection refused"); }, false, std::nullopt,
       "Config error: Connection refused"},
      {"stream cannot be opened", [](auto& d, auto&) { d[0].build_error = "Connection terminated"; }, false,
       std::nullopt, "Capture error: Connection terminated"},
      {"stream cannot be started", [](auto& d, auto&) { d[0].start_fails = true; }, false, std::nullopt,
       "Could not start capture."},
      {"engine has no decoding state", [](auto&, auto&) {}, false, std::string("Could not start the speech model."),
       "Could not start the speech model."},
  };
  for (const auto& c : cases) {
    std::vector<FakeDeviceSpec> devices{FakeDeviceSpec{}};
    std::optional<std::size_t> def = 0;
    c.setup(devices, def);
    use_host(devices, def);
    // Must follow use_host, which would otherwise put a factory back.
    if (c.no_audio_system) listening::use_audio_hosts(ctx_, nullptr);
    {
      std::lock_guard l(engine_->m);
      // Assigned for every row, so a row without an error also clears an earlier one.
      engine_->prepare_error = c.prepare_error;
    }
    auto r = start(start_args("base.en"));
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.answer) << c.what;
    EXPECT_FALSE(st().running->load()) << c.what;
    EXPECT_EQ(st().generation->load(), 7u) << c.what;
    EXPECT_FALSE(fs::exists(app_.data / "sessions")) << c.what;
    EXPECT_TRUE(probe_->all_gone()) << c.what;  // a stream opened on the way is closed again
  }
  EXPECT_EQ(engine_->spawned.load(), 0);
  EXPECT_TRUE(app_.events().empty());

  // Once the input is there, the next start is a start, not "already".
  {
    std::lock_guard l(engine_->m);
    engine_->prepare_error.reset();
  }
  use_host({FakeDeviceSpec{}});
  auto r = start(start_args("base.en"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "started");
  // The refused starts did not count: the generation goes from 7 straight to 8.
  EXPECT_EQ(st().generation->load(), 8u);
  EXPECT_EQ(app_.events_named("session-dir").size(), 1u);
}

TEST_F(Listen, ARunFromStartToStop) {
  use_fake_engine();
  FakeDeviceSpec mic;
  mic.name = "Desk";
  mic.config = StreamConfig{2, 48000, SampleFormat::F32};
  std::vector<float> stereo(2 * 480);
  // Only the left channel carries the tone; the right one stays zero. The peak is 0.5, so no
  // sample can be mistaken for the 1.0 put into the old buffer below.
  for (std::size_t f = 0; f < 480; ++f) stereo[2 * f] = 0.5f * std::sin(0.05f * static_cast<float>(f));
  mic.blocks = {f32_bytes(stereo)};
  mic.loop = true;
  mic.pace = std::chrono::milliseconds(10);  // 480 frames at 48 kHz
  use_host({mic});
  {
    std::lock_guard l(st().samples->m);
    st().samples->value.assign(10, 1.0f);
  }
  // The sample clock runs on across runs, unlike the buffer, so a start must leave this value in
  // place.
  st().sample_clock->store(5000);
  auto now = [&] { return call(ctx_, table_, "listening_now", Json::object()).value(); };
  EXPECT_EQ(now(), Json({{"listening", false}, {"session", nullptr}}));

  auto r = start(start_args("base.en"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "started");
  // A console page that comes up now learns that the run goes on and where it is recorded.
  EXPECT_EQ(now(), Json({{"listening", true}, {"session", (app_.data / "sessions" / "Sunday930").string()}}));
  EXPECT_TRUE(st().running->load());
  EXPECT_EQ(st().generation->load(), 1u);
  {
    std::lock_guard l(engine_->m);
    EXPECT_EQ(engine_->last_generation, 1u);
    // The parameters are sample counts at 16 kHz: 8000 is 0.5 s, 128000 is 8 s, 11200 is 0.7 s and
    // 240000 is 15 s.
    EXPECT_EQ(engine_->last_params.partial_every, 8000u);
    EXPECT_EQ(engine_->last_params.partial_window, 128000u);
    EXPECT_EQ(engine_->last_params.silence_end, 11200u);
    EXPECT_EQ(engine_->last_params.max_len, 240000u);
    EXPECT_TRUE(engine_->last_params.partials);
  }
  EXPECT_EQ(engine_->loads.load(), 1);
  auto dirs = app_.events_named("session-dir");
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_EQ(fs::path(dirs[0].payload.get<std::string>()), app_.data / "sessions" / "Sunday930");
  // Waits until four threads are asleep on the clock. The status is sent from the capture thread,
  // so checking for it any earlier would be a race.
  ASSERT_TRUE(clock_->settle(4));  // capture, its stream, the engine and the recording writer
  EXPECT_TRUE(has_status("Capturing from Desk"));

  // Another start while listening changes nothing, whatever it asks for.
  auto again =
      start(Json{{"device", "Other"}, {"model", "deepgram"}, {"sessionName", "x"}, {"continueSession", nullptr}});
  ASSERT_TRUE(again.ok());
  // The running check comes before the model check: with no run going on, "deepgram" without a key
  // would be refused with an error.
  EXPECT_EQ(*again, "already");
  EXPECT_EQ(st().generation->load(), 1u);
  EXPECT_EQ(app_.events_named("session-dir").size(), 1u);

  // Audio arrives, a block every 10 ms: the old buffer was emptied at the start and the clock
  // continued from 5000.
  ASSERT_TRUE(clock_->run_for(std::chrono::milliseconds(1100), std::chrono::milliseconds(10)));
  // 110 blocks of 10 ms make about 17600 samples at 16 kHz. Asking for 16000 leaves 100 ms of
  // slack for the start of the stream.
  EXPECT_GE(st().sample_clock->load(), 5000u + 16000);
  {
    std::lock_guard l(st().samples->m);
    // The buffer began empty and the clock at 5000, so the two must grow by the same amount. Both
    // are read under the buffer's lock.
    EXPECT_EQ(st().samples->value.size(), st().sample_clock->load() - 5000);
    EXPECT_NE(st().samples->value.front(), 1.0f);
  }

  auto stopped = call(ctx_, table_, "stop_listening", Json{{"summary", "# Notes"}});
  ASSERT_TRUE(stopped.ok());
  const fs::path dir = app_.data / "sessions" / "Sunday930";
  EXPECT_EQ(*stopped, Json(dir.string()));
  EXPECT_FALSE(st().running->load());
  EXPECT_EQ(now(), Json({{"listening", false}, {"session", nullptr}}));
  // A stop moves the generation as well, from 1 to 2; that is how threads of the ended run learn
  // it is over.
  EXPECT_EQ(st().generation->load(), 2u);
  // The stream closes at the capture thread's next check, 100 ms on.
  clock_->advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(probe_->wait_all_gone(1000));
  EXPECT_TRUE(engine_->wait_none_alive());
  for (const char* f :
       {"audio.wav", "transcript.jsonl", "slides.jsonl", "transcript.txt", "summary.md", "session.json"})
    EXPECT_TRUE(fs::exists(dir / f)) << f;
  // 44 bytes of WAV header plus two bytes for each of 16000 samples: the file must hold more than
  // one second of sound.
  EXPECT_GT(fs::file_size(dir / "audio.wav"), 44u + 2 * 16000);
  EXPECT_GT(engine_->transcripts.load(), 0u);

  // Stopping again: nothing open, the generation still moves on.
  auto idle = call(ctx_, table_, "stop_listening", Json{{"summary", nullptr}});
  ASSERT_TRUE(idle.ok());
  EXPECT_TRUE(idle->is_null());
  EXPECT_EQ(st().generation->load(), 3u);
}

// The running flag alone cannot end the old threads, since the second start sets it again before
// they wake. They have to compare the generation they were started with to the current one.
TEST_F(Listen, ThreadsOfAnEarlierRunEndAlthoughListeningIsOnAgain) {
  use_fake_engine();
  FakeDeviceSpec mic;
  mic.blocks = {f32_bytes(std::vector<float>(160, 0.1f))};
  mic.loop = true;
  use_host({mic});
  ASSERT_TRUE(start(start_args("base.en")).ok());
  ASSERT_TRUE(clock_->settle(4));  // capture, its stream, the engine and the recording writer
  ASSERT_TRUE(call(ctx_, table_, "stop_listening", Json::object()).ok());
  ASSERT_TRUE(start(start_args("base.en")).ok());
  // Start, stop and start each add one, so the second run is generation 3 and the first run's
  // threads still carry 1.
  EXPECT_EQ(st().generation->load(), 3u);
  // Four sleepers of the new run and three of the old one make seven.
  ASSERT_TRUE(clock_->settle(7));  // the first run's three are still asleep
  // Only the second run's capture and engine are left once the first run's threads see the change.
  clock_->advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(clock_->settle());
  // Exactly one engine thread and one stream remain: none would mean the new run was ended too,
  // two that the old one lived on.
  EXPECT_EQ(engine_->alive.load(), 1);
  std::lock_guard l(probe_->m);
  EXPECT_EQ(probe_->streams, 1);
  EXPECT_EQ(app_.events_named("session-dir").size(), 2u);
}

// ---- the capture thread's set-up, run directly on a host ------------------------------------------

struct CaptureCase {
  const char* what;
  // Changes the one working default device, or the default index, into the failure under test.
  std::function<void(std::vector<FakeDeviceSpec>&, std::optional<std::size_t>&)> setup;
  // nullopt and an empty string both choose the default device. A name that is not found is an
  // error and does not fall back to the default.
  std::optional<std::string> device;
  // Also the only status: the test expects exactly one event for each case.
  std::string first_status;
};

TEST_F(Listen, CaptureReportsEachSetUpFailureOnceAndEnds) {
  const CaptureCase cases[] = {
      {"named device missing, default present", [](auto&, auto&) {}, "Nope", "No input device found."},
      {"no default device", [](auto&, auto& def) { def = std::nullopt; }, std::nullopt, "No input device found."},
      {"empty name means the default", [](auto& d, auto&) { d[0].start_fails = true; }, "", "Could not start capture."},
      {"configuration unreadable",
       [](auto& d, auto&) {
         d[0].config = err("The requested device is no longer available. For example, it has been unplugged.");
       },
       std::nullopt, "Config error: The requested device is no longer available. For example, it has been unplugged."},
      {"format not usable",
       [](auto& d, auto&) {
         d[0].config = StreamConfig{2, 48000, SampleFormat::Other};
       },
       std::nullopt, "Unsupported sample format."},
      {"stream cannot be built", [](auto& d, auto&) { d[0].build_error = "Connection refused"; }, "Fake Mic",
       "Capture error: Connection refused"},
  };
  auto state = listening::ListenState::create();
  // With running set and generation 0, which matches the 0 passed to run_capture, the run counts
  // as current. Each return is therefore due to the failure and not to a stopped run.
  state.running->store(true);
  for (const auto& c : cases) {
    // A new app for each case keeps its events apart from those of the others.
    FakeApp app;
    std::vector<FakeDeviceSpec> devices{FakeDeviceSpec{}};
    std::optional<std::size_t> def = 0;
    c.setup(devices, def);
    FakeAudioHost host(devices, def, probe_, false);
    // Runs on the test's own thread, so a set-up failure that did not end the capture would hang
    // the test here.
    listening::run_capture(app, host, *clock_, c.device, state, 0);  // returns: the thread ends after its report
    auto ev = app.events_named("listen-status");
    ASSERT_EQ(ev.size(), 1u) << c.what;
    EXPECT_EQ(ev[0].payload, Json(c.first_status)) << c.what;
  }
}

TEST_F(Listen, CaptureWarnsOnceAboutDigitalSilenceAndTellsOfAFailedStream) {
  auto state = listening::ListenState::create();
  state.running->store(true);
  // Must equal the generation handed to the three captures below; otherwise they would take their
  // run as already over.
  state.generation->store(4);

  FakeDeviceSpec silent;
  silent.name = "Zeros";
  silent.blocks = {f32_bytes(std::vector<float>(160, 0.0f))};
  silent.loop = true;
  FakeDeviceSpec late_sound = silent;
  late_sound.name = "Late";
  // 200 blocks of 10 ms are the 2 s of zeros. The sound after them arrives before the warning is
  // due, so this input must not be warned about.
  std::vector<std::vector<unsigned char>> blocks(200, f32_bytes(std::vector<float>(160, 0.0f)));
  blocks.push_back(f32_bytes(std::vector<float>(160, 0.01f)));  // after 2 s of zeros, one block of sound
  late_sound.blocks = blocks;
  late_sound.loop = false;
  late_sound.pace = std::chrono::milliseconds(10);
  FakeDeviceSpec dying = silent;
  dying.name = "Unplugged";
  dying.blocks = {f32_bytes(std::vector<float>(160, 0.2f))};
  dying.loop = false;
  // Delivers one block of sound first, so the stream is already capturing when it fails.
  dying.fail_after_blocks = "Stream connection was terminated";

  // Has to come before the hosts are built, because they receive copies of these specs.
  for (auto* d : {&silent, &late_sound, &dying}) d->clock = clock_;

  // One app for each capture, so every status can be traced to its input although all three share
  // the state and the clock.
  FakeApp a1, a2, a3;
  FakeAudioHost h1({silent}, 0, probe_, false), h2({late_sound}, 0, probe_, false), h3({dying}, 0, probe_, false);
  std::thread t1([&] { listening::run_capture(a1, h1, *clock_, std::nullopt, state, 4); });
  std::thread t2([&] { listening::run_capture(a2, h2, *clock_, std::nullopt, state, 4); });
  std::thread t3([&] { listening::run_capture(a3, h3, *clock_, std::nullopt, state, 4); });
  ASSERT_TRUE(clock_->settle(6));  // three watches and their streams
  // 4.5 s is long enough for the warning on the silent input, and for a second one to show up if
  // it were repeated.
  ASSERT_TRUE(clock_->run_for(std::chrono::milliseconds(4500), std::chrono::milliseconds(10)));
  // Only the generation changes; running stays true. The captures notice at their next check,
  // within the 100 ms stepped below, and without that step the joins would not return.
  state.generation->store(5);  // the run is over for all three
  clock_->advance(std::chrono::milliseconds(100));
  t1.join();
  t2.join();
  t3.join();

  auto texts = [](const FakeApp& a) {
    std::vector<std::string> out;
    for (const auto& e : a.events_named("listen-status")) out.push_back(e.payload.get<std::string>());
    return out;
  };
  EXPECT_EQ(texts(a1), (std::vector<std::string>{
                           "Capturing from Zeros",
                           "No sound from Zeros. Check that the input is connected and not muted in the system's sound "
                           "settings, then press Listen again."}));
  // One block of sound is enough: no warning follows, although the device delivers nothing more
  // after it.
  EXPECT_EQ(texts(a2), (std::vector<std::string>{"Capturing from Late"}));
  // A stream that fails while running is reported with the host's own text, after the status that
  // told of its start.
  EXPECT_EQ(texts(a3), (std::vector<std::string>{"Capturing from Unplugged",
                                                 "Capture stopped: Stream connection was terminated"}));
}

}  // namespace
