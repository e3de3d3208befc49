// The coalescer between a producer thread and delivery threads, as the shell uses it (run under
// ThreadSanitizer by the tsan stage).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/event_coalescer.hpp"

using app::events::Coalescer;

TEST(EventCoalescer, ASlowReceiverEndsOnTheNewestValueWithOneDeliveryAtATime) {
  Coalescer c;
  std::atomic<int> sending{0}, overlap{0};
  std::atomic<int> last{-1};
  std::thread delivery;
  constexpr int kValues = 5000;
  // The producer starts a delivery whenever offer says none runs, as the shell posts one. The one
  // before has already taken its last value by then; it is only joined here.
  for (int i = 0; i < kValues; ++i) {
    if (!c.offer("level", i)) continue;
    if (delivery.joinable()) delivery.join();
    delivery = std::thread([&] {
      while (auto v = c.next("level")) {
        if (sending.fetch_add(1) != 0) overlap++;
        last = v->get<int>();
        std::this_thread::yield();  // the page taking its time
        sending.fetch_sub(1);
      }
    });
  }
  if (delivery.joinable()) delivery.join();
  EXPECT_EQ(overlap.load(), 0);
  EXPECT_EQ(last.load(), kValues - 1);
}
