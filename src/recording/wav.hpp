// The recording's audio file format: 16 kHz mono 16-bit PCM in a WAV file whose 44-byte header is
// rewritten as the data grows.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.hpp"

namespace recording::session {

// Samples a WAV header of ours can describe: its sizes are 32-bit, so the data may be at most
// 0xFFFFFFFF - 36 bytes (rounded down to whole samples), about 37.3 hours at 16 kHz.
inline constexpr std::uint32_t kMaxWavSamples = (0xFFFFFFFFu - 36u) / 2u;

// The 44-byte header for `n` samples (capped at kMaxWavSamples).
std::vector<unsigned char> wav_header(std::uint32_t n);
// Writes the header at offset 0 of the open file, leaving the file position where it was.
Result<void> write_header(int fd, std::uint32_t n);

}  // namespace recording::session
