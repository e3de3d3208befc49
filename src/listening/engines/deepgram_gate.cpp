// The spend gate: audio goes to the online service only while someone speaks, judged against the
// room's quiet floor.
#include <algorithm>
#include <cmath>

#include "listening/engines/deepgram.hpp"

namespace listening::engines::deepgram {

namespace {
constexpr std::uint64_t kWindow = 480000;      // 30 s
constexpr std::uint64_t kQuietClose = 160000;  // 10 s
constexpr std::uint64_t kIdle = 4800000;       // 5 minutes
constexpr std::uint64_t kResumeBack = 24000;   // 1.5 s
}  // namespace

std::pair<GateAction, std::uint64_t> SpendGate::step(std::uint64_t p, float x) {
  history.emplace_back(p, x);
  while (!history.empty() && history.front().first + kWindow < p) history.pop_front();
  float floor = INFINITY;
  for (const auto& [at, level] : history)
    if (!std::isnan(level)) floor = std::min(floor, level);
  if (p < opened_at + kWindow) floor = std::min(floor, seed_floor);
  const float threshold = std::max(3.0f * floor, 0.0035f);
  if (x > threshold) {
    last_voice = p;
    if (!open) {
      open = true;
      return {GateAction::Open, p >= kResumeBack ? p - kResumeBack : 0};
    }
    return {GateAction::Keep, p};
  }
  const std::uint64_t d = p > last_voice ? p - last_voice : 0;
  if (d >= kIdle) return {GateAction::Idle, p};
  if (d >= kQuietClose && open) {
    open = false;
    return {GateAction::Close, p};
  }
  return {open ? GateAction::Keep : GateAction::Paused, p};
}

float gate_level(const std::deque<float>& samples, std::uint64_t sample_clock, std::uint64_t clock) {
  // Index of the sample at position `clock` (exclusive end of what the tick may see).
  const std::uint64_t oldest = sample_clock > samples.size() ? sample_clock - samples.size() : 0;
  if (clock <= oldest) return 0;
  const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(clock - oldest, samples.size()));
  const std::size_t begin = end > 8000 ? end - 8000 : 0;
  if (end == begin) return 0;
  float sum = 0;
  for (std::size_t i = begin; i < end; ++i) sum += samples[i] * samples[i];
  return std::sqrt(sum / static_cast<float>(end - begin));
}

}  // namespace listening::engines::deepgram
