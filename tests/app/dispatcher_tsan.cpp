// The dispatcher under ThreadSanitizer: several callers at once (the bridge thread, workers
// replying, tests), main commands sharing unlocked state as the command thread allows, async
// commands beside them, and the end of the program stopping everything while calls still arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/commands.hpp"
#include "base/worker.hpp"
#include "support/test_app.hpp"

using app::commands::Runs;

TEST(DispatcherTsan, MainCommandsShareStateWithoutLocksAndTheEndStopsEverything) {
  testing_support::FakeApp fake;
  Context ctx{fake};
  app::commands::Table t;
  // Touched only by main command bodies: the serial command thread is its only lock.
  std::vector<int> main_only;
  std::atomic<int> async_runs{0};
  struct N {
    std::uint64_t n = 0;
    static constexpr auto fields() { return std::tuple{app::commands::field("n", &N::n)}; }
  };
  t.add("append", Runs::Main, "number", [&](Context&, const N& a) -> Result<Json> {
    main_only.push_back(static_cast<int>(a.n));
    return Json(main_only.size());
  });
  t.add({"side", Runs::Async, {}, [&](Context&, const Json&) -> Result<Json> {
           ++async_runs;
           return Json(nullptr);
         }});
  t.add({"pool", Runs::AsyncPool, {}, [&](Context&, const Json&) -> Result<Json> {
           ++async_runs;
           return Json(nullptr);
         }});
  std::atomic<int> replies{0};
  {
    app::commands::Dispatcher d(std::move(t), ctx);
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
      callers.emplace_back([&, c] {
        for (int i = 0; i < 200; ++i) {
          d.invoke("append", {{"n", c * 1000 + i}}, [&](const Result<Json>&) { ++replies; });
          d.invoke(i % 2 ? "side" : "pool", {}, [&](const Result<Json>&) { ++replies; });
        }
      });
    for (auto& c : callers) c.join();
    d.drain();
    EXPECT_EQ(main_only.size(), 800u);
    EXPECT_EQ(replies.load(), 1600);

    // The end: calls keep coming while every worker is told to stop. No worker starts after it:
    // this suite's one test ends its process.
    std::thread late([&] {
      for (int i = 0; i < 200; ++i) d.invoke("append", {{"n", i}}, [&](const Result<Json>&) { ++replies; });
    });
    const auto report = base::worker::stop_all(std::chrono::seconds(5));
    late.join();
    EXPECT_TRUE(report.still_running.empty());
  }
  EXPECT_EQ(base::worker::running(), 0u);
}
