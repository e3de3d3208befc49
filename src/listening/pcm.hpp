// The 16-bit form of a 16 kHz sample, as the recording's WAV file and the online engine's stream
// both carry it.
#pragma once

#include <cstdint>

namespace listening {

// Converts one sample: clamped to [-1, 1], times 32767, truncated; NaN gives 0.
std::int16_t to_pcm16(float x);

}  // namespace listening
