// The events the speech engines send to the pages, with their records: a piece of transcript
// ("transcript", "transcript-partial"), the engine's health ("stt-health"), its level and status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "app/events.hpp"
#include "app/records.hpp"
#include "recording/events.hpp"

namespace listening {

struct TranscriptEvent {
  std::string text;
  std::uint64_t ms = 0;   // decoding time of the piece
  std::uint64_t seg = 0;  // the segment it belongs to: partials of one segment replace each other
  static constexpr const char* kRecord = "TranscriptEvent";
  static constexpr auto fields() {
    using app::commands::field;
    using R = TranscriptEvent;
    return std::tuple{field("text", &R::text), field("ms", &R::ms), field("seg", &R::seg)};
  }
};

struct SttHealth {
  float lag_s = 0;  // how far decoding is behind the microphone
  std::uint64_t ms = 0;
  std::optional<std::string> error;
  static constexpr const char* kRecord = "SttHealth";
  static constexpr auto fields() {
    using app::commands::field;
    using R = SttHealth;
    return std::tuple{field("lag_s", &R::lag_s), field("ms", &R::ms), field("error", &R::error)};
  }
};

// The engines' events. The status line ("listen-status") is the recording's declaration.
using recording::kListenStatus;
inline constexpr app::Event<app::NoPayload> kSttAlive{"stt-alive"};  // the engine is decoding
inline constexpr app::Event<float> kLevel{"level"};                  // the microphone's level meter
inline constexpr app::Event<SttHealth> kSttHealth{"stt-health"};
inline constexpr app::Event<TranscriptEvent> kTranscriptPartial{"transcript-partial"};
inline constexpr app::Event<TranscriptEvent> kTranscript{"transcript"};
inline constexpr app::Event<std::string> kIdleStop{"idle-stop"};  // listening stopped: no one spoke

}  // namespace listening
