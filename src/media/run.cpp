/*
 * Runs a child process to its end while reading both of its output streams, and picks single lines
 * out of text. run_tool starts the child with pipes and hands it to drain, which polls the streams
 * until both have ended and then waits for the exit status. Time limits and stop requests are
 * looked at between polls, in both phases. Standard output goes either into the result or line by
 * line to on_line, not to both.
 */
#include "media/run.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace media {

namespace {

using namespace std::chrono_literals;

// How often the clock's limits are looked at while the child is quiet.
constexpr auto kTick = 100ms;
// After the child was stopped, how long output that something it started still writes is read.
constexpr auto kAfterKill = 2s;

}  // namespace

RunResult drain(app::Child& child, const app::Clock& clock, const RunLimits& limits,
                const std::function<void(std::string_view)>& on_line) {
  RunResult r;
  int fds[2] = {child.stdout_fd(), child.stderr_fd()};
  const auto start = clock.steady();
  auto last_output = start;
  bool killed = false;
  std::chrono::steady_clock::time_point kill_real{};
  std::string pending;  // a started line of standard output

  // Only the first reason is recorded, as later calls return at once. The time of the kill comes
  // from the real clock, so the grace period passes even when the given clock stands still.
  auto stop = [&](bool timeout) {
    if (killed) return;
    child.kill();
    killed = true;
    kill_real = std::chrono::steady_clock::now();
    (timeout ? r.timed_out : r.too_large) = true;
  };
  auto check_limits = [&] {
    const auto now = clock.steady();
    if (limits.total && now - start >= *limits.total) stop(true);
    if (limits.idle && now - last_output >= *limits.idle) stop(true);
    // A stop request is reported as timed_out, just like the two time limits.
    if (limits.stop.stop_requested()) stop(true);
  };
  auto take_stdout = [&](const char* data, std::size_t n) {
    if (!on_line) {
      r.out.append(data, n);
      if (r.out.size() > limits.max_output) stop(false);
      return;
    }
    // A read can end inside a line: "ab\ncd" passes on "ab" and keeps "cd" for the next read.
    pending.append(data, n);
    std::size_t from = 0;
    for (std::size_t nl; (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1) {
      std::string_view line(pending.data() + from, nl - from);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      on_line(line);
    }
    pending.erase(0, from);
    if (pending.size() > limits.max_output) pending.clear();  // a "line" without end: not a progress line
  };
  auto take_stderr = [&](const char* data, std::size_t n) {
    r.err.append(data, n);
    // Error output never stops the child; only its tail is kept. With a limit of 100, 130 bytes
    // lose their first 30.
    if (r.err.size() > limits.max_output) r.err.erase(0, r.err.size() - limits.max_output);
  };

  char buf[8192];
  while (fds[0] >= 0 || fds[1] >= 0) {
    // A process started by the child can hold the pipes open after the kill, so the end of the
    // streams cannot be waited for without a bound.
    if (killed && std::chrono::steady_clock::now() - kill_real > kAfterKill) break;
    pollfd p[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) {
        p[n] = {fds[i], POLLIN, 0};
        // Maps the poll slot back to its stream: once standard output has ended, slot 0 is
        // standard error.
        which[n++] = i;
      }
    const int ready = ::poll(p, n, static_cast<int>(kTick.count()));
    // An interrupted poll skips the reads but still reaches the limit check.
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t k = 0; ready > 0 && k < n; ++k) {
      if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int i = which[k];
      // Reads until nothing is left, so the handles must be non-blocking; a blocking one would
      // hold the loop here, away from the limits.
      for (;;) {
        const ssize_t got = ::read(fds[i], buf, sizeof buf);
        if (got > 0) {
          last_output = clock.steady();
          if (i == 0)
            take_stdout(buf, static_cast<std::size_t>(got));
          else
            take_stderr(buf, static_cast<std::size_t>(got));
          continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        fds[i] = -1;  // end of the stream (or a read error): the handle closes it
        break;
      }
    }
    check_limits();
  }
  if (on_line && !pending.empty()) {
    std::string_view line(pending);
    if (line.back() == '\r') line.remove_suffix(1);
    on_line(line);
  }
  // A child can close its output and keep running, so the limits go on being checked here.
  for (;;) {
    if (auto st = child.wait_for(killed ? std::chrono::milliseconds(5000) : kTick)) {
      r.status = *st;
      break;
    }
    if (killed) {
      // Only a child that ignores SIGKILL (a stuck kernel call) gets here; its handle reaps it.
      r.status = app::ExitStatus{false, 0, 9};
      break;
    }
    check_limits();
  }
  return r;
}

Result<RunResult> run_tool(app::Processes& processes, const app::Clock& clock, const std::vector<std::string>& argv,
                           const RunLimits& limits, const std::optional<std::filesystem::path>& cwd,
                           const std::function<void(std::string_view)>& on_line) {
  app::ProcessOptions options;
  options.cwd = cwd;
  options.pipe_output = true;
  options.own_group = true;
  auto child = processes.start(argv, options);
  if (!child) return err(child.error());
  return drain(**child, clock, limits, on_line);
}

// "a\r\nb\r\n" gives "b", while "a\n\n" gives an empty line.
std::string last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    // Only the one line end of the last line is removed; an empty last line after it counts.
    if (text.back() == '\n') {
      text.remove_suffix(1);
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      break;
    }
    text.remove_suffix(1);
  }
  const auto nl = text.rfind('\n');
  std::string_view line = nl == std::string_view::npos ? text : text.substr(nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

// Later matches replace earlier ones, so the whole text is scanned; a last line without a line end
// counts too.
std::optional<std::string> last_line_with(std::string_view text, std::string_view needle) {
  std::optional<std::string> found;
  std::size_t from = 0;
  while (from < text.size()) {
    auto nl = text.find('\n', from);
    std::string_view line = text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find(needle) != std::string_view::npos) found = std::string(line);
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  return found;
}

}  // namespace media
