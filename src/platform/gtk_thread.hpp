// The GTK thread's share of the work: window and web-view calls only. Other threads hand work to
// it with post_to_gtk, or ask it a question and wait for the answer with call_on_gtk. Once the
// loop has ended nothing runs there any more: posted work is dropped and waiting calls fail at
// once, so no thread waits for a loop that is gone.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace platform {

// The calling thread becomes the GTK thread (run() does this first; tests may too), and the loop
// counts as running again.
void become_gtk_thread();
bool on_gtk_thread();

// Queues `fn` to the default main context; on the GTK thread itself it runs at once. Callable
// from any thread; dropped once the loop has ended.
void post_to_gtk(std::function<void()> fn);

// The loop has ended: what is queued is dropped and waiting calls return at once.
void end_gtk_loop();
bool gtk_loop_ended();

// Runs `fn` on the GTK thread and waits for it, at most `limit`. Fails when called on the GTK
// thread itself (it would wait for itself), when the loop has ended or ends meanwhile, and when
// the limit passes (the function may still run later; it must own what it uses).
Result<void> call_on_gtk_void(std::function<void()> fn, std::chrono::milliseconds limit);

template <class T>
Result<T> call_on_gtk(std::function<T()> fn, std::chrono::milliseconds limit) {
  auto out = std::make_shared<std::optional<T>>();
  auto done = call_on_gtk_void([out, fn = std::move(fn)] { out->emplace(fn()); }, limit);
  if (!done) return err(done.error());
  return std::move(**out);
}

}  // namespace platform
