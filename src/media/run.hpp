// Running the outside tools: a child started with an argument list and piped output, its
// standard output and error drained together (poll), so a flood on one never stalls the other,
// and a time limit measured on the services' clock. The limit is enforced by the thread that also
// waits for the child, through the child's own handle: it never signals a process id that may
// already belong to someone else.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.hpp"
#include "base/result.hpp"

namespace media {

struct RunLimits {
  // The whole run; none: no overall limit.
  std::optional<std::chrono::milliseconds> total;
  // No output on either stream for this long; none: no such limit.
  std::optional<std::chrono::milliseconds> idle;
  // Output kept in memory per stream; beyond it the oldest bytes of standard error are dropped
  // (its last lines are what is reported) and standard output counts as too large.
  std::size_t max_output = 64u << 20;
  // A stop request (the program is ending) stops the child too.
  std::stop_token stop;
};

struct RunResult {
  app::ExitStatus status;
  bool timed_out = false;  // a limit ran out and the child was stopped
  bool too_large = false;  // standard output passed max_output (the child was stopped)
  std::string out;         // standard output whole (empty when on_line took it)
  std::string err;         // standard error, at most its last max_output bytes
};

// Starts `argv` and collects its output until it ends. With `on_line`, standard output is handed
// over line by line as it arrives ("\n" or "\r\n" removed) instead of being kept. Fails with the
// system's text when the child cannot be started.
Result<RunResult> run_tool(app::Processes& processes, const app::Clock& clock, const std::vector<std::string>& argv,
                           const RunLimits& limits, const std::optional<std::filesystem::path>& cwd = std::nullopt,
                           const std::function<void(std::string_view line)>& on_line = {});

// Drains a started child (with piped output) as run_tool does.
RunResult drain(app::Child& child, const app::Clock& clock, const RunLimits& limits,
                const std::function<void(std::string_view line)>& on_line = {});

// The last line of a text, its line end removed ("" when empty).
std::string last_line(std::string_view text);
// The last line that contains `needle`, if any.
std::optional<std::string> last_line_with(std::string_view text, std::string_view needle);

}  // namespace media
