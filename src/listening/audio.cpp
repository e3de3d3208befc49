/*
 * Starts and ends a listening run and carries its sound from an input device to a speech engine.
 * start_listening first settles what can be refused (the engine, its key or model, the input),
 * then marks the run as current, begins the recording session and spawns the capture and engine
 * threads. A run is known by ListenState's running flag and its generation number; stop_listening
 * changes both, which is how the watch learns that its run is over. An opened stream delivers
 * blocks at once, but they are dropped until the watch arms it.
 */
#include "listening/audio.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/log.hpp"
#include "base/worker.hpp"
#include "listening/engines/deepgram.hpp"
#include "listening/engines/nemotron.hpp"
#include "listening/engines/stt_decoder.hpp"
#include "listening/events.hpp"
#include "recording/session.hpp"

namespace fs = std::filesystem;

namespace listening {

namespace {

constexpr const char* kNotDownloaded = "Model not downloaded yet. Click Load model first.";
constexpr const char* kNoDevice = "No input device found.";

// The flag alone is not enough: if run 4 is stopped (5) and another started at once (6), running
// is true again, but a thread that still holds 4 sees the other number and ends.
bool run_is_current(const ListenState& s, std::uint64_t generation) {
  return s.running->load() && s.generation->load() == generation;
}

struct StopArgs {
  std::optional<std::string> summary;
  static constexpr auto fields() { return std::tuple{app::commands::field("summary", &StopArgs::summary)}; }
};

// Whether a listening run goes on and the folder it records into, for a console page that comes
// up while the program runs (a reload, or a console window built again).
struct ListeningNow {
  bool listening = false;
  // None when nothing is listening, and also when a run goes on without an open session folder.
  std::optional<std::string> session;
  static constexpr const char* kRecord = "ListeningNow";
  static constexpr auto fields() {
    using app::commands::field;
    return std::tuple{field("listening", &ListeningNow::listening), field("session", &ListeningNow::session)};
  }
};

}  // namespace

// The engine for the Local kind when the context's areas hold no other. start_listening calls its
// three steps in order: model_ready, ensure_model, then prepare, whose launch is called only after
// the session has begun.
LocalEngine segmented_engine() {
  return {[](const app::Handle& app, const std::string& id) { return engines::local_model_ready(app, id); },
          [](const app::Handle& app, const ListenState& s, const std::string& id) {
            return engines::ensure_local_model(app, s, id);
          },
          [](const ListenState& s) -> Result<EngineLaunch> {
            // Made while preparing, so that a decoder that cannot be built refuses the start
            // instead of failing inside a run.
            auto decoder = engines::new_decoder(s);
            if (!decoder) return err(decoder.error());
            // Shared, because the closure below captures it by copy; a unique_ptr would make the
            // closure impossible to copy.
            std::shared_ptr<engines::Decoder> d = std::move(*decoder);
            return EngineLaunch([d](app::Handle& app, std::shared_ptr<app::Clock> clock, engines::SegmenterParams p,
                                    const ListenState& st, std::uint64_t g) {
              return engines::spawn_segmenter(app, std::move(clock), p, st, g, d);
            });
          }};
}

// The cloud engine's thread for this run, with its own copy of the key.
EngineLaunch cloud_launch(const app::Handle& app, std::shared_ptr<app::WebSockets> sockets, std::string key) {
  // The endpoint is looked up now and kept in the closure, so the launch uses the one that held
  // when the start was asked for. The segmenter's parameters are left unnamed because this engine
  // does not take them.
  return EngineLaunch(
      [sockets = std::move(sockets), key = std::move(key), where = engines::deepgram::endpoint(app)](
          app::Handle& a, const std::shared_ptr<app::Clock>& clock, engines::SegmenterParams, ListenState st,
          std::uint64_t g) { return engines::deepgram::spawn(a, clock, sockets, std::move(st), g, key, where); });
}

// ---- commands --------------------------------------------------------------------------------

Result<std::string> start_listening(Context& ctx, const StartArgs& args) {
  app::Handle& app = ctx.app;
  ListenState& state = ctx.areas.get<ListenState>();
  recording::SessionReq req{args.session_name.value_or("session"), args.continue_session};
  // A start during a run changes nothing: the model and device it names are not even looked at.
  if (state.running->load()) return std::string("already");

  const std::string& model = args.model;
  // Local is what remains: an id that is neither "deepgram" nor one that folder_name knows ends up
  // there, and valid_model_id then decides whether it is usable.
  enum class Kind { Cloud, Streaming, Local } kind = Kind::Local;
  if (model == "deepgram") {
    kind = Kind::Cloud;
  } else if (listening::engines::nemotron::folder_name(model)) {
    kind = Kind::Streaming;
  }

  // An engine found in the areas replaces the segmented one for the Local kind alone; the other
  // two kinds never consult it.
  const auto stand_in = ctx.areas.find<LocalEngine>();
  const LocalEngine engine = stand_in ? *stand_in : segmented_engine();
  std::string cloud_key;
  // Set for the Streaming kind alone, so the choice of launch further down tests this pointer
  // instead of the kind.
  std::shared_ptr<listening::engines::nemotron::Recognizer> streaming;
  switch (kind) {
    case Kind::Cloud: {
      auto key = listening::engines::deepgram::load_key(app, *ctx.services.keyring);
      if (!key) return err("Add your Deepgram API key in Settings first.");
      cloud_key = std::move(*key);
      break;
    }
    case Kind::Streaming: {
      fs::path folder = engines::models_dir(app) / std::string(*listening::engines::nemotron::folder_name(model));
      if (!listening::engines::nemotron::model_ready(folder)) return err(kNotDownloaded);
      auto recognizer = listening::engines::nemotron::cached_recognizer(model, folder);
      if (!recognizer) return err(recognizer.error());
      streaming = *recognizer;
      break;
    }
    case Kind::Local: {
      // The id becomes part of a file name: one that could leave the models folder is refused.
      if (!engines::valid_model_id(model)) return err("bad model path");
      // Asked before ensure_model, so that a model not on this computer gets the message telling
      // the operator to load it, not a loading error.
      if (!engine.model_ready(app, model)) return err(kNotDownloaded);
      auto loaded = engine.ensure_model(app, state, model);
      if (!loaded) return err(loaded.error());
      break;
    }
  }

  // Everything that can fail is done before the run begins: the input is open and streaming (its
  // blocks held back) and the engine has its decoding state, so a refusal leaves no trace.
  auto capture = open_capture(audio_hosts(ctx), args.device, state);
  if (!capture) return err(capture.error());
  // This only picks what will start the engine; no engine thread is spawned until the launch is
  // called below. When prepare fails, returning destroys the open capture, which closes its
  // stream.
  Result<EngineLaunch> launch =
      kind == Kind::Cloud ? Result<EngineLaunch>(cloud_launch(app, ctx.services.websockets, std::move(cloud_key)))
      : streaming
          ? Result<EngineLaunch>(EngineLaunch([streaming](app::Handle& app, std::shared_ptr<app::Clock> clock,
                                                          engines::SegmenterParams, ListenState st, std::uint64_t g) {
              return listening::engines::nemotron::spawn(app, std::move(clock), std::move(st), g, streaming);
            }))
          : engine.prepare(state);
  if (!launch) return err(launch.error());

  {
    // Samples left by the previous run are dropped before this one becomes current, so its engine
    // does not begin with old sound.
    std::lock_guard l(state.samples->m);
    state.samples->value.clear();
  }
  state.running->store(true);
  // fetch_add answers the value before the addition, hence the + 1: from 6, the stored number and
  // this run's are both 7. Flag and number must be set before the threads are spawned, because the
  // watch leaves its loop as soon as run_is_current is false.
  const std::uint64_t generation = state.generation->fetch_add(1) + 1;
  // Begun before watch_capture, because the watch is what lets blocks through: the sample clock is
  // read here while this run's blocks are still held back.
  recording::begin_session(app, ctx.services.clock, ctx.services.processes, state.sample_clock->load(), req);
  const bool watching = watch_capture(app, ctx.services.clock, std::move(*capture), state, generation);
  // The engine is not launched when the capture thread did not start; watching then tells which of
  // the two failed.
  const bool engine_started =
      watching && (*launch)(app, ctx.services.clock, engines::SegmenterParams{}, state, generation);
  if (!engine_started) {
    // Only a thread that could not be created gets here: the run is taken back as a stop would.
    base::logging::write("ERROR",
                         watching ? "could not start the engine thread" : "could not start the capture thread");
    (void)stop_listening(state, std::nullopt);
    // When the capture thread did start, the stop above has already ended its run, so the watch
    // leaves its loop at its next check and closes the stream.
    return err(watching ? "Could not start the speech model." : "Could not start capture.");
  }
  return std::string("started");
}

std::optional<std::string> stop_listening(ListenState& state, const std::optional<std::string>& summary) {
  // Both change before the wait below, so the watch can finish while this call waits for the last
  // words. The session is closed last, and its folder is the answer, or none when no session was
  // open.
  state.running->store(false);
  state.generation->fetch_add(1);
  // The online engine still asks the service for the words it holds; they belong in this
  // recording, so it is closed once they are in (or after the bound).
  engines::deepgram::wait_drained(*app::system_clock(), std::chrono::seconds(2));
  auto dir = recording::session::stop(summary);
  if (!dir) return std::nullopt;
  return recording::session::path_text(*dir);
}

std::map<std::string, bool> speech_engines() { return {{"nemotron", true}}; }

// No factory, no host and a host that cannot name its inputs all answer an empty list; the caller
// is not told which it was.
std::vector<std::string> list_audio_inputs(const AudioHostFactory& hosts) {
  std::vector<std::string> out;
  auto host = hosts ? hosts() : nullptr;
  if (!host) return out;
  auto names = host->input_names();
  if (!names) return out;
  for (auto& n : *names) out.push_back(n);
  return out;
}

void register_commands(app::commands::Table& t) {
  using app::commands::NoArgs;
  using app::commands::Runs;
  t.record<TranscriptEvent>();
  t.record<SttHealth>();
  t.event(kListenStatus);
  t.event(recording::kSessionDir);
  t.event(kSttAlive);
  t.event(kLevel);
  t.event(kSttHealth);
  t.event(kTranscriptPartial);
  t.event(kTranscript);
  t.event(kIdleStop);

  t.add("start_listening", Runs::Main, [](Context& c, const StartArgs& a) { return start_listening(c, a); });
  t.add("stop_listening", Runs::Main,
        [](Context& c, const StopArgs& a) { return stop_listening(c.areas.get<ListenState>(), a.summary); });
  t.record<ListeningNow>();
  t.add("listening_now", Runs::Main, [](Context& c, const NoArgs&) {
    ListeningNow now{c.areas.get<ListenState>().running->load(), std::nullopt};
    if (now.listening)
      if (auto dir = recording::session::open_dir()) now.session = recording::session::path_text(*dir);
    return now;
  });
  t.add("speech_engines", Runs::Main, [](Context&, const NoArgs&) { return speech_engines(); });
  t.add("list_audio_inputs", Runs::Main, [](Context& c, const NoArgs&) { return list_audio_inputs(audio_hosts(c)); });
}

// ---- capture ---------------------------------------------------------------------------------

// A failure of the stream after it started, kept until the watch can tell it.
struct Capture::Failure {
  // Guards both fields: the stream's error callback writes why, and the watch reads it from its
  // own thread.
  std::mutex m;
  std::optional<std::string> why;
  // Keeps the watch from repeating the message every round, since why stays set.
  bool told = false;
};

Capture::~Capture() {
  // The stream goes first: once it is closed no callback runs, then its device and connection.
  stream.reset();
  device.reset();
  host.reset();
}

Result<std::unique_ptr<Capture>> open_capture(AudioHost& host, const std::optional<std::string>& device,
                                              const ListenState& state) {
  auto cap = std::make_unique<Capture>();
  // An empty name counts as no name and takes the default input. A name that input_named does not
  // find is an error; the default does not quietly take its place.
  cap->device = device && !device->empty() ? host.input_named(*device) : host.default_input();
  if (!cap->device) return err(kNoDevice);
  cap->label = cap->device->name().value_or("input");

  auto config = cap->device->default_config();
  if (!config) return err("Config error: " + config.error());
  if (config->format == SampleFormat::Other) return err("Unsupported sample format.");
  // Refused before the handler and the stream are built from this configuration, so neither is
  // given zero channels or a zero rate.
  if (config->channels == 0 || config->rate == 0)
    return err("Config error: The requested stream configuration is not supported by the device.");

  // The callbacks capture the handler, the armed flag and the failure slot, not the Capture
  // itself: it owns the stream, and a callback that owned it in turn would keep both alive.
  auto handler = std::make_shared<BlockHandler>(state, *config, cap->sound_seen);
  auto failure = std::make_shared<Capture::Failure>();
  cap->failure = failure;
  auto stream = cap->device->build_stream(
      *config,
      [handler, armed = cap->armed](const void* data, std::size_t bytes) {
        // Blocks that come before arming are dropped, not queued, so sound from before the run
        // never reaches the handler. The acquire pairs with the release store in watch.
        if (armed->load(std::memory_order_acquire)) handler->on_raw(data, bytes);
      },
      [failure](const std::string& why) {
        std::lock_guard l(failure->m);
        // The first reason stays; later ones are ignored.
        if (!failure->why) failure->why = why;
      });
  if (!stream) return err("Capture error: " + stream.error());
  cap->stream = std::move(*stream);
  // The stream runs from here on, though still unarmed. On failure the Capture goes out of scope
  // and closes what was opened.
  if (!cap->stream->start()) return err("Could not start capture.");
  return cap;
}

Result<std::unique_ptr<Capture>> open_capture(const AudioHostFactory& hosts, const std::optional<std::string>& device,
                                              const ListenState& state) {
  auto host = hosts ? hosts() : nullptr;
  if (!host) return err(kNoDevice);
  auto cap = open_capture(*host, device, state);
  // The Capture takes over the host, so the host lives as long as the stream and device made from
  // it. The overload above leaves this field empty: its caller must keep the host alive until the
  // capture is gone.
  if (cap) (*cap)->host = std::move(host);
  return cap;
}

namespace {

// The watch: tells that capture runs, warns once about digital silence, tells a stream that
// failed, and closes the stream when the run ends.
void watch(app::Handle& app, app::Clock& clock, Capture& cap, const ListenState& state, std::uint64_t generation,
           const std::stop_token& stop) {
  auto status = [&](const std::string& text) { app::emit(app, kListenStatus, text); };
  // Done by the watch and not at opening, so sound flows only once there is a thread that will
  // also close the stream.
  cap.armed->store(true, std::memory_order_release);
  status("Capturing from " + cap.label);
  const auto began = clock.steady();
  bool warned = false;
  while (run_is_current(state, generation) && !stop.stop_requested()) {
    // One block with sound within the first three seconds rules the warning out; silence that
    // begins later is not reported. Relaxed order is enough, because no other data is read on the
    // strength of this flag.
    if (!warned && !cap.sound_seen->load(std::memory_order_relaxed) &&
        clock.steady() - began >= std::chrono::seconds(3)) {
      warned = true;
      status("No sound from " + cap.label +
             ". Check that the input is connected and not muted in the system's sound settings, then press Listen "
             "again.");
    }
    {
      // A stream that fails after it started is told once; the run goes on without audio until
      // the operator stops it, as after any other capture failure.
      std::lock_guard l(cap.failure->m);
      if (cap.failure->why && !cap.failure->told) {
        cap.failure->told = true;
        base::logging::write("ERROR", "capture stream failed: " + *cap.failure->why);
        status("Capture stopped: " + *cap.failure->why);
      }
    }
    // Sets the pace of the loop: the end of the run, a stop request or a stream failure is noticed
    // about 100 ms later at most.
    clock.sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

bool watch_capture(app::Handle& app, const std::shared_ptr<app::Clock>& clock, std::unique_ptr<Capture> capture,
                   const ListenState& state, std::uint64_t generation) {
  // Shared so that the closure can be copied. Ownership passes to this function either way: when
  // the thread cannot be created, the capture is closed as its last copy goes. The thread holds
  // app by reference, so app must outlive it; state is a copy, but its flag and number are reached
  // through pointers, so a stop is still seen.
  std::shared_ptr<Capture> cap = std::move(capture);
  return base::worker::spawn("capture", [&app, clock, cap, state, generation](const std::stop_token& stop) mutable {
    watch(app, *clock, *cap, state, generation, stop);
    cap.reset();  // closes the stream before the app reference goes out of use
  });
}

AudioHostFactory audio_hosts(const Context& ctx) {
  // With no factory put there the answer is an empty one, which open_capture reports as no input
  // device and list_audio_inputs as an empty list.
  auto hosts = ctx.areas.find<AudioHostFactory>();
  return hosts ? *hosts : AudioHostFactory();
}

void use_audio_hosts(Context& ctx, AudioHostFactory hosts) {
  // Counts for captures opened afterwards; one that is already open keeps the host it was made
  // with.
  ctx.areas.put(std::make_shared<AudioHostFactory>(std::move(hosts)));
}

void spawn_capture(app::Handle& app, const AudioHostFactory& hosts, const std::shared_ptr<app::Clock>& clock,
                   const std::optional<std::string>& device, const ListenState& state, std::uint64_t generation) {
  // The caller must have made the run current and pass its generation, or the watch ends right
  // after arming. Nothing is returned, so a failure reaches the operator as a status event.
  auto cap = open_capture(hosts, device, state);
  if (!cap) {
    app::emit(app, kListenStatus, cap.error());
    return;
  }
  if (!watch_capture(app, clock, std::move(*cap), state, generation)) {
    base::logging::write("ERROR", "could not start the capture thread");
    app::emit(app, kListenStatus, "Could not start capture.");
  }
}

void run_capture(app::Handle& app, AudioHost& host, app::Clock& clock, const std::optional<std::string>& device,
                 const ListenState& state, std::uint64_t generation, const std::stop_token& stop) {
  // Watches on the calling thread: this returns only when the run ends or a stop is requested, and
  // the capture is closed on the way out. The host stays the caller's.
  auto cap = open_capture(host, device, state);
  if (!cap) {
    app::emit(app, kListenStatus, cap.error());
    return;
  }
  watch(app, clock, **cap, state, generation, stop);
}

}  // namespace listening
