// A recording in a process of its own, for the test that kills it with SIGKILL: opens a
// recording in the given sessions folder and feeds it audio (a known ramp), transcript lines and
// slides at ten times real speed until it is killed. Prints the folder, then "fed" once more
// than six seconds have passed (so at least one header patch is on disk).
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "recording/session.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: record_helper SESSIONS NAME\n");
    return 2;
  }
  auto dir = recording::session::start(argv[1], argv[2], 0, std::nullopt);
  if (!dir) {
    std::fprintf(stderr, "%s\n", dir.error().c_str());
    return 1;
  }
  std::printf("%s\n", dir->c_str());
  std::fflush(stdout);
  const auto began = std::chrono::steady_clock::now();
  bool told = false;
  std::uint64_t clock = 0;
  std::vector<float> block(1600);
  for (std::uint64_t k = 0;; ++k) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>((clock + i) % 1000) / 1000.0f;
    recording::session::audio(block);
    clock += block.size();
    recording::session::transcript(clock, "line " + std::to_string(k));
    if (k % 5 == 0) recording::session::slide("text", "Slide " + std::to_string(k), "body", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!told && std::chrono::steady_clock::now() - began > std::chrono::milliseconds(6500)) {
      told = true;
      std::printf("fed\n");
      std::fflush(stdout);
    }
  }
}
