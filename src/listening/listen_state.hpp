// The listening state shared by capture, the speech engines and the recording. Every part is
// reference-counted on its own, so a worker keeps the parts it needs and may outlive the command
// that started it. Workers end at their next check once `running` is false or `generation`
// differs from the value their start produced.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace listening::engines {
// A loaded local segmented model; defined by the segmented engine.
struct LoadedModel;
}  // namespace listening::engines

namespace listening {

inline constexpr std::uint32_t kSampleRate = 16000;
inline constexpr std::size_t kMaxSamples = 960000;  // 60 s at 16 kHz

template <class T>
struct Locked {
  std::mutex m;
  T value{};
};

using engines::LoadedModel;

struct ListenState {
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<std::atomic<std::uint64_t>> generation;
  // The newest 16 kHz mono samples, oldest first, at most kMaxSamples. Under samples->m the sample
  // at index i stands for position sample_clock - samples.size() + i.
  std::shared_ptr<Locked<std::deque<float>>> samples;
  // Samples appended since the program started; advanced while samples->m is held; never reset.
  std::shared_ptr<std::atomic<std::uint64_t>> sample_clock;
  std::shared_ptr<Locked<float>> level;
  std::shared_ptr<Locked<float>> noise_floor;
  // Lock order: whisper_context before whisper_model.
  std::shared_ptr<Locked<std::shared_ptr<LoadedModel>>> whisper_context;
  std::shared_ptr<Locked<std::string>> whisper_model;

  static ListenState create() {
    ListenState s;
    s.running = std::make_shared<std::atomic<bool>>(false);
    s.generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    s.samples = std::make_shared<Locked<std::deque<float>>>();
    s.sample_clock = std::make_shared<std::atomic<std::uint64_t>>(0);
    s.level = std::make_shared<Locked<float>>();
    s.noise_floor = std::make_shared<Locked<float>>();
    s.noise_floor->value = 0.002f;
    s.whisper_context = std::make_shared<Locked<std::shared_ptr<LoadedModel>>>();
    s.whisper_model = std::make_shared<Locked<std::string>>();
    return s;
  }
};

// The level an engine sends for the input meter: the measured one while audio arrives, 0 once no
// sample has arrived since the previous report. An input that stopped delivering (unplugged, its
// sound server gone) leaves the buffer and the block level as they were; sent on, they would keep
// the meter at its last height and read as a live microphone.
class MeterLevel {
 public:
  float next(float measured, std::uint64_t sample_clock) {
    const bool arrived = !last_ || sample_clock != *last_;
    last_ = sample_clock;
    return arrived ? measured : 0.0f;
  }

 private:
  std::optional<std::uint64_t> last_;
};

}  // namespace listening
