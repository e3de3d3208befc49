#include "test_app.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "orvane-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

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

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

std::uint32_t le_u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

Result<Json> call(Context& ctx, const commands::Table& table, std::string_view name, const Json& args) {
  const auto* c = table.find(name);
  if (!c) return err(commands::not_found_message(name));
  return commands::run_body(*c, ctx, args);
}

}  // namespace testing_support
