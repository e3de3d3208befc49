// A recording in a process of its own, for the test that kills it with SIGKILL: opens a
// recording in the given sessions folder and feeds it audio (a known ramp), transcript lines and
// slides in step with its clock until it is killed. The clock runs ten times faster than real
// time, so the writer's header patches (every 5 s of its clock) come ten times as often. Prints
// the folder, then "fed" once more than six seconds of its clock have passed, seven seconds of
// audio have been fed, and the file itself shows a header patch and more than five seconds of
// samples (a busy machine can hold the writer thread back well past its clock).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/services.hpp"
#include "recording/session.hpp"

namespace {

class FastClock : public app::Clock {
 public:
  static constexpr int kSpeed = 10;
  Wall::time_point now() const override { return Wall::now(); }
  Steady::time_point steady() const override { return base_ + (Steady::now() - base_) * kSpeed; }
  void sleep_until(Steady::time_point t) override { std::this_thread::sleep_until(real(t)); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Steady::time_point deadline,
                  const std::function<bool()>& ready) override {
    return cv.wait_until(lock, real(deadline), ready);
  }

 private:
  Steady::time_point real(Steady::time_point t) const { return base_ + (t - base_) / kSpeed; }
  const Steady::time_point base_ = Steady::now();
};

// What the writer has put on disk: the samples the header claims and the samples behind it.
bool patched_on_disk(const std::filesystem::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  unsigned char header[44] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  const std::uint32_t claimed = header[40] | header[41] << 8 | header[42] << 16 | std::uint32_t{header[43]} << 24;
  std::error_code ec;
  const auto size = std::filesystem::file_size(wav, ec);
  return !ec && claimed > 0 && size > 44 + 2 * 16000 * 5;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: record_helper SESSIONS NAME\n");
    return 2;
  }
  auto clock = std::make_shared<FastClock>();
  auto dir = recording::session::start(argv[1], argv[2], 0, std::nullopt, {}, clock);
  if (!dir) {
    std::fprintf(stderr, "%s\n", dir.error().c_str());
    return 1;
  }
  std::printf("%s\n", dir->c_str());
  std::fflush(stdout);
  const auto began = clock->steady();
  bool told = false;
  std::uint64_t position = 0;
  std::vector<float> block(1600);
  for (std::uint64_t k = 0;; ++k) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>((position + i) % 1000) / 1000.0f;
    recording::session::audio(block);
    position += block.size();
    recording::session::transcript(position, "line " + std::to_string(k));
    if (k % 5 == 0) recording::session::slide("text", "Slide " + std::to_string(k), "body", "");
    clock->sleep_for(std::chrono::milliseconds(100));
    // Both conditions: a busy machine may feed fewer blocks than its clock allows.
    if (!told && clock->steady() - began > std::chrono::milliseconds(6500) && k >= 70 &&
        patched_on_disk(*dir / "audio.wav")) {
      told = true;
      std::printf("fed\n");
      std::fflush(stdout);
    }
  }
}
