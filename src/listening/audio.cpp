#include "listening/audio.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/log.hpp"
#include "base/worker.hpp"
#include "listening/engines/deepgram.hpp"
#include "listening/engines/nemotron.hpp"
#include "recording/session.hpp"

namespace fs = std::filesystem;

namespace listening {

namespace {

constexpr const char* kNotDownloaded = "Model not downloaded yet. Click Load model first.";
constexpr const char* kNoDevice = "No input device found.";

// Process-wide seams: the audio host factory and the local engine (both set at start-up or by
// tests, read by every start). Each sits behind its own lock and is copied out before use.
std::mutex g_host_mutex;
HostFactory g_host_factory;

std::mutex g_engine_mutex;
LocalEngine g_engine;

LocalEngine default_local_engine() {
  return {[](const app::Handle& app, const std::string& id) { return engines::local_model_ready(app, id); },
          [](const app::Handle& app, const ListenState& s, const std::string& id) {
            return engines::ensure_local_model(app, s, id);
          },
          [](app::Handle& app, engines::SegmenterParams p, ListenState s, std::uint64_t g) {
            engines::spawn_segmenter(app, p, std::move(s), g);
          }};
}

LocalEngine current_engine() {
  std::lock_guard l(g_engine_mutex);
  if (!g_engine.model_ready) return default_local_engine();
  return g_engine;
}

bool run_is_current(const ListenState& s, std::uint64_t generation) {
  return s.running->load() && s.generation->load() == generation;
}

std::optional<std::string> opt_text(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}

}  // namespace

void set_host_factory(HostFactory factory) {
  std::lock_guard l(g_host_mutex);
  g_host_factory = std::move(factory);
}

std::unique_ptr<AudioHost> make_host() {
  HostFactory f;
  {
    std::lock_guard l(g_host_mutex);
    f = g_host_factory;
  }
  return f ? f() : nullptr;
}

void set_local_engine(LocalEngine engine) {
  std::lock_guard l(g_engine_mutex);
  g_engine = std::move(engine);
}

// ---- commands --------------------------------------------------------------------------------

Result<std::string> start_listening(app::Handle& app, ListenState& state, const StartArgs& args) {
  recording::SessionReq req{args.session_name.value_or("session"), args.continue_session};
  if (state.running->load()) return std::string("already");

  const std::string& model = args.model;
  enum class Kind { Cloud, Streaming, Local } kind = Kind::Local;
  if (model == "deepgram") {
    kind = Kind::Cloud;
  } else if (listening::engines::nemotron::folder_name(model)) {
    kind = Kind::Streaming;
  }

  LocalEngine engine = current_engine();
  switch (kind) {
    case Kind::Cloud: {
      auto key = listening::engines::deepgram::load_key(app);
      if (!key) return err("Add your Deepgram API key in Settings first.");
      // The cloud engine is not part of this build yet.
      return err("The cloud speech engine is not available in this build.");
    }
    case Kind::Streaming: {
      fs::path folder = engines::models_dir(app) / std::string(*listening::engines::nemotron::folder_name(model));
      if (!listening::engines::nemotron::model_ready(folder)) return err(kNotDownloaded);
      // Temporary: the streaming recognizer is not part of this build yet, so a complete model
      // folder cannot be used.
      return err(std::string(listening::engines::nemotron::kNotInBuild));
    }
    case Kind::Local: {
      // The id becomes part of a file name: one that could leave the models folder is refused.
      if (!engines::valid_model_id(model)) return err("bad model path");
      if (!engine.model_ready(app, model)) return err(kNotDownloaded);
      auto loaded = engine.ensure_model(app, state, model);
      if (!loaded) return err(loaded.error());
      break;
    }
  }

  {
    std::lock_guard l(state.samples->m);
    state.samples->value.clear();
  }
  state.running->store(true);
  const std::uint64_t generation = state.generation->fetch_add(1) + 1;
  recording::begin_session(app, state.sample_clock->load(), req);
  spawn_capture(app, args.device, state, generation);
  engine.spawn(app, engines::SegmenterParams{8000, 128000, 11200, 240000, true}, state, generation);
  return std::string("started");
}

std::optional<std::string> stop_listening(ListenState& state, const std::optional<std::string>& summary) {
  state.running->store(false);
  state.generation->fetch_add(1);
  auto dir = recording::session::stop(summary);
  if (!dir) return std::nullopt;
  return recording::session::path_text(*dir);
}

Json speech_engines() { return Json{{"nemotron", true}}; }

Json list_audio_inputs() {
  Json out = Json::array();
  auto host = make_host();
  if (!host) return out;
  auto names = host->input_names();
  if (!names) return out;
  for (auto& n : *names) out.push_back(n);
  return out;
}

void register_commands(app::commands::Table& t) {
  using app::commands::Arg;
  using app::commands::Runs;
  t.add({"start_listening",
         Runs::Main,
         {{"device", Arg::OptText},
          {"model", Arg::Text},
          {"sessionName", Arg::OptText},
          {"continueSession", Arg::OptText}},
         [](Context& c, const Json& a) -> Result<Json> {
           StartArgs s{opt_text(a["device"]), a["model"].get<std::string>(), opt_text(a["sessionName"]),
                       opt_text(a["continueSession"])};
           auto r = start_listening(c.app, *c.listen, s);
           if (!r) return err(r.error());
           return Json(*r);
         }});
  t.add({"stop_listening", Runs::Main, {{"summary", Arg::OptText}}, [](Context& c, const Json& a) -> Result<Json> {
           auto dir = stop_listening(*c.listen, opt_text(a["summary"]));
           return dir ? Json(*dir) : Json(nullptr);
         }});
  t.add({"speech_engines", Runs::Main, {}, [](Context&, const Json&) -> Result<Json> { return speech_engines(); }});
  t.add(
      {"list_audio_inputs", Runs::Main, {}, [](Context&, const Json&) -> Result<Json> { return list_audio_inputs(); }});
}

// ---- capture thread --------------------------------------------------------------------------

void run_capture(app::Handle& app, AudioHost& host, const std::optional<std::string>& device, const ListenState& state,
                 std::uint64_t generation, std::stop_token stop) {
  auto status = [&](const std::string& text) { app.emit("listen-status", Json(text)); };

  std::unique_ptr<InputDevice> dev = device && !device->empty() ? host.input_named(*device) : host.default_input();
  if (!dev) return status(kNoDevice);
  const std::string label = dev->name().value_or("input");

  auto config = dev->default_config();
  if (!config) return status("Config error: " + config.error());
  if (config->format == SampleFormat::Other) return status("Unsupported sample format.");
  if (config->channels == 0 || config->rate == 0)
    return status("Config error: The requested stream configuration is not supported by the device.");

  auto sound_seen = std::make_shared<std::atomic<bool>>(false);
  auto handler = std::make_shared<BlockHandler>(state, *config, sound_seen);
  // A stream that fails after it started is told once; the run goes on without audio until the
  // operator stops it, as after any other capture failure.
  auto failed = std::make_shared<std::atomic<bool>>(false);
  auto stream = dev->build_stream(
      *config, [handler](const void* data, std::size_t bytes) { handler->on_raw(data, bytes); },
      [&app, failed, state, generation](const std::string& why) {
        if (failed->exchange(true)) return;
        base::logging::write("ERROR", "capture stream failed: " + why);
        if (run_is_current(state, generation)) app.emit("listen-status", Json("Capture stopped: " + why));
      });
  if (!stream) return status("Capture error: " + stream.error());
  if (!(*stream)->start()) return status("Could not start capture.");

  status("Capturing from " + label);
  const auto began = std::chrono::steady_clock::now();
  bool warned = false;
  while (run_is_current(state, generation) && !stop.stop_requested()) {
    if (!warned && !sound_seen->load(std::memory_order_relaxed) &&
        std::chrono::steady_clock::now() - began >= std::chrono::seconds(3)) {
      warned = true;
      status("No sound from " + label +
             ". Check that the input is connected and not muted in the system's sound settings, then press Listen "
             "again.");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Closing the stream ends the callbacks before the handler and the app reference go out of use.
  stream->reset();
}

void spawn_capture(app::Handle& app, const std::optional<std::string>& device, ListenState state,
                   std::uint64_t generation) {
  bool started = base::worker::spawn("capture", [&app, device, state, generation](std::stop_token stop) {
    auto host = make_host();
    if (!host) {
      app.emit("listen-status", Json(kNoDevice));
      return;
    }
    run_capture(app, *host, device, state, generation, stop);
  });
  if (!started) {
    base::logging::write("ERROR", "could not start the capture thread");
    app.emit("listen-status", Json("Could not start capture."));
  }
}

}  // namespace listening
