#include "listening/segmenter.hpp"

#include <algorithm>

namespace listening::segmenter {

namespace {
std::uint64_t sub0(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
float threshold(float floor) { return std::max(kThresholdFactor * floor, kThresholdMin); }
}  // namespace

SegmentDecision Segmenter::step(std::uint64_t p, float level) {
  // The floor follows a falling level at once and creeps up during quiet; voice leaves it alone.
  float t;
  if (level < floor) {
    floor = level;
    t = threshold(level);
  } else {
    t = threshold(floor);
    if (level <= t) {
      floor = 0.001f * level + 0.999f * floor;
      t = threshold(floor);
    }
  }

  history_.push_back({p, level});
  while (history_.front().pos + kHistorySpan < p) history_.pop_front();

  if (level > t) {
    last_voice_ = p;
    if (!in_speech_) {
      in_speech_ = true;
      utterance_start_ = sub0(p, kPreRoll);
      last_partial_pos_ = utterance_start_;
    }
    if (p - utterance_start_ >= p_.max_len) {
      // Cut in the quietest measured half second of the recent past, never inside the first
      // decodable second, so the next piece of the same speech starts cleanly.
      const std::uint64_t earliest = utterance_start_ + kMinDecodable;
      const Entry* best = nullptr;
      for (const Entry& e : history_)
        if (e.pos >= earliest && (!best || e.level < best->level)) best = &e;
      const std::uint64_t cut = best ? std::max(sub0(best->pos, kCutBackOff), earliest) : std::max(p, earliest);
      Final f{utterance_start_, cut, utterance_start_};
      utterance_start_ = cut;
      last_partial_pos_ = cut;
      return f;
    }
    if (p - utterance_start_ < kMinDecodable) return Nothing{};
    return partial_check(p);
  }

  if (!in_speech_) return Nothing{};
  if (p - last_voice_ >= p_.silence_end) {
    in_speech_ = false;
    if (p - utterance_start_ < kMinFinal) return Nothing{};
    return Final{utterance_start_, p, utterance_start_};
  }
  if (p - utterance_start_ < kMinDecodable) return Nothing{};
  return partial_check(p);
}

SegmentDecision Segmenter::partial_check(std::uint64_t p) {
  if (p_.partials && p - last_partial_pos_ >= p_.partial_every) {
    last_partial_pos_ = p;
    return Partial{std::max(utterance_start_, sub0(p, p_.partial_window)), p, utterance_start_};
  }
  return Nothing{};
}

}  // namespace listening::segmenter
