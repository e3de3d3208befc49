// The output commands from several threads at once, as the async runtime runs them: moves, fill
// toggles, listings and identify requests with their closers. Built with ThreadSanitizer.
#include <gtest/gtest.h>

#include <thread>

#include "base/worker.hpp"
#include "fake_windows.hpp"
#include "output/projector.hpp"
#include "support/test_app.hpp"

namespace {

namespace projector = output::projector;

TEST(ProjectorThreads, CommandsRacingEachOtherAndTheClosers) {
  testing_support::FakeApp app;
  auto windows = std::make_shared<testing_support::FakeWindows>();
  Context ctx{app};
  projector::use_windows(ctx, windows);
  const auto table = testing_support::table_of(projector::register_commands);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i) {
        switch ((t + i) % 5) {
          case 0:
            EXPECT_TRUE(
                testing_support::call(ctx, table, "projector_to_display", {{"index", i % 2}, {"fill", i % 3 == 0}})
                    .ok());
            break;
          case 1:
            EXPECT_TRUE(testing_support::call(ctx, table, "projector_toggle_fill", Json::object()).ok());
            break;
          case 2:
            EXPECT_TRUE(testing_support::call(ctx, table, "identify_displays", Json::object()).ok());
            break;
          case 3:
            EXPECT_TRUE(testing_support::call(ctx, table, "list_displays", Json::object()).ok());
            break;
          default:
            EXPECT_TRUE(testing_support::call(ctx, table, "identify_close", Json::object()).ok());
        }
      }
    });
  for (auto& th : threads) th.join();

  // The last store wins: one more fill, and it holds.
  ASSERT_TRUE(testing_support::call(ctx, table, "projector_to_display", {{"index", 1}, {"fill", true}}).ok());
  EXPECT_TRUE(projector::FILLED.load());
  // The closers still waiting end on their stop tokens (the end of the program, after which no
  // worker starts: this suite's one test ends its process).
  const auto report = base::worker::stop_all(std::chrono::seconds(5));
  EXPECT_TRUE(report.still_running.empty());
}

}  // namespace
