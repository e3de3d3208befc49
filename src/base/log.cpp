/*
 * Appends time-stamped entries to one log file, opening and closing it for each entry. init_at
 * sets the path and hooks std::terminate, so that an uncaught exception leaves an entry before the
 * process aborts. Entries from panic, log_event and the terminate handler all pass through write,
 * which rotates, formats and appends under one mutex. That mutex also guards the path; while no
 * path is set, entries are dropped.
 */
#include "base/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>

#include "base/fileio.hpp"
#include "base/text.hpp"
#include "base/version.hpp"

namespace fs = std::filesystem;

namespace base::logging {
namespace {

// Serialises every write, rotation included. Entries are therefore never interleaved.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): process-wide: the log's path lock
std::mutex g_mutex;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): process-wide: the log file, under its path lock
std::optional<fs::path> g_path;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): set_terminate's handler is one a process
std::terminate_handler g_previous_terminate = nullptr;

struct Civil {
  std::int64_t y;
  unsigned m, d;
};

// Days since 1970-01-01 to the proleptic Gregorian date (H. Hinnant's days_to_civil).
Civil civil_from_days(std::int64_t z) {
  // Moves day 0 to 0000-03-01, so that a leap day falls at the end of a counted year. For
  // 1970-01-01, z becomes 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which gives day
  // 1, month 1.
  z += 719468;
  // Division truncates toward zero; the shift makes it round down for negative days.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // Counted years start in March, so January and February belong to the next calendar year: 1969
  // becomes 1970 in the example above.
  return {y + (m <= 2), m, d};
}

std::int64_t now_seconds() {
  auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : s;
}

void on_terminate() {
  std::string what = "terminate called";
  // Null when terminate was called without an exception in flight; the default text then stands.
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = ex.what();
    } catch (...) {
      what = "unknown exception";
    }
  }
  write("PANIC", "main thread panicked: " + what);
  if (g_previous_terminate) g_previous_terminate();
  // Reached if there is no earlier handler or it returns; a terminate handler must not return.
  std::abort();
}

std::string lower(std::string s) {
  // tolower is undefined for negative char values, hence the cast.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Times are UTC. 90061 seconds is day 1 plus 3661 seconds, so "INFO" and "ready" give "1970-01-02
// 01:01:01 INFO  ready". Levels are padded to five characters, not cut.
std::string format_entry(std::string_view level, std::string_view message, std::int64_t unix_seconds) {
  if (unix_seconds < 0) unix_seconds = 0;
  const std::int64_t days = unix_seconds / 86400;
  const std::int64_t sod = unix_seconds % 86400;
  const Civil c = civil_from_days(days);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04lld-%02u-%02u %02d:%02d:%02d", static_cast<long long>(c.y), c.m, c.d,
                static_cast<int>(sod / 3600), static_cast<int>(sod % 3600 / 60), static_cast<int>(sod % 60));
  std::string out = stamp;
  out += ' ';
  out += level;
  for (std::size_t i = level.size(); i < 5; ++i) out += ' ';
  out += ' ';
  for (char ch : message) {
    out += ch;
    // Indents continuation lines, so that they cannot pass for the start of an entry.
    if (ch == '\n') out += "    ";
  }
  out += '\n';
  return out;
}

std::string start_message() {
  std::string os = "linux", cpu = "unknown";
  struct utsname u {};
  if (uname(&u) == 0) {
    os = lower(u.sysname);
    cpu = u.machine;
  }
  return "Orvane " + std::string(base::kVersion) + " started on " + os + " " + cpu + " (Nemotron included)";
}

void init_at(const std::optional<fs::path>& data_dir) {
  if (!data_dir) return;
  const fs::path logs = *data_dir / "logs";
  std::error_code ec;
  fs::create_directories(logs, ec);
  {
    // The lock must end with this block: write, called below, takes the same non-recursive mutex.
    std::lock_guard lock(g_mutex);
    g_path = logs / "orvane.log";
  }
  // Hooked once: a second set_terminate would return on_terminate itself, which would then call
  // itself without end.
  if (!g_previous_terminate) g_previous_terminate = std::set_terminate(on_terminate);
  write("INFO", start_message());
}

void reset() {
  std::lock_guard lock(g_mutex);
  g_path.reset();
}

std::optional<fs::path> path() {
  std::lock_guard lock(g_mutex);
  return g_path;
}

void write(std::string_view level, std::string_view message) {
  // Nothing called under this lock may log, or it would deadlock. fileio::write_all does not;
  // fileio::remove_unfinished does.
  std::lock_guard lock(g_mutex);
  if (!g_path) return;
  std::error_code ec;
  const auto size = fs::file_size(*g_path, ec);
  // The size is checked before the append, so the file can pass 2097152 bytes by one entry. A
  // missing file sets ec and skips the rotation.
  if (!ec && size > kRotateAbove) {
    // Replaces the previous old log. If the rename fails, entries go on into the current file.
    fs::rename(*g_path, g_path->parent_path() / "orvane.old.log", ec);
  }
  const int fd = ::open(g_path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const std::string entry = format_entry(level, message, now_seconds());
  (void)base::fileio::write_all(fd, entry.data(), entry.size());
  ::close(fd);
}

void panic(std::string_view place, std::string_view message) {
  std::string report = "thread '" + std::string(place) + "' panicked:\n" + std::string(message);
  write("PANIC", report);
  std::cerr << report << std::endl;
}

void log_event(std::string_view level, std::string_view message) {
  std::string_view lv = level == "warn" ? "WARN" : level == "error" ? "ERROR" : "INFO";
  write(lv, "[ui] " + std::string(base::text::take_chars(message, 4000)));
}

}  // namespace base::logging
