/*
 * Holds one slot per event name with the newest unsent payload and a running flag; offer fills it,
 * next empties it, and one mutex covers each step.
 */
#include "app/event_coalescer.hpp"

namespace app::events {

bool latest_only(std::string_view event) { return event == "level" || event == "transcript-partial"; }

bool Coalescer::offer(std::string_view event, Json payload) {
  std::lock_guard l(m_);
  auto it = slots_.find(event);
  if (it == slots_.end()) it = slots_.emplace(std::string(event), Slot{}).first;
  it->second.pending = std::move(payload);
  if (it->second.running) return false;
  it->second.running = true;
  return true;
}

std::optional<Json> Coalescer::next(std::string_view event) {
  std::lock_guard l(m_);
  auto it = slots_.find(event);
  if (it == slots_.end()) return std::nullopt;
  if (!it->second.pending) {
    // Cleared under the same lock that saw the slot empty, so a later offer returns true and no
    // value is stranded.
    it->second.running = false;
    return std::nullopt;
  }
  std::optional<Json> out = std::move(it->second.pending);
  // A moved-from optional still counts as holding a value.
  it->second.pending.reset();
  return out;
}

void Coalescer::passing(std::string_view event) {
  if (event != "transcript") return;
  std::lock_guard l(m_);
  if (auto it = slots_.find(std::string_view("transcript-partial")); it != slots_.end()) it->second.pending.reset();
}

void Coalescer::clear() {
  std::lock_guard l(m_);
  slots_.clear();
}

}  // namespace app::events
