// The utterance segmenter: from one level value per tick and the sample position it belongs to,
// decides which span of the live audio a whole-utterance model should decode, and whether the
// text is interim or final. Pure logic over positions; it never sees samples, threads or time.
#pragma once

#include <cstdint>
#include <deque>
#include <variant>

namespace listening::segmenter {

struct Partial {
  std::uint64_t from = 0, to = 0, seg = 0;
  bool operator==(const Partial&) const = default;
};
struct Final {
  std::uint64_t from = 0, to = 0, seg = 0;
  bool operator==(const Final&) const = default;
};
struct Nothing {
  bool operator==(const Nothing&) const = default;
};

using SegmentDecision = std::variant<Nothing, Partial, Final>;

struct Params {
  std::uint64_t partial_every = 8000;
  std::uint64_t partial_window = 128000;
  std::uint64_t silence_end = 11200;
  std::uint64_t max_len = 240000;
  bool partials = true;
};

inline constexpr float kThresholdFactor = 3.0f;
inline constexpr float kThresholdMin = 0.0035f;
inline constexpr std::uint64_t kHistorySpan = 48000;
inline constexpr std::uint64_t kPreRoll = 8000;
inline constexpr std::uint64_t kMinDecodable = 16000;
inline constexpr std::uint64_t kCutBackOff = 4000;
inline constexpr std::uint64_t kMinFinal = 8000;

class Segmenter {
 public:
  Segmenter(Params params, float initial_floor) : p_(params), floor(initial_floor) {}

  // Positions passed to successive steps never decrease.
  SegmentDecision step(std::uint64_t position, float level);

  bool in_speech() const { return in_speech_; }
  std::uint64_t utterance_start() const { return utterance_start_; }
  std::size_t history_size() const { return history_.size(); }

 private:
  struct Entry {
    std::uint64_t pos;
    float level;
  };
  SegmentDecision partial_check(std::uint64_t p);

  Params p_;
  bool in_speech_ = false;
  std::uint64_t utterance_start_ = 0;
  std::deque<Entry> history_;
  std::uint64_t last_voice_ = 0;
  std::uint64_t last_partial_pos_ = 0;

 public:
  // Adaptive noise floor; the caller reads it back after every step.
  float floor;
};

}  // namespace listening::segmenter
