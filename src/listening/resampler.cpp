#include "listening/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace listening {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Stop-band attenuation the filter is designed for (dB), and the Kaiser beta that gives it.
constexpr double kAttenuation = 80.0;
constexpr double kBeta = 0.1102 * (kAttenuation - 8.7);
// The pass band ends at 40 % and the stop band starts at 50 % of the lower of the two rates, so
// nothing above the new Nyquist frequency folds back into speech.
constexpr double kPassEdge = 0.40;
constexpr double kStopEdge = 0.50;
// Bank rows beyond this are not stored; phases between rows are interpolated linearly.
constexpr std::uint64_t kMaxPhases = 1024;

double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 64; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

}  // namespace

Resampler::Resampler(std::uint32_t in_rate, std::uint32_t out_rate) : in_rate_(in_rate), out_rate_(out_rate) {
  if (in_rate == out_rate || in_rate == 0 || out_rate == 0) {
    passthrough_ = true;
    return;
  }
  const std::uint64_t g = std::gcd<std::uint64_t>(in_rate, out_rate);
  up_ = out_rate / g;
  step_ = in_rate / g;

  const double low = std::min(in_rate, out_rate);
  const double cutoff = (kPassEdge + kStopEdge) / 2.0 * low / in_rate;  // cycles per input sample
  const double transition = (kStopEdge - kPassEdge) * low / in_rate;    // cycles per input sample
  const double length = (kAttenuation - 8.0) / (2.285 * 2.0 * kPi * transition);
  half_ = static_cast<std::uint32_t>(std::ceil(length / 2.0));
  taps_ = 2 * half_;
  phases_ = std::min(up_, kMaxPhases);

  // Row p is for an output lying p/phases_ of an input sample after the window's centre tap
  // (tap index half_ - 1); tap k multiplies input (centre - half_ + 1 + k).
  const double i0_beta = bessel_i0(kBeta);
  bank_.assign((phases_ + 1) * taps_, 0.0f);
  for (std::uint64_t p = 0; p <= phases_; ++p) {
    const double frac = static_cast<double>(p) / static_cast<double>(phases_);
    double sum = 0.0;
    std::vector<double> row(taps_);
    for (std::uint32_t k = 0; k < taps_; ++k) {
      const double x = static_cast<double>(k) - static_cast<double>(half_ - 1) - frac;  // input samples
      const double u = x / static_cast<double>(half_);
      double w = 0.0;
      if (std::abs(u) < 1.0) w = bessel_i0(kBeta * std::sqrt(1.0 - u * u)) / i0_beta;
      const double a = 2.0 * cutoff * x;
      const double sinc = std::abs(a) < 1e-12 ? 1.0 : std::sin(kPi * a) / (kPi * a);
      row[k] = 2.0 * cutoff * sinc * w;
      sum += row[k];
    }
    // Unit gain at 0 Hz for every phase, so silence and offsets pass without phase-dependent ripple.
    for (std::uint32_t k = 0; k < taps_; ++k) bank_[p * taps_ + k] = static_cast<float>(row[k] / sum);
  }
  // The first output lies on input sample 0: the taps before it see silence.
  hist_.assign(half_ - 1, 0.0f);
  row_.resize(taps_);
}

void Resampler::process(std::span<const float> in, std::vector<float>& out) {
  consumed_ += in.size();
  if (passthrough_) {
    out.insert(out.end(), in.begin(), in.end());
    produced_ += in.size();
    return;
  }
  hist_.insert(hist_.end(), in.begin(), in.end());
  std::size_t start = 0;  // index in hist_ of the current output's first tap
  while (start + taps_ <= hist_.size()) {
    const float* x = hist_.data() + start;
    const std::uint64_t num = rem_ * phases_;
    const std::uint64_t p = num / up_;
    const std::uint64_t part = num % up_;
    const float* h = bank_.data() + p * taps_;
    if (part != 0) {
      const float a = static_cast<float>(static_cast<double>(part) / static_cast<double>(up_));
      const float* h1 = h + taps_;
      for (std::uint32_t k = 0; k < taps_; ++k) row_[k] = h[k] + a * (h1[k] - h[k]);
      h = row_.data();
    }
    // Four partial sums keep the dot product short-latency without reordering the math per tap.
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::uint32_t k = 0;
    for (; k + 4 <= taps_; k += 4) {
      s0 += h[k] * x[k];
      s1 += h[k + 1] * x[k + 1];
      s2 += h[k + 2] * x[k + 2];
      s3 += h[k + 3] * x[k + 3];
    }
    for (; k < taps_; ++k) s0 += h[k] * x[k];
    out.push_back((s0 + s1) + (s2 + s3));
    ++produced_;
    rem_ += step_;
    start += rem_ / up_;
    rem_ %= up_;
  }
  // The filter is always longer than one output step, so `start` never passes the stored samples.
  hist_.erase(hist_.begin(), hist_.begin() + static_cast<std::ptrdiff_t>(start));
}

}  // namespace listening
