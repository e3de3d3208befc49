// The throwaway folder a fuzz target works in: memory-backed when the system has it (the code
// under test syncs what it renames, which on a disk would make each input cost a journal commit),
// named by the process, removed at exit and, when a crash left one behind, by the next run.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzscratch {

inline std::filesystem::path& root() {
  static std::filesystem::path r;
  return r;
}

inline void remove_root() {
  std::error_code ec;
  if (!root().empty()) std::filesystem::remove_all(root(), ec);
}

// A broken invariant: the folder goes (the reproducer is libFuzzer's artifact), then the abort.
[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
  remove_root();
  std::abort();
}

// "<base>/orvane-fuzz-<tag>-<pid>-XXXXXX", after removing those of processes that are gone.
inline std::filesystem::path make(const std::string& tag) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path base = "/dev/shm";
  if (!fs::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0) base = fs::temp_directory_path();
  const std::string prefix = "orvane-fuzz-" + tag + "-";
  for (auto it = fs::directory_iterator(base, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code rec;
      fs::remove_all(it->path(), rec);
    }
  }
  std::string dir = (base / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!::mkdtemp(dir.data())) {
    std::fprintf(stderr, "no temporary folder in %s\n", base.c_str());
    std::abort();
  }
  root() = dir;
  std::atexit(remove_root);
  return root();
}

}  // namespace fuzzscratch
