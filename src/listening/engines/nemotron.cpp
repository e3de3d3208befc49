// The streaming thread: one engine per run, fed from the listening buffer on the clock, its
// pieces sent to the pages and the finals to the recording.
#include "listening/engines/nemotron.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "app/recording_feed.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "listening/events.hpp"

namespace listening::engines::nemotron {

// ---- the streaming thread ---------------------------------------------------------------------

namespace {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): counts the process's streaming threads
std::atomic<int> g_threads{0};

struct Thread {
  app::Handle& app;
  std::shared_ptr<app::Clock> clock;
  ListenState state;
  std::uint64_t generation;
  std::shared_ptr<Recognizer> recognizer;
  std::stop_token stop;
  MeterLevel meter;

  // The running flag alone is not enough: after a quick stop and restart it is true again, and
  // only the changed generation tells the older thread to end.
  bool current() const {
    return state.running->load() && state.generation->load() == generation && !stop.stop_requested();
  }

  void run() {
    std::optional<Engine> engine;
    {
      // The recognizer may be shared with an older run still in its last step, so even making a
      // stream waits for the lock. The start position is read after that wait, so audio captured
      // during it is not fed.
      std::lock_guard l(recognizer->step_lock);
      engine.emplace(recognizer, state.sample_clock->load());
    }
    auto last_alive = clock->steady(), last_level = last_alive;
    while (current()) {
      clock->sleep_for(std::chrono::milliseconds(100));
      // A tick that throws is logged and the loop goes on with the same engine.
      try {
        tick(*engine, last_alive, last_level);
      } catch (const std::exception& e) {
        base::logging::panic("streaming", e.what());
      }
    }
    // The engine is declared before this lock and would be destroyed after its release, hence the
    // explicit reset below.
    std::lock_guard l(recognizer->step_lock);
    engine.reset();  // its stream goes while no other thread steps the recognizer
  }

  void tick(Engine& engine, app::Clock::Steady::time_point& last_alive, app::Clock::Steady::time_point& last_level) {
    const auto now = clock->steady();
    if (now - last_alive >= std::chrono::milliseconds(1000)) {
      last_alive = now;
      app::emit(app, kSttAlive);
    }
    // The comparison is strict: with ticks exactly 100 ms apart, the level goes out on every
    // fourth tick, not every third.
    if (now - last_level > std::chrono::milliseconds(300)) {
      last_level = now;
      float level;
      {
        std::lock_guard l(state.level->m);
        level = state.level->value;
      }
      app::emit(app, kLevel, meter.next(level, state.sample_clock->load()));
    }
    // One reading bounds the whole step; samples arriving later wait for the next tick.
    const std::uint64_t tick_clock = state.sample_clock->load();
    std::size_t len;
    {
      std::lock_guard l(state.samples->m);
      len = state.samples->value.size();
    }
    // Position of the oldest buffered sample: a clock of 500000 with 480000 samples held gives
    // 20000. The buffer may move on before the step, which works out the start again under its own
    // lock.
    const std::uint64_t first = tick_clock > len ? tick_clock - len : 0;

    StepResult result;
    std::uint64_t ms = 0;
    {
      std::lock_guard l(recognizer->step_lock);
      // A newer run may have begun while this thread waited: its thread alone steps now.
      if (!current()) return;
      // Taken from the real clock, not the injected one, and after the lock, so it measures
      // decoding without the wait for another thread.
      const auto t0 = std::chrono::steady_clock::now();
      result = engine.step(tick_clock, first, state);
      ms = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    }
    if (result.decoded) {
      const std::uint64_t live = state.sample_clock->load();
      // Samples not yet fed, in seconds: 8000 give 0.5. After a cut at a pause the engine has
      // stepped back by up to 16000 samples, which adds up to a second here.
      const float lag = static_cast<float>(live > engine.fed() ? live - engine.fed() : 0) / 16000.0f;
      app::emit(app, kSttHealth, SttHealth{lag, ms, std::nullopt});
    }
    // Sent after the recognizer lock is released, in the engine's order, so a segment's partial
    // precedes its final.
    for (const Out& o : result.outs) {
      const TranscriptEvent ev{o.text, ms, o.seg};
      if (o.final) {
        app::recording_feed::transcript(o.position, o.text);
        app::emit(app, kTranscript, ev);
      } else {
        app::emit(app, kTranscriptPartial, ev);
      }
    }
  }
};

}  // namespace

bool spawn(app::Handle& app, std::shared_ptr<app::Clock> clock, ListenState state, std::uint64_t generation,
           std::shared_ptr<Recognizer> recognizer) {
  // Counted before the start, so a thread that has not begun running is already included.
  ++g_threads;
  const bool started =
      base::worker::spawn("streaming", [&app, clock = std::move(clock), state = std::move(state), generation,
                                        recognizer = std::move(recognizer)](std::stop_token stop) {
        // Lowers the count however the thread body ends, and only after the Thread object below is
        // gone.
        struct Count {
          ~Count() { --g_threads; }
        } count;
        Thread{app, clock, state, generation, recognizer, std::move(stop), {}}.run();
      });
  // The body never ran, so its Count could not undo the increment.
  if (!started) --g_threads;
  return started;
}

int streaming_threads() { return g_threads.load(); }

}  // namespace listening::engines::nemotron
