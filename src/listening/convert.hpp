// Capture conversion on the audio system's thread: sample formats to float, downmix, 16 kHz, the
// input level, the shared buffer and clock, and the recording.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "listening/audio_host.hpp"
#include "listening/listen_state.hpp"
#include "listening/resampler.hpp"

namespace listening {

// Mono from interleaved samples: the average of the channels that carry at least 1 % of the
// strongest channel's energy (all channels when every one is silent).
std::vector<float> downmix(std::span<const float> interleaved, std::uint16_t channels);
// The same into `out` (replacing its contents), so the audio thread can reuse one buffer.
void downmix_into(std::span<const float> interleaved, std::uint16_t channels, std::vector<float>& out);

// Raw bytes of whole samples in `format` to 32-bit float; a trailing partial sample is ignored.
void convert_samples(SampleFormat format, const void* data, std::size_t bytes, std::vector<float>& out);

// The per-stream conversion on the audio system's thread: format → float, downmix, 16 kHz,
// level, the shared buffer and clock, and the recording.
class BlockHandler {
 public:
  BlockHandler(ListenState state, StreamConfig config, std::shared_ptr<std::atomic<bool>> sound_seen);
  void on_raw(const void* data, std::size_t bytes);
  void on_samples(std::span<const float> interleaved);
  const Resampler& resampler() const { return resampler_; }

 private:
  ListenState state_;
  StreamConfig config_;
  std::shared_ptr<std::atomic<bool>> sound_seen_;
  Resampler resampler_;
  // Reused from block to block so the audio thread does not allocate for them.
  std::vector<float> raw_, mono_, block16_;
};

// Appends a 16 kHz block to the shared buffer (trimmed to kMaxSamples) and advances the clock,
// together under the sample-buffer lock.
void append_samples(const ListenState& state, std::span<const float> block16);

}  // namespace listening
