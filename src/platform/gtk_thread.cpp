#include "platform/gtk_thread.hpp"

#include <glib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// LOOP: a leaf lock over the loop's state and the answers of waiting calls.
struct Loop {
  std::mutex m;
  std::condition_variable answered;  // a call's function ran, or the loop ended
  std::thread::id gtk;
  bool ended = false;
};

Loop& loop() {
  // Never destroyed: workers that outlive the program's exit bound may still post here.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): process-wide: the GTK loop
  static auto* l = std::make_unique<Loop>().release();
  return *l;
}

struct Job {
  std::function<void()> fn;
};

gboolean run_job(gpointer p) {
  auto* job = static_cast<Job*>(p);
  bool ended;
  {
    std::lock_guard l(loop().m);
    ended = loop().ended;
  }
  if (!ended && job->fn) job->fn();
  return G_SOURCE_REMOVE;
}

void free_job(gpointer p) { std::unique_ptr<Job> done(static_cast<Job*>(p)); }

}  // namespace

void become_gtk_thread() {
  std::lock_guard l(loop().m);
  loop().gtk = std::this_thread::get_id();
  loop().ended = false;
}

bool on_gtk_thread() {
  std::lock_guard l(loop().m);
  return loop().gtk == std::this_thread::get_id();
}

bool gtk_loop_ended() {
  std::lock_guard l(loop().m);
  return loop().ended;
}

void end_gtk_loop() {
  {
    std::lock_guard l(loop().m);
    loop().ended = true;
  }
  loop().answered.notify_all();
}

void post_to_gtk(std::function<void()> fn) {
  {
    std::lock_guard l(loop().m);
    if (loop().ended) return;
    if (loop().gtk == std::this_thread::get_id()) {
      // Run below, outside the lock.
    } else {
      // An idle source on the default context, never g_main_context_invoke: between two
      // iterations of the application's loop nobody owns the context, and invoke would then run
      // the function on the calling thread.
      auto job = std::make_unique<Job>(Job{std::move(fn)});
      GSource* source = g_idle_source_new();
      g_source_set_priority(source, G_PRIORITY_DEFAULT);
      g_source_set_callback(source, run_job, job.release(), free_job);
      g_source_attach(source, g_main_context_default());
      g_source_unref(source);
      return;
    }
  }
  fn();
}

Result<void> call_on_gtk_void(std::function<void()> fn, std::chrono::milliseconds limit) {
  if (on_gtk_thread()) return err("a call to the GTK thread was made on the GTK thread itself");
  struct Answer {
    bool done = false;
  };
  auto answer = std::make_shared<Answer>();
  {
    std::lock_guard l(loop().m);
    if (loop().ended) return err("the application has ended");
  }
  post_to_gtk([answer, fn = std::move(fn)] {
    fn();
    {
      std::lock_guard l(loop().m);
      answer->done = true;
    }
    loop().answered.notify_all();
  });
  std::unique_lock l(loop().m);
  loop().answered.wait_for(l, limit, [&] { return answer->done || loop().ended; });
  if (answer->done) return {};
  if (loop().ended) return err("the application has ended");
  return err("the window system did not answer in time");
}

}  // namespace platform
