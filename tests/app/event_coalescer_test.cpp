#include "app/event_coalescer.hpp"

#include <gtest/gtest.h>

using app::events::Coalescer;

TEST(EventCoalescer, OnlyLevelAndPartialTranscriptsCollapse) {
  for (const char* e : {"level", "transcript-partial"}) EXPECT_TRUE(app::events::latest_only(e)) << e;
  for (const char* e : {"transcript", "slide", "listen-status", "stt-health", "Level", "level ", "media-progress"})
    EXPECT_FALSE(app::events::latest_only(e)) << e;
}

TEST(EventCoalescer, ABurstDuringADeliveryCollapsesToItsNewestValue) {
  Coalescer c;
  ASSERT_TRUE(c.offer("level", 0.1));
  // A delivery runs: what arrives meanwhile waits as one value.
  EXPECT_EQ(c.next("level"), Json(0.1));
  for (double v : {0.2, 0.3, 0.4}) EXPECT_FALSE(c.offer("level", v));
  // Events are kept apart.
  EXPECT_TRUE(c.offer("transcript-partial", Json{{"text", "in the"}}));
  EXPECT_EQ(c.next("level"), Json(0.4));
  EXPECT_EQ(c.next("level"), std::nullopt);
  // The delivery ended: the next value starts a new one.
  EXPECT_TRUE(c.offer("level", 0.5));
  EXPECT_EQ(c.next("level"), Json(0.5));
  EXPECT_EQ(c.next("transcript-partial"), Json({{"text", "in the"}}));
  EXPECT_EQ(c.next("never-offered"), std::nullopt);
}

TEST(EventCoalescer, AFinalTranscriptDropsThePendingPartial) {
  Coalescer c;
  ASSERT_TRUE(c.offer("transcript-partial", Json{{"text", "for god"}}));
  ASSERT_TRUE(c.next("transcript-partial"));
  EXPECT_FALSE(c.offer("transcript-partial", Json{{"text", "for god so"}}));
  ASSERT_TRUE(c.offer("level", 0.2));
  c.passing("slide");
  c.passing("transcript");
  EXPECT_EQ(c.next("transcript-partial"), std::nullopt);
  EXPECT_EQ(c.next("level"), Json(0.2));
}

TEST(EventCoalescer, ClearForgetsARunningDelivery) {
  // A reloaded page never answers for the delivery of the page before it.
  Coalescer c;
  ASSERT_TRUE(c.offer("level", 0.1));
  EXPECT_FALSE(c.offer("level", 0.2));
  c.clear();
  EXPECT_TRUE(c.offer("level", 0.3));
  EXPECT_EQ(c.next("level"), Json(0.3));
}
