// A clock that moves only when the test moves it. Threads that sleep or wait on it block until
// the test advances past their deadline; settle() then waits (in real time, bounded) until every
// thread that has used the clock is blocked again on a time still ahead, or has ended, so a test
// steps a worker tick by tick without real sleeps and without guessing how long a tick takes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "app/services.hpp"

namespace testing_support {

class FakeClock : public app::Clock {
 public:
  FakeClock();
  ~FakeClock() override;

  Wall::time_point now() const override;
  Steady::time_point steady() const override;
  void sleep_until(Steady::time_point t) override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Steady::time_point deadline,
                  const std::function<bool()>& ready) override;

  // Moves both clocks forward and wakes every thread whose deadline has come.
  void advance(Steady::duration d);
  // True once every thread known to the clock is blocked on a deadline still ahead (or has ended)
  // and at least `threads` are so blocked; false when that does not happen within `limit`.
  bool settle(int threads = 0, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  // advance(step) then settle(), until `total` has passed; false as soon as a settle fails.
  bool run_for(Steady::duration total, Steady::duration step = std::chrono::milliseconds(100), int threads = 0);

  // Steps the clock by `step` (settling after each) until `done()` holds; false when it does not
  // within `limit` of real time.
  bool advance_until(const std::function<bool()>& done, Steady::duration step = std::chrono::milliseconds(100),
                     std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

  // Threads blocked on the clock right now with a deadline ahead.
  int blocked() const;
  // Waits (in real time, at most `limit`) until at least `n` threads are so blocked, whatever the
  // others do (for tests where a thread is held by something else than the clock).
  bool wait_blocked(int n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

  struct Shared;

 private:
  std::shared_ptr<Shared> s_;
};

}  // namespace testing_support
