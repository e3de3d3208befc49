// Runs one of the small model generators of data/ with Debian's python3 (which carries onnx and
// numpy): the tiny models prove loading, feeding and result parsing against the real library.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace engines_test {

inline void run_generator(const std::filesystem::path& script, const std::filesystem::path& dir,
                          std::vector<std::string> flags = {}) {
  std::vector<std::string> args = {"/usr/bin/python3", script.string(), dir.string()};
  args.insert(args.end(), flags.begin(), flags.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "model generator failed";
}

// A quiet sine, the samples a model is fed where what it hears does not matter.
inline std::vector<float> tone(std::size_t n, float amp = 0.1f) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = amp * std::sin(static_cast<float>(i) * 0.2f);
  return s;
}

}  // namespace engines_test
