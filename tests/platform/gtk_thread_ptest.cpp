// Work handed to the GTK thread and questions asked of it, on a plain GLib loop (no display).
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/gtk_thread.hpp"

using namespace std::chrono_literals;

namespace {

struct GtkThread : ::testing::Test {
  void SetUp() override { platform::become_gtk_thread(); }
  // Iterates the default context on this (the GTK) thread until `done` or the limit.
  void run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  }
};

}  // namespace

TEST_F(GtkThread, CallRunsOnTheGtkThreadAndBringsTheAnswerBack) {
  const auto gtk = std::this_thread::get_id();
  std::atomic<bool> finished{false};
  Result<int> got = err("not yet");
  std::thread asker([&] {
    got = platform::call_on_gtk<int>(
        [gtk] { return std::this_thread::get_id() == gtk && platform::on_gtk_thread() ? 42 : -1; }, 5s);
    finished = true;
  });
  run_loop_until([&] { return finished.load(); });
  asker.join();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, 42);
}

TEST_F(GtkThread, RefusedOnTheGtkThreadItself) {
  bool ran = false;
  auto r = platform::call_on_gtk_void([&] { ran = true; }, 1s);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(ran);
}

TEST_F(GtkThread, ABusyGtkThreadMakesTheCallFailAtItsLimit) {
  // The GTK thread does not iterate its loop: the answer never comes in time.
  Result<int> got = 0;
  const auto began = std::chrono::steady_clock::now();
  std::thread asker([&] { got = platform::call_on_gtk<int>([] { return 1; }, 150ms); });
  asker.join();
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_FALSE(got.ok());
  EXPECT_GE(took, 150ms);
  EXPECT_LT(took, 3s);
  run_loop_until([] { return false; }, 50ms);  // the late job runs harmlessly
}

TEST_F(GtkThread, TheEndOfTheLoopReleasesWaitersAndDropsWork) {
  std::atomic<bool> ran{false};
  Result<void> got;
  std::thread asker([&] { got = platform::call_on_gtk_void([&] { ran = true; }, 10s); });
  std::this_thread::sleep_for(50ms);
  const auto began = std::chrono::steady_clock::now();
  platform::end_gtk_loop();
  asker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s) << "the waiter was not released";
  EXPECT_FALSE(got.ok());
  platform::post_to_gtk([&] { ran = true; });
  std::thread poster([&] { platform::post_to_gtk([&] { ran = true; }); });
  poster.join();
  run_loop_until([] { return false; }, 100ms);
  EXPECT_FALSE(ran.load()) << "work ran after the loop had ended";
  EXPECT_TRUE(platform::gtk_loop_ended());
}
