// Quick stops and starts of the streaming engine for ThreadSanitizer: runs of several generations
// share one recognizer while a capture thread appends to the buffer on the real clock, and the
// recognizer's streams check that no two of them are ever stepped at once. Label tsan.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "listening/engines/nemotron.hpp"
#include "support/test_app.hpp"

using namespace listening::engines::nemotron;

namespace {

struct Shared {
  // Counts decodes in progress across the streams of one recognizer, not per stream, so an old
  // run's stream overlapping a new run's stream is seen too.
  std::atomic<int> stepping{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> decodes{0};
};

class CheckedStream : public Stream {
 public:
  explicit CheckedStream(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  void accept(const std::vector<float>& samples) override { fed_ += samples.size(); }
  bool ready() override { return fed_ > done_; }
  void decode() override {
    // The increment returns this call's own place: a lone decode gets 1, a second one entering
    // before the first leaves gets 2 and sets the flag, which stays set to the end.
    if (++s_->stepping > 1) s_->overlapped = true;
    // Holds the count up for a while, so that a second thread has time to run into it.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ++s_->decodes;
    // Makes ready() false until more samples are accepted.
    done_ = fed_;
    --s_->stepping;
  }
  std::optional<std::string> result_json() override {
    return std::string(R"({"tokens":["\u2581word"],"timestamps":[0.0]})");
  }

 private:
  std::shared_ptr<Shared> s_;
  // Plain integers: two threads using one stream without synchronization would be a data race
  // ThreadSanitizer can report.
  std::size_t fed_ = 0, done_ = 0;
};

class CheckedRecognizer : public Recognizer {
 public:
  explicit CheckedRecognizer(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  std::unique_ptr<Stream> new_stream() override { return std::make_unique<CheckedStream>(s_); }

 private:
  std::shared_ptr<Shared> s_;
};

}  // namespace

TEST(StreamingStress, QuickRestartsNeverStepOneRecognizerTwice) {
  testing_support::FakeApp app;
  auto state = listening::ListenState::create();
  auto shared = std::make_shared<Shared>();
  auto recognizer = std::make_shared<CheckedRecognizer>(shared);
  auto clock = app::system_clock();
  std::atomic<bool> done{false};
  std::thread capture([&] {
    while (!done) {
      {
        std::lock_guard l(state.samples->m);
        auto& buf = state.samples->value;
        // 160 samples every 10 ms is 16 kHz; the clock moves under the same lock, so a reader
        // holding it finds buffer and clock in agreement.
        buf.insert(buf.end(), 160, 0.01f);
        while (buf.size() > listening::kMaxSamples) buf.pop_front();
        state.sample_clock->fetch_add(160);
      }
      {
        std::lock_guard l(state.level->m);
        state.level->value = 0.01f;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  state.running->store(true);
  for (int run = 0; run < 12; ++run) {
    // fetch_add returns the old value, so g is the generation just stored; `running` stays true
    // throughout, and only this number tells the runs apart.
    const std::uint64_t g = state.generation->fetch_add(1) + 1;
    ASSERT_TRUE(spawn(app, clock, state, g, recognizer));
    std::this_thread::sleep_for(std::chrono::milliseconds(run % 3 == 0 ? 250 : 60));
  }
  state.running->store(false);
  state.generation->fetch_add(1);
  // Waits at most 100 × 20 ms, two seconds, with capture still appending while the last threads
  // end.
  for (int i = 0; i < 100 && streaming_threads() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  done = true;
  capture.join();
  EXPECT_EQ(streaming_threads(), 0);
  EXPECT_FALSE(shared->overlapped.load());
  // Without a single decode the overlap check above would pass having tested nothing.
  EXPECT_GT(shared->decodes.load(), 0);
}
