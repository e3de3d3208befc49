/*
 * Runs listening from command to sample buffer. A start picks an engine from the model id, checks
 * it, marks the run as current and launches two workers: one captures the device, the other cuts
 * the audio into segments. Each device block is converted to floats, mixed to mono, resampled and
 * then given to the shared buffer and the session. The threads share a running flag and a
 * generation number; a stop changes both and waits for no thread, so each worker has to notice by
 * itself that its run is over.
 */
#include "audio.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "deepgram.hpp"
#include "log.hpp"
#include "nemotron.hpp"
#include "session.hpp"
#include "worker.hpp"

namespace fs = std::filesystem;

namespace audio {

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
  return {[](const app::Handle& app, const std::string& id) { return local_model_ready(app, id); },
          [](const app::Handle& app, const ListenState& s, const std::string& id) {
            return ensure_local_model(app, s, id);
          },
          [](app::Handle& app, SegmenterParams p, ListenState s, std::uint64_t g) {
            spawn_segmenter(app, p, std::move(s), g);
          }};
}

LocalEngine current_engine() {
  std::lock_guard l(g_engine_mutex);
  // Only model_ready decides whether an engine was set, so a replacement has to fill all three
  // functions: with just the other two filled, the defaults are used instead.
  if (!g_engine.model_ready) return default_local_engine();
  return g_engine;
}

// The flag alone is not enough. If a run started as generation 5 is stopped (6) and another starts
// at once (7), running is true again before the old thread looks, but its 5 no longer matches and
// it ends.
bool run_is_current(const ListenState& s, std::uint64_t generation) {
  return s.running->load() && s.generation->load() == generation;
}

std::optional<std::string> opt_text(const Json& v) {
  // JSON null becomes none. Any other value has to be a string, because get throws on a different
  // type.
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
  // The factory is called after the lock is released, so a slow one does not hold up
  // set_host_factory. Null means that no factory is set or that it made no host; callers treat
  // both as having no device.
  return f ? f() : nullptr;
}

void set_local_engine(LocalEngine engine) {
  std::lock_guard l(g_engine_mutex);
  g_engine = std::move(engine);
}

// ---- commands --------------------------------------------------------------------------------

Result<std::string> start_listening(app::Handle& app, ListenState& state, const StartArgs& args) {
  SessionReq req{args.session_name.value_or("session"), args.continue_session};
  // A second start answers before touching anything, so the current run keeps its buffer,
  // generation and session.
  if (state.running->load()) return std::string("already");

  const std::string& model = args.model;
  // Local is the fallback: an id that neither test below recognises is treated as a local model
  // and has to pass the id check there.
  enum class Kind { Cloud, Streaming, Local } kind = Kind::Local;
  if (model == "deepgram") {
    kind = Kind::Cloud;
  } else if (nemotron::folder_name(model)) {
    kind = Kind::Streaming;
  }

  // One copy serves the checks and the spawn, so a set_local_engine call in between cannot mix two
  // engines in one run.
  LocalEngine engine = current_engine();
  switch (kind) {
    case Kind::Cloud: {
      auto key = deepgram::load_key(app);
      if (!key) return err("Add your Deepgram API key in Settings first.");
      // The cloud engine is not part of this build yet.
      return err("The cloud speech engine is not available in this build.");
    }
    case Kind::Streaming: {
      fs::path folder = models_dir(app) / std::string(*nemotron::folder_name(model));
      if (!nemotron::model_ready(folder)) return err(kNotDownloaded);
      // Temporary: the streaming recognizer is not part of this build yet, so a complete model
      // folder cannot be used.
      return err(std::string(nemotron::kNotInBuild));
    }
    case Kind::Local: {
      // The id becomes part of a file name: one that could leave the models folder is refused.
      if (!valid_model_id(model)) return err("bad model path");
      if (!engine.model_ready(app, model)) return err(kNotDownloaded);
      // The last step that can refuse. The buffer, flag and generation are changed only after it,
      // so a failed load leaves the state ready for another try.
      auto loaded = engine.ensure_model(app, state, model);
      if (!loaded) return err(loaded.error());
      break;
    }
  }

  {
    // Emptied before the workers start, so the new segmenter does not begin with the previous
    // run's audio. The sample clock is not reset: it goes on counting across runs, and the session
    // is given its present value as its starting point.
    std::lock_guard l(state.samples->m);
    state.samples->value.clear();
  }
  // The flag and the generation have to be in place before the workers start, or run_is_current
  // would be false at the capture thread's first look and it would end at once.
  state.running->store(true);
  // fetch_add answers the old value, hence the + 1: from 4 it stores 5 and this run is generation
  // 5.
  const std::uint64_t generation = state.generation->fetch_add(1) + 1;
  // Begun before capture, since every captured block is also handed to session::audio.
  begin_session(app, state.sample_clock->load(), req);
  spawn_capture(app, args.device, state, generation);
  engine.spawn(app, SegmenterParams{8000, 128000, 11200, 240000, true}, state, generation);
  return std::string("started");
}

std::optional<std::string> stop_listening(ListenState& state, const std::optional<std::string>& summary) {
  // Either change makes run_is_current false for the old run; the new generation keeps it false
  // after a later start. The capture thread may still be in its sleep when this function goes on
  // to close the session.
  state.running->store(false);
  state.generation->fetch_add(1);
  auto dir = session::stop(summary);
  if (!dir) return std::nullopt;
  return session::path_text(*dir);
}

Json speech_engines() { return Json{{"nemotron", true}}; }

// No host and a failed listing both give an empty array, so the caller cannot tell them from a
// machine without inputs.
Json list_audio_inputs() {
  Json out = Json::array();
  auto host = make_host();
  if (!host) return out;
  auto names = host->input_names();
  if (!names) return out;
  for (auto& n : *names) out.push_back(n);
  return out;
}

void register_commands(commands::Table& t) {
  using commands::Arg;
  using commands::Runs;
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
           // Null tells the caller that no recording folder came out of the stop.
           return dir ? Json(*dir) : Json(nullptr);
         }});
  t.add({"speech_engines", Runs::Main, {}, [](Context&, const Json&) -> Result<Json> { return speech_engines(); }});
  t.add(
      {"list_audio_inputs", Runs::Main, {}, [](Context&, const Json&) -> Result<Json> { return list_audio_inputs(); }});
}

// ---- conversion ------------------------------------------------------------------------------

void downmix_into(std::span<const float> in, std::uint16_t channels, std::vector<float>& out) {
  // Zero channels are handled like mono, which also keeps the division by c below from dividing by
  // zero.
  if (channels < 2) {
    out.assign(in.begin(), in.end());
    return;
  }
  const std::size_t c = channels;
  // Integer division drops an incomplete last frame: 7 stereo samples make 3 frames.
  const std::size_t frames = in.size() / c;
  // Channels are chosen anew for each block by their sum of squares. Averaging in a dead channel
  // would weaken the signal: with 0.8 on the left and nothing on the right, a plain average gives
  // 0.4, while leaving out the silent side keeps 0.8.
  std::vector<float> energy(c, 0.0f);
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t k = 0; k < c; ++k) energy[k] += in[f * c + k] * in[f * c + k];
  float max = 0.0f;
  for (float e : energy) max = std::max(max, e);
  std::vector<std::size_t> keep;
  // One percent of the energy is a tenth of the amplitude. With energies 4.0, 0.05 and 0.03 the
  // limit is 0.04, so the first two are kept. The strongest channel passes its own limit, so keep
  // is not empty and the division by n is sound.
  for (std::size_t k = 0; k < c; ++k)
    if (max == 0.0f || energy[k] >= max * 0.01f) keep.push_back(k);
  const float n = static_cast<float>(keep.size());
  out.resize(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::size_t k : keep) sum += in[f * c + k];
    out[f] = sum / n;
  }
}

std::vector<float> downmix(std::span<const float> in, std::uint16_t channels) {
  std::vector<float> out;
  downmix_into(in, channels, out);
  return out;
}

// Appends to out and leaves what is there, so a caller wanting one block alone has to clear it
// first, as on_raw does.
void convert_samples(SampleFormat format, const void* data, std::size_t bytes, std::vector<float>& out) {
  const auto* p = static_cast<const unsigned char*>(data);
  switch (format) {
    case SampleFormat::F32: {
      const std::size_t n = bytes / 4;
      const std::size_t at = out.size();
      out.resize(at + n);
      std::memcpy(out.data() + at, p, n * 4);
      break;
    }
    case SampleFormat::S16: {
      const std::size_t n = bytes / 2;
      out.reserve(out.size() + n);
      for (std::size_t i = 0; i < n; ++i) {
        std::int16_t s;
        // Copied bytewise because data comes as plain bytes with no promise of alignment for
        // 16-bit reads.
        std::memcpy(&s, p + 2 * i, 2);
        // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
        out.push_back(static_cast<float>(s) / 32768.0f);
      }
      break;
    }
    case SampleFormat::U16: {
      const std::size_t n = bytes / 2;
      out.reserve(out.size() + n);
      for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t s;
        std::memcpy(&s, p + 2 * i, 2);
        // Unsigned samples have their silence at 32768, so that is taken off first: 0 gives -1.0,
        // 32768 gives 0.0 and 65535 just under 1.0.
        out.push_back((static_cast<float>(s) - 32768.0f) / 32768.0f);
      }
      break;
    }
    // Adds nothing; run_capture turns this format away before it builds a stream.
    case SampleFormat::Other:
      break;
  }
}

void append_samples(const ListenState& state, std::span<const float> block16) {
  std::lock_guard l(state.samples->m);
  auto& buf = state.samples->value;
  buf.insert(buf.end(), block16.begin(), block16.end());
  // The oldest samples go first, so the buffer holds the latest kMaxSamples at most, even when one
  // block is longer than that.
  if (buf.size() > kMaxSamples)
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(buf.size() - kMaxSamples));
  // Counts the whole block, trimmed samples included. The clock minus the buffer size is therefore
  // the position of the oldest sample held: at clock 100000 with 30000 buffered, buf[0] is sample
  // 70000. Moving this out of the lock would let a reader see the two out of step.
  state.sample_clock->fetch_add(block16.size());
}

BlockHandler::BlockHandler(ListenState state, StreamConfig config, std::shared_ptr<std::atomic<bool>> sound_seen)
    : state_(std::move(state)),
      config_(config),
      sound_seen_(std::move(sound_seen)),
      resampler_(config.rate, kSampleRate) {}

void BlockHandler::on_raw(const void* data, std::size_t bytes) {
  raw_.clear();
  convert_samples(config_.format, data, bytes, raw_);
  on_samples(raw_);
}

void BlockHandler::on_samples(std::span<const float> interleaved) {
  // Looks at the device's own samples, before mixing and resampling, and stops looking after the
  // first one that is not zero. Relaxed order is enough because no other data is published through
  // this flag.
  if (!sound_seen_->load(std::memory_order_relaxed)) {
    for (float s : interleaved)
      if (s != 0.0f) {
        sound_seen_->store(true, std::memory_order_relaxed);
        break;
      }
  }
  downmix_into(interleaved, config_.channels, mono_);
  block16_.clear();
  resampler_.process(mono_, block16_);
  const std::vector<float>& block16 = block16_;

  // Root mean square of the block: samples 0.3 and -0.3 give 0.3. When the resampler yields
  // nothing the level is 0, and the division by the size is skipped.
  float level = 0.0f;
  if (!block16.empty()) {
    float sum = 0.0f;
    for (float s : block16) sum += s * s;
    level = std::sqrt(sum / static_cast<float>(block16.size()));
  }
  {
    // This lock is released before append_samples takes the sample lock, so the audio thread does
    // not hold both at once.
    std::lock_guard l(state_.level->m);
    state_.level->value = level;
  }
  append_samples(state_, block16);
  session::audio(block16);
}

// ---- capture thread --------------------------------------------------------------------------

void run_capture(app::Handle& app, AudioHost& host, const std::optional<std::string>& device, const ListenState& state,
                 std::uint64_t generation) {
  // Returns nothing, so "return status(...)" below both tells the operator and ends the capture.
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
  // Shared with the data callback, which holds its own reference, so the handler lives as long as
  // the stream may call it.
  auto handler = std::make_shared<BlockHandler>(state, *config, sound_seen);
  // A stream that fails after it started is told once; the run goes on without audio until the
  // operator stops it, as after any other capture failure.
  auto failed = std::make_shared<std::atomic<bool>>(false);
  auto stream = dev->build_stream(
      *config, [handler](const void* data, std::size_t bytes) { handler->on_raw(data, bytes); },
      [&app, failed, state, generation](const std::string& why) {
        // exchange answers the earlier value, so only the first failure gets past this line. It is
        // logged in any case but shown only while this run is current, so an old stream cannot
        // overwrite a newer run's status.
        if (failed->exchange(true)) return;
        logging::write("ERROR", "capture stream failed: " + why);
        if (run_is_current(state, generation)) app.emit("listen-status", Json("Capture stopped: " + why));
      });
  if (!stream) return status("Capture error: " + stream.error());
  if (!(*stream)->start()) return status("Could not start capture.");

  status("Capturing from " + label);
  const auto began = std::chrono::steady_clock::now();
  bool warned = false;
  while (run_is_current(state, generation)) {
    // Warns once, when three seconds pass with nothing but exact zeros or with no block at all.
    // The steady clock keeps changes to the system time out of the measure.
    if (!warned && !sound_seen->load(std::memory_order_relaxed) &&
        std::chrono::steady_clock::now() - began >= std::chrono::seconds(3)) {
      warned = true;
      status("No sound from " + label +
             ". Check that the input is connected and not muted in the system's sound settings, then press Listen "
             "again.");
    }
    // Sets how soon a stop is noticed: the stream is closed up to about 100 ms after the run ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Closing the stream ends the callbacks before the handler and the app reference go out of use.
  stream->reset();
}

void spawn_capture(app::Handle& app, const std::optional<std::string>& device, ListenState state,
                   std::uint64_t generation) {
  // The worker has its own copies of device and state, but app is captured by reference and must
  // outlive the thread. The host is made inside the worker and lives until run_capture returns.
  bool started = worker::spawn("capture", [&app, device, state, generation] {
    auto host = make_host();
    if (!host) {
      app.emit("listen-status", Json(kNoDevice));
      return;
    }
    run_capture(app, *host, device, state, generation);
  });
  if (!started) {
    logging::write("ERROR", "could not start the capture thread");
    app.emit("listen-status", Json("Could not start capture."));
  }
}

}  // namespace audio
