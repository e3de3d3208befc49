// A stand-in for the local segmented engine: a model that is ready (or not), loads (or fails) and
// gives a decoding state (or not), and an engine thread that, like the real one, reads the shared
// buffer, records final text and ends at its first check once its run is over.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/worker.hpp"
#include "listening/audio.hpp"
#include "recording/session.hpp"

namespace testing_support {

struct FakeEngine {
  std::atomic<bool> ready{true};
  std::mutex m;  // guards load_error, prepare_error, last_params, last_generation
  std::optional<std::string> load_error;
  std::optional<std::string> prepare_error;  // the engine cannot make its decoding state
  listening::engines::SegmenterParams last_params;
  std::uint64_t last_generation = 0;
  std::atomic<int> loads{0};
  std::atomic<int> spawned{0};
  std::atomic<int> alive{0};
  std::atomic<std::uint64_t> transcripts{0};

  bool wait_none_alive(int timeout_ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (alive.load() != 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
};

// The engine as start_listening takes it from the context. Its thread ticks every 100 ms of the
// given clock, like the segmenter thread.
inline std::shared_ptr<listening::LocalEngine> fake_local_engine(const std::shared_ptr<FakeEngine>& fe) {
  auto launch = [fe](app::Handle&, const std::shared_ptr<app::Clock>& clock, listening::engines::SegmenterParams p,
                     const listening::ListenState& s, std::uint64_t g) {
    {
      std::lock_guard l(fe->m);
      fe->last_params = p;
      fe->last_generation = g;
    }
    fe->spawned++;
    fe->alive++;
    return base::worker::spawn("fake-engine", [fe, clock, s, g] {
      while (s.running->load() && s.generation->load() == g) {
        std::uint64_t at = 0;
        {
          std::lock_guard l(s.samples->m);
          at = s.sample_clock->load();
        }
        if (at > 0) {
          recording::session::transcript(at, "words at " + std::to_string(at));
          fe->transcripts++;
        }
        clock->sleep_for(std::chrono::milliseconds(100));
      }
      fe->alive--;
    });
  };
  return std::make_shared<listening::LocalEngine>(listening::LocalEngine{
      [fe](const app::Handle&, const std::string&) { return fe->ready.load(); },
      [fe](const app::Handle&, const listening::ListenState&, const std::string&) -> Result<void> {
        std::lock_guard l(fe->m);
        if (fe->load_error) return err(*fe->load_error);
        fe->loads++;
        return {};
      },
      [fe, launch](const listening::ListenState&) -> Result<listening::EngineLaunch> {
        std::lock_guard l(fe->m);
        if (fe->prepare_error) return err(*fe->prepare_error);
        return listening::EngineLaunch(launch);
      }});
}

}  // namespace testing_support
