// Conversion of captured audio to the engines' 16 kHz mono: sample formats, the downmix that
// leaves dead channels out, the resampler (block-size independence, exact sample counts, pass
// band and stop band), and the block handler's buffer, clock and level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

#include "listening/audio.hpp"
#include "listening/listen_state.hpp"
#include "listening/resampler.hpp"

using listening::Resampler;
using listening::SampleFormat;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> sine(double freq, double rate, std::size_t n, double amp = 0.5, double phase = 0) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(amp * std::sin(2 * kPi * freq * i / rate + phase));
  return v;
}

std::vector<float> run_blocks(Resampler& r, const std::vector<float>& in, std::vector<std::size_t> sizes) {
  std::vector<float> out;
  std::size_t at = 0, k = 0;
  while (at < in.size()) {
    std::size_t n = std::min(sizes[k++ % sizes.size()], in.size() - at);
    r.process(std::span<const float>(in.data() + at, n), out);
    at += n;
  }
  return out;
}

TEST(Downmix, LeavesOutChannelsBelowOnePercentOfTheStrongest) {
  struct Case {
    const char* what;
    std::vector<float> in;
    std::uint16_t channels;
    std::vector<float> out;
  };
  const float a = 10.0f, b = std::sqrt(0.5f / 1.0f), c = 1.0f;  // energies 100, 0.5, 1 over one frame
  const Case cases[] = {
      {"mono is copied", {0.1f, -0.2f, 0.3f}, 1, {0.1f, -0.2f, 0.3f}},
      {"silent second channel: the live one alone", {0.4f, 0.0f, -0.2f, 0.0f}, 2, {0.4f, -0.2f}},
      {"0.5 % of the strongest is left out", {a, b}, 2, {a}},
      {"exactly 1 % is kept and averaged", {a, c}, 2, {(a + c) / 2}},
      {"all silent: all averaged", {0.0f, 0.0f, 0.0f, 0.0f}, 2, {0.0f, 0.0f}},
      {"7 samples of 2 channels give 3 frames", {1, 1, 2, 2, 3, 3, 9}, 2, {1, 2, 3}},
      {"three channels, one dead", {0.3f, 0.0f, 0.1f, 0.6f, 0.0f, 0.2f}, 3, {0.2f, 0.4f}},
  };
  for (const auto& t : cases) {
    auto out = listening::downmix(t.in, t.channels);
    ASSERT_EQ(out.size(), t.out.size()) << t.what;
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], t.out[i]) << t.what << " @" << i;
  }
}

TEST(ConvertSamples, EachAcceptedFormatMapsToFloat) {
  std::vector<float> out;
  const std::int16_t s16[] = {-32768, 0, 16384, 32767};
  listening::convert_samples(SampleFormat::S16, s16, sizeof s16 + 1, out);  // a stray byte is ignored
  EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.0f, 0.5f, 32767.0f / 32768.0f}));
  out.clear();
  const std::uint16_t u16[] = {0, 32768, 49152};
  listening::convert_samples(SampleFormat::U16, u16, sizeof u16, out);
  EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.0f, 0.5f}));
  out.clear();
  const float f32[] = {0.25f, -3.0f};
  listening::convert_samples(SampleFormat::F32, f32, sizeof f32 + 3, out);
  EXPECT_EQ(out, (std::vector<float>{0.25f, -3.0f}));
}

TEST(Resampler, OutputDoesNotDependOnHowTheStreamIsCut) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  for (std::uint32_t rate : {48000u, 44100u, 8000u, 22050u, 96000u, 44056u}) {
    std::vector<float> in(rate);  // one second
    for (auto& s : in) s = noise(rng);
    Resampler whole(rate), cut(rate);
    std::vector<float> a;
    whole.process(in, a);
    auto b = run_blocks(cut, in, {1, 512, 7, 4096, 333, 0 + 2});
    ASSERT_EQ(a.size(), b.size()) << rate;
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << rate << " @" << i;
  }
}

TEST(Resampler, CountsFollowTheRealDurationWithNoLossPerBlock) {
  // An hour at 48 kHz in blocks of 512 would lose about 14 s if each block were cut to whole
  // output samples by itself; here a minute must come out to the sample (less the filter delay).
  struct Case {
    std::uint32_t rate;
    std::size_t block;
  };
  for (auto c : {Case{48000, 512}, Case{44100, 441}, Case{44100, 1000}, Case{8000, 160}, Case{32000, 333}}) {
    Resampler r(c.rate);
    std::vector<float> block(c.block, 0.1f), out;
    const std::uint64_t seconds = 60;
    const std::uint64_t total_in = seconds * c.rate;
    std::uint64_t fed = 0;
    while (fed + c.block <= total_in) {
      r.process(block, out);
      fed += c.block;
    }
    const double expected = static_cast<double>(fed) * 16000.0 / c.rate;
    const double delay_out = r.delay_in() * 16000.0 / c.rate;
    EXPECT_NEAR(static_cast<double>(out.size()), expected - delay_out, 2.0) << c.rate;
    EXPECT_EQ(r.produced(), out.size());
  }
  // A 44.1 kHz device in 441-frame blocks gives 160 samples for every block once the filter is full.
  Resampler r(44100);
  std::vector<float> block(441, 0.0f), out;
  r.process(block, out);
  for (int i = 0; i < 20; ++i) {
    std::size_t before = out.size();
    r.process(block, out);
    EXPECT_EQ(out.size() - before, 160u);
  }
}

TEST(Resampler, PassesSpeechAndRemovesWhatWouldFoldBack) {
  // 44056 Hz has more phases than the filter bank stores, so its phases are interpolated.
  for (std::uint32_t rate : {48000u, 44100u, 8000u, 11025u, 44056u}) {
    Resampler r(rate);
    const std::size_t n = rate * 2;
    auto out = run_blocks(r, sine(1000, rate, n), {512});
    // Output i stands for the time i / 16000 s of the input (it only comes out later): compare with
    // the ideal 16 kHz sine past the start.
    double worst = 0;
    for (std::size_t i = 2000; i < out.size(); ++i) {
      double t = static_cast<double>(i) / 16000.0;
      worst = std::max(worst, std::abs(out[i] - 0.5 * std::sin(2 * kPi * 1000 * t)));
    }
    EXPECT_LT(worst, 2e-3) << rate;
  }
  for (std::uint32_t rate : {48000u, 44100u}) {
    Resampler r(rate);
    auto out = run_blocks(r, sine(11000, rate, rate), {480});
    double energy = 0;
    for (std::size_t i = 1000; i < out.size(); ++i) energy += out[i] * out[i];
    const double rms = std::sqrt(energy / static_cast<double>(out.size() - 1000));
    EXPECT_LT(rms, 0.5 / 1000) << rate;  // at least 60 dB down
  }
  Resampler same(16000);
  std::vector<float> in{0.1f, 0.2f, -0.3f}, out;
  same.process(in, out);
  EXPECT_EQ(out, in);
}

TEST(BlockHandler, FillsTheBufferAndClockTogetherAndMeasuresTheLevel) {
  auto state = listening::ListenState::create();
  state.sample_clock->store(1000);
  auto seen = std::make_shared<std::atomic<bool>>(false);
  listening::BlockHandler h(state, listening::StreamConfig{1, 16000, SampleFormat::S16}, seen);

  h.on_raw(nullptr, 0);
  EXPECT_EQ(state.level->value, 0.0f);
  EXPECT_EQ(state.sample_clock->load(), 1000u);
  EXPECT_FALSE(seen->load());

  std::vector<std::int16_t> zeros(800, 0);
  h.on_raw(zeros.data(), zeros.size() * 2);
  EXPECT_FALSE(seen->load());
  std::vector<std::int16_t> half(800, 16384);
  h.on_raw(half.data(), half.size() * 2);
  EXPECT_TRUE(seen->load());
  EXPECT_FLOAT_EQ(state.level->value, 0.5f);
  EXPECT_EQ(state.sample_clock->load(), 2600u);

  // Past 60 s the buffer keeps exactly the newest samples while the clock counts on.
  std::vector<float> block(16000);
  listening::BlockHandler f(state, listening::StreamConfig{1, 16000, SampleFormat::F32}, seen);
  float v = 0;
  for (int s = 0; s < 61; ++s) {
    for (auto& x : block) x = (v += 1.0f);
    f.on_samples(block);
  }
  std::lock_guard l(state.samples->m);
  const auto& buf = state.samples->value;
  ASSERT_EQ(buf.size(), listening::kMaxSamples);
  EXPECT_EQ(state.sample_clock->load(), 2600u + 61 * 16000);
  EXPECT_EQ(buf.back(), v);
  EXPECT_EQ(buf.front(), v - static_cast<float>(listening::kMaxSamples) + 1);
}

TEST(BlockHandler, StereoAt48kBecomesMonoAt16k) {
  auto state = listening::ListenState::create();
  auto seen = std::make_shared<std::atomic<bool>>(false);
  listening::BlockHandler h(state, listening::StreamConfig{2, 48000, SampleFormat::F32}, seen);
  auto left = sine(440, 48000, 48000);
  std::vector<float> stereo(2 * left.size(), 0.0f);  // right channel dead
  for (std::size_t i = 0; i < left.size(); ++i) stereo[2 * i] = left[i];
  for (std::size_t at = 0; at < stereo.size(); at += 1024)
    h.on_samples(std::span<const float>(stereo.data() + at, std::min<std::size_t>(1024, stereo.size() - at)));
  const auto produced = state.sample_clock->load();
  EXPECT_NEAR(static_cast<double>(produced), 16000.0 - h.resampler().delay_in() / 3.0, 2.0);
  // Full level of the live channel, not half of it.
  EXPECT_NEAR(state.level->value, 0.5 / std::sqrt(2.0), 0.01);
}

}  // namespace
