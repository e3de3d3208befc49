// The services through which modules reach the world: time, child processes, HTTP, WebSocket
// connections and the keyring. Start-up builds the real ones once and puts the bundle in the
// command context; workers keep shared references to what they use, so a worker that outlives its
// command still has them. Tests give a fake clock and fakes instead of sleeping in real time. (An
// area's own outside system, the audio inputs or the windows, is its area state.)
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace app {

// ---- time ---------------------------------------------------------------------------------

class Clock {
 public:
  using Steady = std::chrono::steady_clock;
  using Wall = std::chrono::system_clock;

  virtual ~Clock() = default;

  // Wall-clock time (Unix epoch), for what is stored or compared across runs.
  virtual Wall::time_point now() const = 0;
  // Monotonic time, for intervals and time limits.
  virtual Steady::time_point steady() const = 0;
  // Blocks until steady() has reached `t`.
  virtual void sleep_until(Steady::time_point t) = 0;
  // With `lock` held on entry (and again on return), waits on `cv` until `ready()` holds or
  // steady() reaches `deadline`; answers ready(). A notify of `cv` wakes it as it would a plain
  // condition-variable wait.
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Steady::time_point deadline,
                          const std::function<bool()>& ready) = 0;

  void sleep_for(Steady::duration d) { sleep_until(steady() + d); }
  // Sleeps for `d`, ending early when `stop` is requested; false when it was.
  bool sleep_for(Steady::duration d, std::stop_token stop);
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Steady::duration d,
                const std::function<bool()>& ready) {
    return wait_until(lock, cv, steady() + d, ready);
  }
  // Seconds since the Unix epoch with sub-second precision (the live lookup's time).
  double unix_seconds() const { return std::chrono::duration<double>(now().time_since_epoch()).count(); }
};

// The system's clocks and real sleeps.
std::shared_ptr<Clock> system_clock();

// ---- child processes ------------------------------------------------------------------------

struct ExitStatus {
  bool exited = false;  // ended by exit(); otherwise by `signal`
  int code = 0;
  int signal = 0;
  bool success() const { return exited && code == 0; }
};

class Child {
 public:
  // A child still running when its handle goes is killed and reaped: none is left behind.
  virtual ~Child() = default;
  // Waits at most `limit` for the child to end; none when it is still running.
  virtual std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit) = 0;
  // Sends SIGKILL (nothing once it has been reaped): to the child's whole process group when it
  // was started with `own_group`. Call it from the thread that waits, so the id it signals is
  // still this child's (a reaped child's id may already belong to another process).
  virtual void kill() = 0;
  // With `pipe_output`: the read ends of the child's standard output and error (non-blocking,
  // owned by the handle; -1 once released or without pipes). Read both together (poll), or a
  // child that fills one pipe blocks while the reader waits on the other.
  virtual int stdout_fd() const { return -1; }
  virtual int stderr_fd() const { return -1; }
};

struct ProcessOptions {
  std::optional<std::filesystem::path> cwd;
  bool keep_output = false;  // false: standard input, output and error go to /dev/null
  // Standard output and error go to pipes the handle hands out (standard input: /dev/null).
  bool pipe_output = false;
  // The child leads a process group of its own, so kill() also ends what it started.
  bool own_group = false;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts argv[0] (looked up in PATH when it holds no "/") with the argument list as given;
  // never through a shell. The error is the system's text.
  virtual Result<std::unique_ptr<Child>> start(const std::vector<std::string>& argv,
                                               const ProcessOptions& options = {}) = 0;
};

// posix_spawn, with time-limited waits.
std::shared_ptr<Processes> system_processes();

// Starts `target` with the system opener (xdg-open) and returns at once; the opener is reaped by
// a worker of its own, so a slow opener never holds the caller.
Result<void> open_with_system(Processes& processes, const std::string& target);

// ---- HTTP -------------------------------------------------------------------------------------

struct HttpResponse;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds connect_timeout{10000};
  // The whole exchange, body included; zero: no overall limit (long downloads rely on the
  // low-speed limit instead, so a slow but steady transfer is not cut).
  std::chrono::milliseconds total_timeout{60000};
  // A transfer slower than `low_speed_bytes` per second for `low_speed_time` ends with an error
  // ("stalled"); zero bytes: no such limit.
  long low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{30};
  // A certificate file to trust instead of the system's (tests trust their own certificate).
  std::optional<std::filesystem::path> ca_file;
  // Redirects are followed by the client, hop by hop, at most this many; each new address must
  // pass `allow_redirect` (none: only http and https, never from https down to http). A refused
  // hop fails the request.
  int max_redirects = 0;
  std::function<bool(const std::string& url)> allow_redirect;
  // Called once the final response's status and headers are in, before any of its body; returning
  // false ends the transfer (the request then fails with "refused").
  std::function<bool(const HttpResponse& head)> on_headers;
  // When set, the body is handed over piece by piece as it arrives instead of being kept in the
  // response; returning false ends the transfer (the request then fails with "cancelled").
  std::function<bool(std::string_view piece)> on_body;
  // A stop request ends the transfer within about a tenth of a second ("cancelled").
  std::stop_token stop;
};

struct HttpResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
  std::string body;                                          // empty when on_body took it
  std::string url;                                           // the address that answered

  // The last value of header `name` (lower case), if any.
  std::optional<std::string> header(std::string_view name) const;
  // The announced Content-Length, when it is present and a plain number.
  std::optional<std::uint64_t> content_length() const;
};

class Http {
 public:
  virtual ~Http() = default;
  // The response whatever its status; an error only when no response came (the error's text).
  virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
};

// ---- the keyring ------------------------------------------------------------------------------

class Keyring {
 public:
  virtual ~Keyring() = default;
  // The secret stored for (service, account); none when there is none.
  virtual Result<std::optional<std::string>> get(const std::string& service, const std::string& account) = 0;
  virtual Result<void> set(const std::string& service, const std::string& account, const std::string& secret) = 0;
  // Removing a secret that is not there succeeds.
  virtual Result<void> remove(const std::string& service, const std::string& account) = 0;
};

// What this build answers for the features that need HTTP or the keyring before they have a
// client: every call fails with a clear text.
inline constexpr std::string_view kHttpUnavailable = "HTTP is not available in this build.";
inline constexpr std::string_view kKeyringUnavailable = "The keyring is not available in this build.";
std::shared_ptr<Http> unavailable_http();
std::shared_ptr<Keyring> unavailable_keyring();

// ---- WebSocket connections ----------------------------------------------------------------------

struct WsOptions {
  std::string host;  // a name or an address, with ":port" when not 443
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::filesystem::path> ca_file;  // trust this instead of the system's roots
  std::chrono::milliseconds timeout{10000};      // name lookup, connect and both handshakes
};

struct WsMessage {
  enum class Kind { Text, Binary, Timeout, Closed, Error } kind = Kind::Timeout;
  std::string data;  // the message, or the error's text
};

// Why a connection was not made.
struct WsRefused {
  std::string text;
  int http_status = 0;  // the handshake's answer when the server answered with plain HTTP
};

// One open connection; one thread uses it at a time. Closing it is dropping it.
class WsConnection {
 public:
  virtual ~WsConnection() = default;
  virtual Result<void> send_text(std::string_view text) = 0;
  virtual Result<void> send_binary(std::string_view bytes) = 0;
  // The next message, or Timeout when none came within `wait` (a read that timed out loses
  // nothing: the next one picks the message up). Ping and pong are answered and passed over.
  virtual WsMessage read(std::chrono::milliseconds wait) = 0;
};

class WebSockets {
 public:
  virtual ~WebSockets() = default;
  // Connects over TLS (the server's certificate and name verified); null with `why` set when no
  // connection was made.
  virtual std::unique_ptr<WsConnection> connect(const WsOptions& options, WsRefused& why) = 0;
};

inline constexpr std::string_view kWebSocketsUnavailable = "WebSocket connections are not available in this build.";
std::shared_ptr<WebSockets> unavailable_websockets();

// ---- the bundle -------------------------------------------------------------------------------

struct Services {
  std::shared_ptr<Clock> clock;
  std::shared_ptr<Processes> processes;
  std::shared_ptr<Http> http;
  std::shared_ptr<Keyring> keyring;
  std::shared_ptr<WebSockets> websockets;

  // The system clock and processes, HTTP, WebSockets and the keyring unavailable: what a
  // context gets unless start-up (or a test) puts something else in.
  static Services system();
};

}  // namespace app
