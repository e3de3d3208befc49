#include "support/fake_clock.hpp"

#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

// What the clock knows of each thread that has slept or waited on it: the deadline it is blocked
// on, or none while it runs. A thread leaves the table when it ends.
struct FakeClock::Shared {
  mutable std::mutex m;
  std::condition_variable changed;  // time moved, a thread blocked, woke or ended
  std::chrono::nanoseconds offset{0};
  std::map<std::thread::id, std::optional<Steady::time_point>> threads;
  std::multiset<std::condition_variable*> outside;  // condition variables waited on through wait_until
  Steady::time_point steady_base = Steady::time_point(std::chrono::hours(1000));
  Wall::time_point wall_base = Wall::time_point(std::chrono::seconds(1797156000));  // 2026-12-13 10:00 UTC

  Steady::time_point now_locked() const { return steady_base + offset; }

  void set_blocked(std::optional<Steady::time_point> deadline);
};

namespace {

// Tells each clock a thread has used when that thread ends.
struct Presence {
  std::vector<std::weak_ptr<FakeClock::Shared>> clocks;
  ~Presence() {
    const auto id = std::this_thread::get_id();
    for (auto& w : clocks)
      if (auto s = w.lock()) {
        {
          std::lock_guard l(s->m);
          s->threads.erase(id);
        }
        s->changed.notify_all();
      }
  }
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): each thread's own, ended with it
thread_local Presence t_presence;

}  // namespace

void FakeClock::Shared::set_blocked(std::optional<Steady::time_point> deadline) {
  // Under m.
  threads[std::this_thread::get_id()] = deadline;
}

FakeClock::FakeClock() : s_(std::make_shared<Shared>()) {}
FakeClock::~FakeClock() = default;

FakeClock::Wall::time_point FakeClock::now() const {
  std::lock_guard l(s_->m);
  return s_->wall_base + std::chrono::duration_cast<Wall::duration>(s_->offset);
}

FakeClock::Steady::time_point FakeClock::steady() const {
  std::lock_guard l(s_->m);
  return s_->now_locked();
}

namespace {
void register_thread(const std::shared_ptr<FakeClock::Shared>& s) {
  for (auto& w : t_presence.clocks)
    if (w.lock() == s) return;
  t_presence.clocks.push_back(s);
}
}  // namespace

void FakeClock::sleep_until(Steady::time_point t) {
  register_thread(s_);
  std::unique_lock l(s_->m);
  if (s_->now_locked() >= t) return;
  s_->set_blocked(t);
  s_->changed.notify_all();
  s_->changed.wait(l, [&] { return s_->now_locked() >= t; });
  s_->set_blocked(std::nullopt);
  s_->changed.notify_all();
}

bool FakeClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Steady::time_point deadline,
                           const std::function<bool()>& ready) {
  if (ready()) return true;
  register_thread(s_);
  {
    std::lock_guard l(s_->m);
    if (s_->now_locked() >= deadline) return false;
    s_->set_blocked(deadline);
    s_->outside.insert(&cv);
  }
  s_->changed.notify_all();
  // The caller's lock is not ours, so a notify from advance() can slip in between the check of
  // the time and the wait; the short real timeout bounds what such a miss costs.
  while (!ready() && steady() < deadline) cv.wait_for(lock, 2ms);
  {
    std::lock_guard l(s_->m);
    s_->outside.erase(s_->outside.find(&cv));
    s_->set_blocked(std::nullopt);
  }
  s_->changed.notify_all();
  return ready();
}

void FakeClock::advance(Steady::duration d) {
  std::lock_guard l(s_->m);
  s_->offset += std::chrono::duration_cast<std::chrono::nanoseconds>(d);
  for (auto* cv : s_->outside) cv->notify_all();
  s_->changed.notify_all();
}

bool FakeClock::advance_until(const std::function<bool()>& done, Steady::duration step,
                              std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    advance(step);
    (void)settle(0, 200ms);
  }
  return true;
}

int FakeClock::blocked() const {
  std::lock_guard l(s_->m);
  int n = 0;
  const auto now = s_->now_locked();
  for (const auto& [id, deadline] : s_->threads)
    if (deadline && *deadline > now) ++n;
  return n;
}

bool FakeClock::wait_blocked(int n, std::chrono::milliseconds limit) {
  std::unique_lock l(s_->m);
  return s_->changed.wait_for(l, limit, [&] {
    const auto now = s_->now_locked();
    int k = 0;
    for (const auto& [id, deadline] : s_->threads)
      if (deadline && *deadline > now) ++k;
    return k >= n;
  });
}

bool FakeClock::settle(int threads, std::chrono::milliseconds limit) {
  std::unique_lock l(s_->m);
  const auto self = std::this_thread::get_id();  // the test's own thread always runs
  return s_->changed.wait_for(l, limit, [&] {
    const auto now = s_->now_locked();
    int n = 0;
    for (const auto& [id, deadline] : s_->threads) {
      if (id == self) continue;
      if (!deadline || *deadline <= now) return false;
      ++n;
    }
    return n >= threads;
  });
}

bool FakeClock::run_for(Steady::duration total, Steady::duration step, int threads) {
  for (Steady::duration done{0}; done < total; done += step) {
    advance(step);
    if (!settle(threads)) return false;
  }
  return true;
}

}  // namespace testing_support
