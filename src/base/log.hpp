// The application log: one plain-text file, "orvane.log" in the data folder's "logs" folder,
// opened for every entry so that it holds everything written before a crash. Written by every
// thread; never read by the program. (The namespace is not `log`, which <cmath> takes.)
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace base::logging {

inline constexpr std::uintmax_t kRotateAbove = 2 * 1024 * 1024;

// Starts the log in the data folder (nullopt: no log for this run): creates "logs", sets the
// path, installs the panic report and writes the first line.
void init_at(const std::optional<std::filesystem::path>& data_dir);
// Forgets the path (tests).
void reset();
std::optional<std::filesystem::path> path();

// Appends one entry; never fails, does nothing before init.
void write(std::string_view level, std::string_view message);

// A worker or command that died of an exception: a PANIC entry, then the report on stderr.
void panic(std::string_view place, std::string_view message);

// The body of the `log_event` command: "warn"/"error" map to WARN/ERROR, anything else to INFO;
// the message is cut to 4000 characters and prefixed "[ui] ".
void log_event(std::string_view level, std::string_view message);

// One entry as written, for a time in seconds since 1970 (earlier times read as 1970-01-01).
std::string format_entry(std::string_view level, std::string_view message, std::int64_t unix_seconds);

// The first line's message, naming the running system.
std::string start_message();

}  // namespace base::logging
