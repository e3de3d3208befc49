/*
 * Raw device bytes enter at on_raw, become interleaved floats, and pass through on_samples to be
 * mixed down, resampled and measured. The resulting block goes to the shared buffer and then to
 * the recording feed. Level and buffer have separate locks, taken one after the other; the sample
 * clock advances under the buffer lock, so a reader holding it sees clock and buffer agree.
 */
#include "listening/convert.hpp"

#include <cmath>
#include <cstring>
#include <mutex>

#include "app/recording_feed.hpp"

namespace listening {

void downmix_into(std::span<const float> in, std::uint16_t channels, std::vector<float>& out) {
  // Zero channels also take this path, which keeps the division below from dividing by zero.
  if (channels < 2) {
    out.assign(in.begin(), in.end());
    return;
  }
  const std::size_t c = channels;
  const std::size_t frames = in.size() / c;
  std::vector<float> energy(c, 0.0f);
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t k = 0; k < c; ++k) energy[k] += in[f * c + k] * in[f * c + k];
  float max = 0.0f;
  for (float e : energy) max = std::max(max, e);
  std::vector<std::size_t> keep;
  // One percent of the energy is a tenth of the amplitude. With energies 4.0 and 0.0 only the
  // first channel is kept, so a silent second one does not halve the result. The strongest channel
  // passes its own test, so n is not zero.
  for (std::size_t k = 0; k < c; ++k)
    if (max == 0.0f || energy[k] >= max * 0.01f) keep.push_back(k);
  const float n = static_cast<float>(keep.size());
  out.resize(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::size_t k : keep) sum += in[f * c + k];
    out[f] = sum / n;
  }
}

std::vector<float> downmix(std::span<const float> in, std::uint16_t channels) {
  std::vector<float> out;
  downmix_into(in, channels, out);
  return out;
}

void convert_samples(SampleFormat format, const void* data, std::size_t bytes, std::vector<float>& out) {
  const auto* p = static_cast<const unsigned char*>(data);
  switch (format) {
    case SampleFormat::F32: {
      const std::size_t n = bytes / 4;
      const std::size_t at = out.size();
      out.resize(at + n);
      std::memcpy(out.data() + at, p, n * 4);
      break;
    }
    case SampleFormat::S16: {
      const std::size_t n = bytes / 2;
      out.reserve(out.size() + n);
      for (std::size_t i = 0; i < n; ++i) {
        std::int16_t s;
        std::memcpy(&s, p + 2 * i, 2);
        out.push_back(static_cast<float>(s) / 32768.0f);
      }
      break;
    }
    case SampleFormat::U16: {
      const std::size_t n = bytes / 2;
      out.reserve(out.size() + n);
      for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t s;
        std::memcpy(&s, p + 2 * i, 2);
        // Unsigned samples rest at 32768: 0 becomes -1.0, 32768 becomes 0.0 and 65535 just under
        // 1.0.
        out.push_back((static_cast<float>(s) - 32768.0f) / 32768.0f);
      }
      break;
    }
    case SampleFormat::Other:
      break;
  }
}

void append_samples(const ListenState& state, std::span<const float> block16) {
  std::lock_guard l(state.samples->m);
  auto& buf = state.samples->value;
  buf.insert(buf.end(), block16.begin(), block16.end());
  if (buf.size() > kMaxSamples)
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(buf.size() - kMaxSamples));
  // Counts trimmed samples too, so clock minus buffer size is the absolute index of the oldest
  // sample still held.
  state.sample_clock->fetch_add(block16.size());
}

BlockHandler::BlockHandler(ListenState state, StreamConfig config, std::shared_ptr<std::atomic<bool>> sound_seen)
    : state_(std::move(state)),
      config_(config),
      sound_seen_(std::move(sound_seen)),
      resampler_(config.rate, kSampleRate) {}

void BlockHandler::on_raw(const void* data, std::size_t bytes) {
  // convert_samples appends, so the previous block has to go first.
  raw_.clear();
  convert_samples(config_.format, data, bytes, raw_);
  on_samples(raw_);
}

void BlockHandler::on_samples(std::span<const float> interleaved) {
  if (!sound_seen_->load(std::memory_order_relaxed)) {
    for (float s : interleaved)
      if (s != 0.0f) {
        sound_seen_->store(true, std::memory_order_relaxed);
        break;
      }
  }
  downmix_into(interleaved, config_.channels, mono_);
  block16_.clear();
  resampler_.process(mono_, block16_);
  const std::vector<float>& block16 = block16_;

  float level = 0.0f;
  // Root mean square of the block; a block that yields no output reports 0.
  if (!block16.empty()) {
    float sum = 0.0f;
    for (float s : block16) sum += s * s;
    level = std::sqrt(sum / static_cast<float>(block16.size()));
  }
  {
    std::lock_guard l(state_.level->m);
    state_.level->value = level;
  }
  append_samples(state_, block16);
  app::recording_feed::audio(block16);
}

}  // namespace listening
