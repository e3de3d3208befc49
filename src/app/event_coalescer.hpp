// Events where only the newest value matters to a page ("level", "transcript-partial"): while one
// delivery of such an event is on its way, newer values replace each other instead of queueing
// behind it, so a page that falls behind catches up with the present rather than replaying the
// past. Every other event is delivered one by one, as sent.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace app::events {

bool latest_only(std::string_view event);

// One per receiver: a window's page, or the hand-over of events to the GTK thread. Thread-safe.
//   if (c.offer(event, payload)) start a delivery, which sends c.next(event) values until none
//   is left; each send may wait for the receiver, and what arrives meanwhile collapses to one.
class Coalescer {
 public:
  // Keeps `payload` as the event's pending value, replacing an older pending one. True when no
  // delivery of the event is running: the caller then starts one.
  bool offer(std::string_view event, Json payload);
  // The value a running delivery sends next. None when nothing is pending, which ends the
  // delivery: the next offer starts a new one.
  std::optional<Json> next(std::string_view event);
  // An ordinary event goes past the pending ones: a pending value it makes stale is dropped, so a
  // partial transcript never arrives after the final one that ends it.
  void passing(std::string_view event);
  // Forgets pending values and running deliveries (the page was loaded again).
  void clear();

 private:
  struct Slot {
    bool running = false;
    std::optional<Json> pending;
  };
  std::mutex m_;
  std::map<std::string, Slot, std::less<>> slots_;
};

}  // namespace app::events
