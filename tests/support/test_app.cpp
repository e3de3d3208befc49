/*
 * Records what commands emit and open, under one mutex, and runs commands from a table against a
 * context. Queries return copies, so a test can inspect them while other threads go on emitting.
 */
#include "support/test_app.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

// The path is only named here, inside the temporary folder, and is not created.
FakeApp::FakeApp() : data(tmp_.path() / "data") {}

Result<fs::path> FakeApp::data_dir() const {
  if (no_data_dir) return err("unknown path");
  return data;
}

void FakeApp::emit(std::string_view event, const Json& payload) {
  {
    std::lock_guard l(m_);
    events_.push_back({std::string(event), payload});
  }
  cv_.notify_all();
}

Result<void> FakeApp::open(const std::string& target) {
  std::lock_guard l(m_);
  opened_.push_back(target);
  return {};
}

std::vector<Event> FakeApp::events() const {
  std::lock_guard l(m_);
  return events_;
}

std::vector<Event> FakeApp::events_named(std::string_view name) const {
  std::lock_guard l(m_);
  std::vector<Event> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

bool FakeApp::wait_for(std::string_view name, int timeout_ms) const {
  std::unique_lock l(m_);
  // Searches everything recorded so far, so an event emitted before the call satisfies the wait at
  // once.
  return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] {
    for (const auto& e : events_)
      if (e.name == name) return true;
    return false;
  });
}

std::vector<std::string> FakeApp::opened() const {
  std::lock_guard l(m_);
  return opened_;
}

Result<Json> call(Context& ctx, const app::commands::Table& table, std::string_view name, const Json& args) {
  const auto* c = table.find(name);
  // An unknown name becomes an error result, and no command body runs.
  if (!c) return err(app::commands::not_found_message(name));
  return app::commands::run_body(*c, ctx, args);
}

}  // namespace testing_support
