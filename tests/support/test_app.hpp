// Test doubles for the application handle: a temporary data folder that is removed afterwards,
// an event recorder and a recorder for what would have been opened.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/commands.hpp"
#include "app/context.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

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

// A FakeApp whose data_dir() holds every caller until release() (with first_only, the first
// caller alone): a command held inside it shows what else runs meanwhile.
struct GatedApp : FakeApp {
  Result<std::filesystem::path> data_dir() const override {
    std::unique_lock l(m);
    if (first_only && entered) return FakeApp::data_dir();
    entered = true;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
    return FakeApp::data_dir();
  }
  // Waits until a caller is held (or the timeout passes).
  bool wait_entered(std::chrono::seconds timeout) const {
    std::unique_lock l(m);
    return cv.wait_for(l, timeout, [&] { return entered; });
  }
  void release() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
  mutable std::mutex m;
  mutable std::condition_variable cv;
  mutable bool entered = false, open = false;
  bool first_only = false;
};

// A table of just the commands the given registration functions add (one area's commands).
template <class... Register>
app::commands::Table table_of(Register... add) {
  app::commands::Table t;
  (add(t), ...);
  return t;
}

// Runs a command through the table exactly as the dispatcher does (decoding included).
Result<Json> call(Context& ctx, const app::commands::Table& table, std::string_view name, const Json& args);

}  // namespace testing_support
