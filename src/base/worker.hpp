// Worker threads and the registry of those running. Every worker is started here and known until
// it ends: at shutdown each is asked to stop through its stop token and waited for up to a bound,
// so no worker is left touching objects that the end of the program takes away. Workers that take
// no token end on their own flags (running flag, generation, end of the job) and are waited for
// the same way. An exception that escapes a worker is written to the log as a PANIC and the
// process goes on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace base::worker {

// Starts `fn` on a new thread named `name` (at most 15 characters are kept). The token is asked to
// stop by stop_all(). Returns false when the thread could not be started.
bool spawn(std::string name, std::function<void(std::stop_token)> fn);
// The same for a job that ends on its own flags.
bool spawn(std::string name, std::function<void()> fn);

struct StopReport {
  std::size_t stopped = 0;                 // workers that ended within the bound
  std::vector<std::string> still_running;  // names of those that did not
};

// Asks every running worker to stop and waits until all have ended or `bound` has passed. Workers
// started afterwards are refused (spawn returns false), so nothing new starts while the program
// ends.
StopReport stop_all(std::chrono::milliseconds bound);

// Workers running now (tests).
std::size_t running();

// A queue of jobs run by `threads` workers; with one thread the jobs run one at a time in the
// order posted. Stopping (stop(), stop_all() or destruction) drops the jobs not yet started and
// lets the running ones finish; destruction waits for them.
class Pool {
 public:
  Pool(const std::string& name, unsigned threads);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // False once the pool has stopped (the job is dropped).
  bool post(std::function<void()> job);
  void stop();
  // Waits until every job posted so far has run or been dropped, or the deadline passes.
  bool wait_idle(std::chrono::steady_clock::time_point deadline);
  void wait_idle();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace base::worker
