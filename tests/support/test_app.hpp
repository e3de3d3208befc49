// Test doubles for the application handle: a temporary data folder that is removed afterwards,
// an event recorder and a recorder for what would have been opened.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app_handle.hpp"
#include "commands.hpp"
#include "context.hpp"

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Event {
  std::string name;
  Json payload;
};

class FakeApp : public app::Handle {
 public:
  FakeApp();  // data folder: a fresh temporary folder (not created until a command needs it)
  Result<std::filesystem::path> data_dir() const override;
  void emit(std::string_view event, const Json& payload) override;
  Result<void> open(const std::string& target) override;

  std::vector<Event> events() const;
  std::vector<Event> events_named(std::string_view name) const;
  // Waits until an event of that name has arrived (or the timeout passes).
  bool wait_for(std::string_view name, int timeout_ms = 5000) const;
  std::vector<std::string> opened() const;

  bool no_data_dir = false;  // simulates a data folder that cannot be resolved

 private:
  TempDir tmp_;

 public:
  std::filesystem::path data;

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<Event> events_;
  std::vector<std::string> opened_;
};

// The whole content of a file ("" when it cannot be read).
std::string slurp(const std::filesystem::path& p);

// The little-endian 32-bit number at byte `at` of `s` (WAV headers).
std::uint32_t le_u32(const std::string& s, std::size_t at);

// Runs a command through the table exactly as the dispatcher does (decoding included).
Result<Json> call(Context& ctx, const commands::Table& table, std::string_view name, const Json& args);

}  // namespace testing_support
