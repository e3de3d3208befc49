#include "app/recording_feed.hpp"

#include <atomic>

namespace app::recording_feed {

namespace {
// Read on the capture and engine threads for every block: an atomic pointer, no lock.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): process-wide: the one recording's feed
std::atomic<Subscriber*> installed{nullptr};
}  // namespace

void install(Subscriber* subscriber) { installed.store(subscriber, std::memory_order_release); }

void audio(const std::vector<float>& block) {
  if (auto* s = installed.load(std::memory_order_acquire)) s->audio(block);
}

void transcript(std::uint64_t position, const std::string& text) {
  if (auto* s = installed.load(std::memory_order_acquire)) s->transcript(position, text);
}

void slide(const std::string& kind, const std::string& title, const std::string& body, const std::string& sub) {
  if (auto* s = installed.load(std::memory_order_acquire)) s->slide(kind, title, body, sub);
}

}  // namespace app::recording_feed
