#include "base/worker.hpp"

#include <pthread.h>

#include <exception>
#include <list>
#include <system_error>
#include <thread>
#include <utility>

#include "base/log.hpp"

namespace base::worker {

namespace {

struct Entry {
  std::string name;
  std::stop_source stop;
};

// REGISTRY: a leaf lock; stop requests (and the callbacks they run) happen outside it.
struct Registry {
  std::mutex m;
  std::condition_variable cv;
  std::list<std::shared_ptr<Entry>> entries;
  bool closed = false;
};

// Never destroyed: a worker that outlives the bound of stop_all may still end after the
// process's static objects have gone, and must find its registry then.
Registry& registry() {
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): process-wide: the worker registry
  static auto* r = std::make_unique<Registry>().release();
  return *r;
}

void run_guarded(const std::string& name, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    base::logging::panic(name, e.what());
  } catch (...) {
    base::logging::panic(name, "unknown exception");
  }
}

}  // namespace

bool spawn(std::string name, std::function<void(std::stop_token)> fn) {
  Registry& r = registry();
  auto entry = std::make_shared<Entry>();
  entry->name = std::move(name);
  std::unique_lock l(r.m);
  if (r.closed) return false;
  try {
    // The thread is detached but not forgotten: it counts as running until its job and
    // everything the job captured are gone, and stop_all waits for exactly that.
    std::jthread t([entry, fn = std::move(fn)](std::stop_token st) mutable {
      pthread_setname_np(pthread_self(), entry->name.substr(0, 15).c_str());
      run_guarded(entry->name, [&] { fn(st); });
      fn = nullptr;
      Registry& reg = registry();
      {
        std::lock_guard g(reg.m);
        reg.entries.remove(entry);
      }
      reg.cv.notify_all();
    });
    entry->stop = t.get_stop_source();
    r.entries.push_back(entry);
    t.detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool spawn(std::string name, std::function<void()> fn) {
  return spawn(std::move(name), [fn = std::move(fn)](const std::stop_token&) mutable { fn(); });
}

StopReport stop_all(std::chrono::milliseconds bound) {
  Registry& r = registry();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::vector<std::shared_ptr<Entry>> asked;
  {
    std::lock_guard l(r.m);
    r.closed = true;
    asked.assign(r.entries.begin(), r.entries.end());
  }
  for (auto& e : asked) e->stop.request_stop();
  StopReport report;
  std::unique_lock l(r.m);
  r.cv.wait_until(l, deadline, [&] { return r.entries.empty(); });
  for (const auto& e : r.entries) report.still_running.push_back(e->name);
  report.stopped = asked.size() >= report.still_running.size() ? asked.size() - report.still_running.size() : 0;
  return report;
}

std::size_t running() {
  Registry& r = registry();
  std::lock_guard l(r.m);
  return r.entries.size();
}

// ---- Pool ----------------------------------------------------------------------------------------

// POOL: a leaf lock; jobs run and are destroyed outside it.
struct Pool::State {
  std::mutex m;
  std::condition_variable cv;       // a job arrived or the pool stopped
  std::condition_variable changed;  // a job finished or a thread ended
  std::deque<std::function<void()>> queue;
  std::size_t pending = 0;  // queued plus running
  unsigned threads = 0;     // threads still in their loop
  bool stopped = false;

  void stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard l(m);
      stopped = true;
      pending -= queue.size();
      dropped.swap(queue);
    }
    cv.notify_all();
    changed.notify_all();
    dropped.clear();
  }
};

Pool::Pool(const std::string& name, unsigned threads) : state_(std::make_shared<State>()) {
  for (unsigned i = 0; i < threads; ++i) {
    {
      std::lock_guard l(state_->m);
      ++state_->threads;
    }
    const std::string thread_name = threads == 1 ? name : name + "-" + std::to_string(i);
    const bool started = spawn(thread_name, [s = state_, thread_name](const std::stop_token& st) {
      std::stop_callback on_stop(st, [&s] { s->stop(); });
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock l(s->m);
          s->cv.wait(l, [&] { return s->stopped || !s->queue.empty(); });
          if (s->stopped) break;
          job = std::move(s->queue.front());
          s->queue.pop_front();
        }
        run_guarded(thread_name, job);
        job = nullptr;
        {
          std::lock_guard l(s->m);
          --s->pending;
        }
        s->changed.notify_all();
      }
      {
        std::lock_guard l(s->m);
        --s->threads;
      }
      s->changed.notify_all();
    });
    if (!started) {
      {
        std::lock_guard l(state_->m);
        --state_->threads;
      }
      // A pool without all its threads would leave jobs waiting forever for a thread that never
      // comes; it refuses work instead.
      state_->stop();
      break;
    }
  }
}

Pool::~Pool() {
  state_->stop();
  std::unique_lock l(state_->m);
  state_->changed.wait(l, [&] { return state_->threads == 0; });
}

bool Pool::post(std::function<void()> job) {
  {
    std::lock_guard l(state_->m);
    if (state_->stopped) return false;
    state_->queue.push_back(std::move(job));
    ++state_->pending;
  }
  state_->cv.notify_one();
  return true;
}

void Pool::stop() { state_->stop(); }

bool Pool::wait_idle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock l(state_->m);
  return state_->changed.wait_until(l, deadline, [&] { return state_->pending == 0; });
}

void Pool::wait_idle() {
  std::unique_lock l(state_->m);
  state_->changed.wait(l, [&] { return state_->pending == 0; });
}

}  // namespace base::worker
