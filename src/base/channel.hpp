// An unbounded channel from a sender to one receiving thread: sending never blocks (a sender on
// the audio or command thread is never held by a slow disk); the channel closes when the sender is
// dropped, and a receiver that has gone makes every later send fail instead of piling up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace base::channel {

template <class Msg>
struct State {
  std::mutex m;  // leaf lock: nothing is taken while it is held
  std::condition_variable cv;
  std::deque<Msg> queue;
  bool sender_closed = false;
  bool receiver_gone = false;  // set (under m) by the receiving side when it stops reading
};

template <class Msg>
class Sender {
 public:
  explicit Sender(std::shared_ptr<State<Msg>> ch) : ch_(std::move(ch)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) noexcept = default;
  ~Sender() {
    if (!ch_) return;
    {
      std::lock_guard l(ch_->m);
      ch_->sender_closed = true;
    }
    ch_->cv.notify_all();
  }
  // False when the receiver has gone (the message is dropped).
  bool send(Msg msg) {
    {
      std::lock_guard l(ch_->m);
      if (ch_->receiver_gone) return false;
      ch_->queue.push_back(std::move(msg));
    }
    ch_->cv.notify_one();
    return true;
  }

 private:
  std::shared_ptr<State<Msg>> ch_;
};

enum class Recv { Message, Timeout, Closed };

// The next message, waiting at most `wait` on `clock` (anything with the command context clock's
// wait_for(lock, cv, duration, ready), so tests drive it with a fake clock) and ending early when
// `stop` is requested. Messages still queued are handed out before Closed.
template <class Msg, class Clock>
Recv receive(State<Msg>& ch, Msg& out, Clock& clock, std::chrono::milliseconds wait, std::stop_token stop) {
  // Taken before the lock: a callback for a stop already asked for runs at once, here.
  std::stop_callback wake(stop, [&ch] {
    std::lock_guard g(ch.m);
    ch.cv.notify_all();
  });
  std::unique_lock l(ch.m);
  clock.wait_for(l, ch.cv, wait, [&] { return stop.stop_requested() || !ch.queue.empty() || ch.sender_closed; });
  if (!ch.queue.empty()) {
    out = std::move(ch.queue.front());
    ch.queue.pop_front();
    return Recv::Message;
  }
  return ch.sender_closed ? Recv::Closed : Recv::Timeout;
}

}  // namespace base::channel
