// Trace tables for the utterance segmenter: each row is one step (position, level) and the
// decision it must give.
#include "listening/segmenter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace listening::segmenter;

namespace {

constexpr float kQuiet = 0.001f;
constexpr float kVoice = 0.05f;

std::string show(const SegmentDecision& d) {
  if (auto* p = std::get_if<Partial>(&d))
    return "Partial{" + std::to_string(p->from) + "," + std::to_string(p->to) + "," + std::to_string(p->seg) + "}";
  if (auto* f = std::get_if<Final>(&d))
    return "Final{" + std::to_string(f->from) + "," + std::to_string(f->to) + "," + std::to_string(f->seg) + "}";
  return "Nothing";
}

struct Row {
  std::uint64_t pos;
  float level;
  SegmentDecision want;
};

void run_trace(Segmenter& s, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    SegmentDecision got = s.step(r.pos, r.level);
    EXPECT_EQ(show(got), show(r.want)) << "at position " << r.pos << " level " << r.level;
  }
}

// Every decision of a trace of 100 ms steps (1600 samples) from `from` to `to` with level(pos).
template <class F>
std::vector<std::pair<std::uint64_t, SegmentDecision>> ticks(Segmenter& s, std::uint64_t from, std::uint64_t to,
                                                             F level) {
  std::vector<std::pair<std::uint64_t, SegmentDecision>> out;
  for (std::uint64_t p = from; p <= to; p += 1600) {
    auto d = s.step(p, level(p));
    if (!std::holds_alternative<Nothing>(d)) out.emplace_back(p, d);
  }
  return out;
}

}  // namespace

TEST(SegmenterThreshold, FloorAndThresholdEdges) {
  {  // initial floor 0.002: a level at the floor is tested against 0.006
    Segmenter s({}, 0.002f);
    run_trace(s, {{20000, 0.0059f, Nothing{}}});
    EXPECT_FALSE(s.in_speech());
    Segmenter v({}, 0.002f);
    run_trace(v, {{20000, 0.0061f, Nothing{}}});
    EXPECT_TRUE(v.in_speech());
  }
  {  // a floor of 0.001 or less gives the minimum threshold 0.0035
    Segmenter s({}, 0.001f);
    s.step(20000, 0.0034f);
    EXPECT_FALSE(s.in_speech());
    s.step(21600, 0.0036f);
    EXPECT_TRUE(s.in_speech());
  }
  {  // a level exactly at the threshold is quiet and raises the floor slightly
    const float floor = 0.002f;
    const float t = 3.0f * floor;
    Segmenter s({}, floor);
    s.step(20000, t);
    EXPECT_FALSE(s.in_speech());
    EXPECT_EQ(s.floor, 0.001f * t + 0.999f * floor);
    EXPECT_GT(s.floor, floor);
  }
  {  // a level below the floor lowers it at once; voice does not move it
    Segmenter s({}, 0.01f);
    s.step(20000, 0.0005f);
    EXPECT_EQ(s.floor, 0.0005f);
    s.step(21600, kVoice);
    EXPECT_EQ(s.floor, 0.0005f);
    EXPECT_TRUE(s.in_speech());
  }
  {  // the lowered floor already sets this step's threshold: 0.004 > 3 × 0.001 would be quiet
     // against the old floor's 0.03 either way, so check with a level between the two thresholds
    Segmenter s({}, 0.02f);
    s.step(20000, 0.001f);  // floor 0.001, threshold 0.0035
    s.step(21600, 0.004f);  // voice against 0.0035 (it would be quiet against 0.06)
    EXPECT_TRUE(s.in_speech());
  }
}

TEST(SegmenterTrace, OneVoiceStepThenQuiet) {
  const std::uint64_t V = 160000;
  Segmenter s({}, 0.002f);
  run_trace(s, {
                   {V - 1600, kQuiet, Nothing{}},
                   {V, kVoice, Nothing{}},
                   {V + 1600, kQuiet, Nothing{}},
                   {V + 3200, kQuiet, Nothing{}},
                   {V + 4800, kQuiet, Nothing{}},
                   {V + 6400, kQuiet, Nothing{}},
                   {V + 8000, kQuiet, Partial{V - 8000, V + 8000, V - 8000}},
                   {V + 9600, kQuiet, Nothing{}},
                   {V + 11200, kQuiet, Final{V - 8000, V + 11200, V - 8000}},
                   {V + 12800, kQuiet, Nothing{}},
               });
  EXPECT_FALSE(s.in_speech());
}

TEST(SegmenterTrace, PreRollStopsAtZeroAndShortUtterancesYieldNothing) {
  Segmenter s({}, 0.002f);
  s.step(5000, kVoice);
  EXPECT_EQ(s.utterance_start(), 0u);

  // A pause that ends an utterance shorter than 8000 samples gives nothing.
  Params quick;
  quick.silence_end = 4000;
  Segmenter q(quick, 0.002f);
  run_trace(q, {
                   {1000, kVoice, Nothing{}},
                   {5000, kQuiet, Nothing{}},  // ends it: 5000 − 0 < 8000
                   {6000, kQuiet, Nothing{}},
               });
  EXPECT_FALSE(q.in_speech());
}

TEST(SegmenterTrace, PartialCadenceAndWindow) {
  // Continuous voice: partials every 8000 samples from one second in, each spanning at most the
  // last 128000 samples, never starting before the utterance.
  Segmenter s({}, 0.002f);
  auto out = ticks(s, 100000, 100000 + 200000, [](std::uint64_t) { return kVoice; });
  const std::uint64_t start = 100000 - 8000;
  ASSERT_FALSE(out.empty());
  std::uint64_t prev = 0;
  for (auto& [p, d] : out) {
    auto* part = std::get_if<Partial>(&d);
    ASSERT_NE(part, nullptr) << show(d);
    EXPECT_EQ(part->seg, start);
    EXPECT_EQ(part->to, p);
    EXPECT_GE(part->from, start);
    EXPECT_LE(part->to - part->from, 128000u);
    if (p - start > 128000) {
      EXPECT_EQ(part->from, p - 128000);
    }
    if (prev) {
      EXPECT_EQ(p - prev, 8000u);
    }
    prev = p;
  }
  EXPECT_EQ(out.front().first, start + 16000);
  EXPECT_EQ(std::get<Partial>(out.front().second).from, start);
}

TEST(SegmenterTrace, ForcedCutAtTheQuietestRecentEntry) {
  // Voice from 32000 on (steps of 1600); two equally quiet dips (still voice) inside the last
  // three seconds before the cut: the oldest wins and the cut lies 4000 before it.
  auto level = [](std::uint64_t p) { return (p == 230400 || p == 252800) ? 0.01f : kVoice; };
  Params no_partials;
  no_partials.partials = false;
  Segmenter s(no_partials, 0.002f);
  auto out = ticks(s, 32000, 32000 + 480000, level);
  ASSERT_EQ(out.size(), 2u);
  // The first step at 15 s of utterance: 24000 + 240000 = 264000.
  EXPECT_EQ(out[0].first, 264000u);
  EXPECT_EQ(show(out[0].second), show(Final{24000, 230400 - 4000, 24000}));
  // The next piece starts at the cut and is cut again at 15 s; with a flat level the oldest
  // entry of the last 48000 samples (467200 − 48000) is the quietest.
  EXPECT_EQ(out[1].first, 467200u);
  EXPECT_EQ(show(out[1].second), show(Final{226400, 419200 - 4000, 226400}));
  EXPECT_TRUE(s.in_speech());
  EXPECT_EQ(s.utterance_start(), 415200u);
}

TEST(SegmenterTrace, CutNeverBeforeOneSecondIntoThePiece) {
  // A tiny max_len puts every history entry before "earliest": the cut falls back to earliest.
  Params p;
  p.max_len = 17600;
  p.partials = false;
  Segmenter s(p, 0.002f);
  // Quietest entry (still voice) is early; earliest = start + 16000.
  auto out = ticks(s, 8000, 8000 + 9600, [](std::uint64_t pos) { return pos == 8000 ? 0.01f : kVoice; });
  ASSERT_EQ(out.size(), 1u);
  auto f = std::get<Final>(out[0].second);
  EXPECT_EQ(f.from, 0u);
  EXPECT_EQ(out[0].first, 17600u);
  // quietest qualifying entry: all kVoice at ≥ 16000 → oldest is 16000, minus 4000 = 12000 <
  // earliest, so the cut is earliest.
  EXPECT_EQ(f.to, 16000u);

  // No entry at or beyond "earliest" at all: the cut is max(P, earliest).
  Params tiny;
  tiny.max_len = 8000;
  tiny.partials = false;
  Segmenter t(tiny, 0.002f);
  run_trace(t, {{8000, kVoice, Final{0, 16000, 0}}});
}

TEST(SegmenterTrace, PartialsOffGivesOnlyFinals) {
  Params p;
  p.partials = false;
  Segmenter s(p, 0.002f);
  auto out = ticks(s, 16000, 16000 + 160000, [](std::uint64_t pos) { return pos < 16000 + 64000 ? kVoice : kQuiet; });
  ASSERT_EQ(out.size(), 1u);
  auto* f = std::get_if<Final>(&out[0].second);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->from, 8000u);
  EXPECT_EQ(f->seg, 8000u);
  // last voice step: the last tick below 80000 is 78400; the final comes 11200 later.
  EXPECT_EQ(f->to, 78400u + 11200u);
}

TEST(SegmenterTrace, HistoryKeepsThreeSeconds) {
  Segmenter s({}, 0.002f);
  for (std::uint64_t p = 0; p <= 160000; p += 1600) s.step(p, kQuiet);
  // entries at positions ≥ 160000 − 48000: 112000 … 160000 step 1600 → 31 entries
  EXPECT_EQ(s.history_size(), 31u);
  // A jump keeps only the entry just appended.
  s.step(1000000, kQuiet);
  EXPECT_EQ(s.history_size(), 1u);
}
