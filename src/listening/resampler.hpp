// Sample-rate conversion of the live microphone stream to 16 kHz: a windowed-sinc (Kaiser)
// polyphase filter whose filter history and fractional phase carry from one block to the next,
// so a stream cut into blocks of any size gives the same output as the stream in one piece and
// the count of produced samples follows the real duration exactly.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace listening {

class Resampler {
 public:
  explicit Resampler(std::uint32_t in_rate, std::uint32_t out_rate = 16000);

  // Converts the next piece of the input stream and appends what it completes to `out`. The
  // output lags the input by half the filter length (`delay_in()` input samples).
  void process(std::span<const float> in, std::vector<float>& out);

  std::uint32_t in_rate() const { return in_rate_; }
  std::uint32_t out_rate() const { return out_rate_; }
  // Half the filter length, in input samples (0 when the rates are equal).
  std::uint32_t delay_in() const { return half_; }
  // Input samples consumed / output samples produced so far.
  std::uint64_t consumed() const { return consumed_; }
  std::uint64_t produced() const { return produced_; }

 private:
  std::uint32_t in_rate_, out_rate_;
  bool passthrough_ = false;
  // Output n lies at input time n * step_ / up_ (exact rational phase).
  std::uint64_t up_ = 1, step_ = 1;
  std::uint32_t half_ = 0;    // taps on each side of the output time
  std::uint32_t taps_ = 0;    // 2 * half_
  std::uint64_t phases_ = 1;  // rows in the bank (at most up_; interpolated between when fewer)
  std::vector<float> bank_;   // (phases_ + 1) rows of taps_ coefficients
  std::vector<float> hist_;   // input window: hist_[0] is the oldest sample still needed
  std::uint64_t rem_ = 0;     // fractional phase numerator in [0, up_)
  std::uint64_t consumed_ = 0, produced_ = 0;
  std::vector<float> row_;  // scratch for an interpolated row
};

}  // namespace listening
