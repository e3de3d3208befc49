// The real services: child processes started from an argument list with time-limited waits and a
// kill, the system opener going through them, and the clear refusals of HTTP and the keyring in
// this build.
#include "app/services.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(SystemProcesses, StartWaitAndKill) {
  auto procs = app::system_processes();
  // Arguments reach the program as given, never through a shell's word splitting.
  auto literal = procs->start({"sh", "-c", R"(test "$1" = 'a b;$(c)' && exit 3)", "sh", "a b;$(c)"});
  ASSERT_TRUE(literal.ok()) << literal.error();
  auto st = (*literal)->wait_for(10s);
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->exited);
  EXPECT_EQ(st->code, 3);
  EXPECT_FALSE(st->success());

  // A wait that runs out answers none; the kill ends the child, and waiting again answers it.
  auto sleeper = procs->start({"sleep", "30"});
  ASSERT_TRUE(sleeper.ok());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE((*sleeper)->wait_for(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 50ms);
  (*sleeper)->kill();
  auto killed = (*sleeper)->wait_for(10s);
  ASSERT_TRUE(killed);
  EXPECT_FALSE(killed->exited);
  EXPECT_EQ(killed->signal, 9);
  (*sleeper)->kill();  // after reaping: nothing happens

  auto quick = procs->start({"true"});
  ASSERT_TRUE(quick.ok());
  auto ok = (*quick)->wait_for(10s);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->success());

  auto missing = procs->start({"/nonexistent/program"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(procs->start({}).ok());
}

TEST(SystemProcesses, PipedOutputAndAGroupKill) {
  auto procs = app::system_processes();
  app::ProcessOptions piped;
  piped.pipe_output = true;
  auto child = procs->start({"sh", "-c", "echo out; echo err >&2"}, piped);
  ASSERT_TRUE(child.ok()) << child.error();
  ASSERT_TRUE((*child)->wait_for(10s));
  char buf[16] = {};
  ASSERT_EQ(::read((*child)->stdout_fd(), buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "out\n");
  ASSERT_EQ(::read((*child)->stderr_fd(), buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "err\n");
  EXPECT_EQ(::read((*child)->stdout_fd(), buf, sizeof buf), 0) << "the writing ends are the child's alone";

  // A child that started a child of its own: the group kill ends both, so the pipe closes.
  piped.own_group = true;
  auto parent = procs->start({"sh", "-c", "sleep 30 & wait"}, piped);
  ASSERT_TRUE(parent.ok());
  (*parent)->kill();
  ASSERT_TRUE((*parent)->wait_for(10s));
  pollfd p{(*parent)->stdout_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  EXPECT_EQ(::read((*parent)->stdout_fd(), buf, sizeof buf), 0);
}

TEST(SystemProcesses, TheOpenerIsStartedWithItsTargetAsOneArgument) {
  struct Recorder : app::Processes {
    std::vector<std::vector<std::string>> started;
    Result<std::unique_ptr<app::Child>> start(const std::vector<std::string>& argv,
                                              const app::ProcessOptions&) override {
      started.push_back(argv);
      return err("not here");
    }
  } rec;
  auto r = app::open_with_system(rec, "/data/logs dir/x; rm -rf ~");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "not here");
  ASSERT_EQ(rec.started.size(), 1u);
  EXPECT_EQ(rec.started[0], (std::vector<std::string>{"xdg-open", "/data/logs dir/x; rm -rf ~"}));
}

TEST(UnavailableServices, AnswerAClearText) {
  auto http = app::unavailable_http();
  app::HttpRequest req;
  req.url = "https://127.0.0.1/";
  auto r = http->send(req);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "HTTP is not available in this build.");

  auto keys = app::unavailable_keyring();
  for (const auto& e : {keys->get("svc", "acct").error(), keys->set("svc", "acct", "secret").error(),
                        keys->remove("svc", "acct").error()})
    EXPECT_EQ(e, "The keyring is not available in this build.");
}

TEST(SystemClock, AWaitEndsOnItsConditionOrItsDeadline) {
  auto clock = app::system_clock();
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  std::unique_lock l(m);
  const auto t0 = clock->steady();
  EXPECT_FALSE(clock->wait_for(l, cv, 20ms, [&] { return ready; }));
  EXPECT_GE(clock->steady() - t0, 20ms);
  std::thread t([&] {
    std::lock_guard g(m);
    ready = true;
    cv.notify_all();
  });
  EXPECT_TRUE(clock->wait_for(l, cv, 10s, [&] { return ready; }));
  l.unlock();
  t.join();
  const double unix_now = clock->unix_seconds();
  EXPECT_GT(unix_now, 1.7e9);
}

}  // namespace
