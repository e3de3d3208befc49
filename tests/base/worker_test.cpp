// The registry of running workers and the job pools: what the end of the program relies on.
#include "base/worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "support/own_process.hpp"

using namespace std::chrono_literals;

namespace {

// Polls every 5 ms. The condition is tested before the deadline, so one that turns true during the
// last sleep still counts. The steady clock keeps the limit independent of changes to the system
// time.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The tests that stop every worker play the end of the program, after which no worker starts:
// each runs in a process of its own.
struct Registry : ::testing::Test {
  // The count of running workers covers the whole process, so a worker still ending from an
  // earlier test would upset the exact numbers below.
  void SetUp() override {
    ASSERT_TRUE(eventually([] { return base::worker::running() == 0; }));
  }
};

}  // namespace

TEST_F(Registry, StopAllEndsTokenWorkersNamesTheOthersAndRefusesNewOnes) {
  EXPECT_OWN_PROCESS([&] {
    std::atomic<bool> release{false};
    // Each polite worker captures a copy, so the use count returns to 1 only when all their
    // callables have been destroyed.
    auto held = std::make_shared<int>(0);
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(base::worker::spawn("polite", [held](const std::stop_token& st) {
        while (!st.stop_requested()) std::this_thread::sleep_for(1ms);
      }));
    // It takes no stop token, so a stop request cannot reach it and only `release` ends it.
    ASSERT_TRUE(base::worker::spawn("stubborn", [&release] {
      while (!release) std::this_thread::sleep_for(1ms);
    }));
    EXPECT_EQ(base::worker::running(), 4u);

    const auto began = std::chrono::steady_clock::now();
    const auto report = base::worker::stop_all(300ms);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(report.stopped, 3u);
    EXPECT_EQ(report.still_running, std::vector<std::string>{"stubborn"});
    EXPECT_GE(took, 300ms) << "gave up before the bound";
    EXPECT_LT(took, 2s) << "waited past the bound";
    // What the ended workers captured is already gone when they count as ended.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_FALSE(base::worker::spawn("late", [] {})) << "a worker started after the end";

    release = true;
    // The stubborn worker reads `release` by reference, so it must have ended before that variable
    // goes out of scope.
    EXPECT_TRUE(eventually([] { return base::worker::running() == 0; }));
  });
}

TEST_F(Registry, AllEndedWithinTheBoundReturnsAtOnce) {
  EXPECT_OWN_PROCESS([&] {
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(base::worker::spawn("quick", [](const std::stop_token& st) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock l(m);
        // The predicate stays false, so only the stop request ends this wait. The overload taking
        // a token exists on condition_variable_any, not on the plain condition_variable.
        cv.wait(l, st, [] { return false; });
      }));
    const auto began = std::chrono::steady_clock::now();
    const auto report = base::worker::stop_all(5s);
    // Far below the 5 s bound: stop_all must return when the last worker ends, not sleep the bound
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    EXPECT_EQ(report.stopped, 8u);
    EXPECT_TRUE(report.still_running.empty());
    EXPECT_EQ(base::worker::running(), 0u);
  });
}

TEST_F(Registry, AnEscapedExceptionEndsOnlyThatWorker) {
  // An exception leaving a plain std::thread's function would terminate the process, so the worker
  // has to catch it, and the registry must still count it as ended.
  ASSERT_TRUE(base::worker::spawn("throws", [] { throw std::runtime_error("boom"); }));
  EXPECT_TRUE(eventually([] { return base::worker::running() == 0; }));
  std::promise<int> p;
  ASSERT_TRUE(base::worker::spawn("after", [&p] { p.set_value(7); }));
  EXPECT_EQ(p.get_future().get(), 7);
}

TEST_F(Registry, OneThreadPoolRunsJobsInOrderOneAtATime) {
  base::worker::Pool pool("serial", 1);
  // The vector and the set need no lock: one thread runs the jobs, and they are read after
  // wait_idle.
  std::vector<int> seen;
  std::atomic<int> inside{0}, most{0};
  std::set<std::thread::id> threads;
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(pool.post([&, i] {
      // ++inside counts this job too, so two overlapping jobs would record 2.
      most = std::max(most.load(), ++inside);
      seen.push_back(i);
      threads.insert(std::this_thread::get_id());
      --inside;
    }));
  pool.wait_idle();
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(threads.size(), 1u);
}

TEST_F(Registry, StoppingAPoolDropsWaitingJobsAndLetsTheRunningOneFinish) {
  EXPECT_OWN_PROCESS([&] {
    std::promise<void> entered;
    std::promise<void> go;
    auto go_f = go.get_future().share();
    std::atomic<int> ran{0};
    // The five queued jobs each hold a copy, for a use count of 6 that falls to 1 when the queue
    // is cleared.
    auto dropped = std::make_shared<int>(0);
    {
      base::worker::Pool pool("stops", 1);
      ASSERT_TRUE(pool.post([&] {
        entered.set_value();
        go_f.wait();
        ++ran;
      }));
      for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.post([&ran, dropped] { ++ran; }));
      // The first job must be running, not waiting, when the stop arrives, or it would be dropped
      // with the others.
      entered.get_future().wait();
      // The registry's stop reaches the pool's threads as well.
      std::thread stopper([] { (void)base::worker::stop_all(3s); });
      // The first job is still blocked on `go` here, so the queue has to be emptied by the stop
      // itself and not after the running job ends. This is also why stop_all runs in another
      // thread: here it would hold up the set_value below.
      EXPECT_TRUE(eventually([&] { return dropped.use_count() == 1; })) << "queued jobs were kept";
      EXPECT_FALSE(pool.post([&ran] { ++ran; }));
      go.set_value();
      stopper.join();
    }  // destruction waits for the running job
    // Only the first job ran: neither the five dropped ones nor the refused one added to the
    // count.
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(base::worker::running(), 0u);
  });
}

TEST_F(Registry, WaitIdleHonoursItsDeadline) {
  // One of the two threads stays free and the queue is empty, yet the pool is not idle while a job
  // still runs.
  base::worker::Pool pool("busy", 2);
  std::promise<void> go;
  auto go_f = go.get_future().share();
  ASSERT_TRUE(pool.post([go_f] { go_f.wait(); }));
  EXPECT_FALSE(pool.wait_idle(std::chrono::steady_clock::now() + 50ms));
  // Must come before the pool is destroyed, since destruction waits for the running job.
  go.set_value();
  EXPECT_TRUE(pool.wait_idle(std::chrono::steady_clock::now() + 5s));
}
