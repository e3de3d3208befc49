/*
 * Runs local speech recognition on a background thread that cuts the shared live audio into spans
 * and decodes them. A caller loads a model into the listening state, takes a decoder from it and
 * hands that decoder to the thread. About every 100 ms the thread measures the newest half second,
 * asks the segmenter whether a span is due, copies it out of the shared buffer and decodes it
 * without holding that buffer's lock. Results leave as app events. A generation number in the
 * shared state makes an outdated thread quit.
 */
#include "listening/engines/segmented.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/recording_feed.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "listening/engines/sherpa_whisper.hpp"
#include "listening/engines/stt_decoder.hpp"
#include "listening/events.hpp"
#include "listening/segmenter.hpp"

namespace fs = std::filesystem;

namespace listening::engines {

namespace {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): counts the process's segmenter threads
std::atomic<int> g_segmenter_threads{0};

using Steady = std::chrono::steady_clock;

// The state of one segmenter run. `state` is a copy, but its members are pointers, so it reaches
// the same flags, buffer and locks as the caller's.
struct Thread {
  app::Handle& app;
  std::shared_ptr<app::Clock> clock;
  SegmenterParams params;
  ListenState state;
  std::uint64_t generation;
  std::stop_token stop;  // the program is ending
  MeterLevel meter;

  // Once the shared generation has moved on, an older thread ends even if `running` is already
  // true again after a restart.
  bool current() const {
    return state.running->load() && state.generation->load() == generation && !stop.stop_requested();
  }

  void emit_health(float lag, std::uint64_t ms, const std::optional<std::string>& error) {
    app::emit(app, kSttHealth, SttHealth{lag, ms, error});
  }

  // Starts from the noise floor an earlier run left in the shared state. The exception handlers
  // sit inside the loop, so a failed tick costs only that tick and the segmenter keeps its
  // progress.
  void run(Decoder& decoder) {
    float floor;
    {
      std::lock_guard l(state.noise_floor->m);
      floor = state.noise_floor->value;
    }
    listening::segmenter::Segmenter seg(params, floor);
    Steady::time_point last_alive = clock->steady(), last_level = last_alive;

    while (current()) {
      clock->sleep_for(std::chrono::milliseconds(100));
      try {
        tick(decoder, seg, last_alive, last_level);
      } catch (const std::exception& e) {
        base::logging::panic("segmenter", e.what());
        app::emit(app, kListenStatus, "Recovered from an internal audio error; still listening.");
      } catch (...) {
        base::logging::panic("segmenter", "unknown exception");
        app::emit(app, kListenStatus, "Recovered from an internal audio error; still listening.");
      }
    }
  }

  // One step: measure, report, decide, and decode when a span is due. The decode runs on this same
  // thread, so a slow one also delays the alive and level events.
  void tick(Decoder& decoder, listening::segmenter::Segmenter& seg, Steady::time_point& last_alive,
            Steady::time_point& last_level) {
    float level;
    std::uint64_t p;
    {
      std::lock_guard l(state.samples->m);
      const auto& buf = state.samples->value;
      // Nothing happens, not even an alive event, until one second of 16 kHz audio exists. This
      // also keeps the 8000-sample window below inside the buffer.
      if (buf.size() < 16000) return;
      double sum = 0;
      for (auto it = buf.end() - 8000; it != buf.end(); ++it) sum += static_cast<double>(*it) * *it;
      // Root mean square of the last half second: a constant 0.1 sums to 80, and 80 / 8000 = 0.01
      // has the root 0.1.
      level = static_cast<float>(std::sqrt(sum / 8000.0));
      p = state.sample_clock->load();
    }
    const auto now = clock->steady();
    if (now - last_alive >= std::chrono::milliseconds(1000)) {
      app::emit(app, kSttAlive);
      last_alive = now;
    }
    // The comparison is strict: with ticks exactly 100 ms apart, 300 does not pass and the event
    // goes out at 400 ms.
    if (now - last_level > std::chrono::milliseconds(300)) {
      app::emit(app, kLevel, meter.next(level, p));
      last_level = now;
    }

    // The segmenter gets the raw level, not the meter's value. Its floor is stored back on each
    // pass so that a later run can start from it.
    const listening::segmenter::SegmentDecision d = seg.step(p, level);
    {
      std::lock_guard l(state.noise_floor->m);
      state.noise_floor->value = seg.floor;
    }
    std::uint64_t from, to, seg_pos;
    bool partial;
    if (auto* pd = std::get_if<listening::segmenter::Partial>(&d)) {
      from = pd->from, to = pd->to, seg_pos = pd->seg, partial = true;
    } else if (auto* fd = std::get_if<listening::segmenter::Final>(&d)) {
      from = fd->from, to = fd->to, seg_pos = fd->seg, partial = false;
    } else {
      return;
    }

    std::vector<float> span;
    {
      std::lock_guard l(state.samples->m);
      const auto& buf = state.samples->value;
      const std::uint64_t n = state.sample_clock->load();
      // `base` is the stream position of the oldest sample still held. With n = 500000 and 480000
      // held it is 20000, so a span 10000..60000 becomes indexes 0..40000 and loses its trimmed
      // start.
      const std::uint64_t base = n > buf.size() ? n - buf.size() : 0;
      const std::uint64_t first = std::max(from, base) - base;
      // The comparison comes before the subtraction because these are unsigned: a span that lies
      // wholly before `base` gives 0 instead of wrapping round, and `span` stays empty.
      const std::uint64_t end = std::min(to, n) > base ? std::min(to, n) - base : 0;
      if (first < end)
        span.assign(buf.begin() + static_cast<std::ptrdiff_t>(first), buf.begin() + static_cast<std::ptrdiff_t>(end));
    }

    auto result = run_whisper_checked(decoder, span, partial, true, clock.get());
    if (!current()) return;  // a stop or restart came during the decode: drop its result
    // Read after the decode, so the lag includes decoding time: a span ending at 160000 with the
    // clock at 176000 is 1.0 second behind.
    const std::uint64_t live = state.sample_clock->load();
    const float lag = static_cast<float>(live > to ? live - to : 0) / 16000.0f;

    if (!result) {
      base::logging::write("ERROR", "whisper failed on samples " + std::to_string(from) + ".." + std::to_string(to) +
                                        ": " + result.error());
      emit_health(lag, 0, result.error());
      return;
    }
    emit_health(lag, result->ms, std::nullopt);
    const TranscriptEvent ev{result->text, result->ms, seg_pos};
    // An empty partial is dropped, but a final is emitted even when empty. Only the recording feed
    // is spared the empty text.
    if (partial) {
      if (!result->text.empty()) app::emit(app, kTranscriptPartial, ev);
    } else {
      if (!result->text.empty()) app::recording_feed::transcript(to, result->text);
      app::emit(app, kTranscript, ev);
    }
  }
};

}  // namespace

// A slash is not in the set, so "a/b" fails and an id stays a single path component. The cast
// matters because isalnum is undefined for negative char values.
bool valid_model_id(const std::string& id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
  return true;
}

// A failure to create the folder is swallowed, so the returned path may not exist.
fs::path models_dir(const app::Handle& app) {
  auto d = app.data_dir();
  fs::path p = (d ? *d : fs::path(".")) / "models";
  std::error_code ec;
  fs::create_directories(p, ec);
  return p;
}

// Goes by file names alone; the contents are first examined when the model is loaded.
bool local_model_ready(const app::Handle& app, const std::string& id) {
  if (!valid_model_id(id)) return false;
  return listening::engines::sherpa::whisper_files(models_dir(app) / id).has_value();
}

// The context lock is held through the whole load, so a second caller waits and then finds the
// model already there, and new_decoder waits too.
Result<void> ensure_local_model(const app::Handle& app, const ListenState& state, const std::string& id) {
  if (!valid_model_id(id)) return err("bad model path");
  const fs::path folder = models_dir(app) / id;
  // Lock order: whisper_context, then whisper_model.
  std::lock_guard ctx(state.whisper_context->m);
  {
    std::lock_guard m(state.whisper_model->m);
    if (state.whisper_model->value == id && state.whisper_context->value) return {};
  }
  if (!base::text::valid_utf8(folder.native())) return err("bad model path");
  auto loaded = listening::engines::sherpa::load_whisper(id, folder);
  if (!loaded) return err(loaded.error());
  state.whisper_context->value = std::move(*loaded);
  std::lock_guard m(state.whisper_model->m);
  state.whisper_model->value = id;
  return {};
}

// Whatever reason `new_state` gives for failing is replaced by the one fixed text. A decoder from
// load_whisper shares ownership of its recognizer, so it still works after another model takes its
// place.
Result<std::unique_ptr<Decoder>> new_decoder(const ListenState& state) {
  std::lock_guard l(state.whisper_context->m);
  if (auto& model = state.whisper_context->value; model && model->new_state) {
    if (auto d = model->new_state()) return std::move(*d);
  }
  return err("Could not start the speech model.");
}

bool spawn_segmenter(app::Handle& app, std::shared_ptr<app::Clock> clock, SegmenterParams params,
                     const ListenState& state, std::uint64_t generation, const std::shared_ptr<Decoder>& decoder) {
  // Counted before the thread exists, so the count cannot read 0 between a successful start and
  // the thread's first instruction. A failed start takes it back below.
  ++g_segmenter_threads;
  bool started = base::worker::spawn(
      "segmenter", [&app, clock = std::move(clock), params, state, generation, decoder](std::stop_token stop) {
        // The destructor lowers the count however the thread's function is left, by return or by
        // exception.
        struct Count {
          ~Count() { --g_segmenter_threads; }
        } count;
        Thread{app, clock, params, state, generation, std::move(stop), {}}.run(*decoder);
      });
  if (!started) --g_segmenter_threads;
  return started;
}

// Includes outdated threads that are still finishing a decode.
int segmenter_threads() { return g_segmenter_threads.load(); }

}  // namespace listening::engines
