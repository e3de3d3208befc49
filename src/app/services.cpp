/*
 * Builds the clock and the child processes on the system's own calls, and gives HTTP, keyring and
 * WebSocket objects whose calls fail with a fixed text; Services::system() bundles the five. A
 * child passes from start(), which prepares its pipes, signals and process group, to a SystemChild
 * that owns its id and the pipes' read ends. Waiting, killing and destruction share that handle's
 * reaped_ flag without a lock, so they must not overlap.
 */
#include "app/services.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "base/fileio.hpp"
#include "base/worker.hpp"

namespace app {

namespace {

class SystemClock : public Clock {
 public:
  Wall::time_point now() const override { return Wall::now(); }
  Steady::time_point steady() const override { return Steady::now(); }
  void sleep_until(Steady::time_point t) override { std::this_thread::sleep_until(t); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Steady::time_point deadline,
                  const std::function<bool()>& ready) override {
    // The predicate form absorbs spurious wakeups and tests ready() once more at the deadline, so
    // a condition met just then still answers true.
    return cv.wait_until(lock, deadline, ready);
  }
};

class SystemChild : public Child {
 public:
  SystemChild(pid_t pid, bool group, int out, int err) : pid_(pid), group_(group), out_(out), err_(err) {
    // A descriptor for the child lets a wait have a time limit without polling; kernels without
    // pidfd_open fall back to short sleeps.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  }
  // SIGKILL goes first so that the blocking wait is short; a wait interrupted by a signal is
  // simply repeated.
  ~SystemChild() override {
    if (!reaped_) {
      kill();
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  int stdout_fd() const override { return out_; }
  int stderr_fd() const override { return err_; }

  // Checks the child before the clock, so a limit of zero still makes one non-blocking check. Once
  // the child is reaped, later calls return the stored status, since its id can be waited for only
  // once.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit) override {
    if (reaped_) return status_;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        // A child calling exit(3) gives exited true, code 3, signal 0; one ended by SIGKILL gives
        // exited false, code 0, signal 9.
        status_.exited = WIFEXITED(status);
        status_.code = status_.exited ? WEXITSTATUS(status) : 0;
        status_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return status_;
      }
      if (r < 0 && errno != EINTR) {  // not our child any more (reaped elsewhere)
        reaped_ = true;
        status_ = ExitStatus{};
        return status_;
      }
      const auto left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
      // The cast rounds down, so one is added: with 0.4 ms left the wait is 1 ms, where 0 would
      // make the loop spin until the deadline.
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
      if (pidfd_ >= 0) {
        // The descriptor becomes readable when the child ends. The poll's result can be ignored
        // because the next round's waitpid decides; the one-minute cap keeps the value within an
        // int, and longer limits just take more rounds.
        pollfd p{pidfd_, POLLIN, 0};
        (void)::poll(&p, 1, static_cast<int>(std::min<long long>(ms, 60000)));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(ms, 10)));
      }
    }
  }

  void kill() override {
    // A negative id addresses the whole group, whose id equals the child's because start() made it
    // the leader.
    if (!reaped_) ::kill(group_ ? -pid_ : pid_, SIGKILL);
  }

 private:
  pid_t pid_;
  bool group_;
  int out_, err_;
  int pidfd_ = -1;
  bool reaped_ = false;
  ExitStatus status_;
};

class SystemProcesses : public Processes {
 public:
  Result<std::unique_ptr<Child>> start(const std::vector<std::string>& argv, const ProcessOptions& options) override {
    if (argv.empty() || argv[0].empty()) return err("no program to start");
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers refer into argv's strings, which must stay unchanged until the spawn call has
    // returned; the cast only satisfies its C signature.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Pipes are made close-on-exec; the child gets its ends through dup2, which clears the flag.
    int out[2] = {-1, -1}, errp[2] = {-1, -1};
    // Entries still at -1 were never opened, so this also serves when only the first pipe was
    // made.
    auto close_all = [&] {
      for (int fd : {out[0], out[1], errp[0], errp[1]})
        if (fd >= 0) ::close(fd);
    };
    if (options.pipe_output && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(errp, O_CLOEXEC) != 0)) {
      // Saved before the clean-up, because close() may overwrite errno.
      const int e = errno;
      close_all();
      return err(base::fileio::os_error_text(e));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipe_output) {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
      posix_spawn_file_actions_adddup2(&actions, errp[1], 2);
    } else if (!options.keep_output) {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling whatever this process ignores or blocks.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.own_group) {
      // Group 0 means a new group numbered after the child's own id, which kill() relies on.
      posix_spawnattr_setpgroup(&attr, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
    pid_t pid = 0;
    // The error comes back as the return value, not through errno, so rc itself is turned into
    // text.
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      close_all();
      return err(base::fileio::os_error_text(rc));
    }
    // The parent must drop its copies of the write ends, or reading would never reach end of file
    // after the child exits.
    if (options.pipe_output) {
      ::close(out[1]);
      ::close(errp[1]);
      for (int fd : {out[0], errp[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    // Without pipes both descriptors are still -1, which the handle's destructor skips.
    return std::unique_ptr<Child>(std::make_unique<SystemChild>(pid, options.own_group, out[0], errp[0]));
  }
};

class UnavailableHttp : public Http {
 public:
  Result<HttpResponse> send(const HttpRequest&) override { return err(std::string(kHttpUnavailable)); }
};

class UnavailableKeyring : public Keyring {
 public:
  // An error, not an empty optional, so callers can tell a missing keyring from a secret that was
  // never stored.
  Result<std::optional<std::string>> get(const std::string&, const std::string&) override {
    return err(std::string(kKeyringUnavailable));
  }
  Result<void> set(const std::string&, const std::string&, const std::string&) override {
    return err(std::string(kKeyringUnavailable));
  }
  Result<void> remove(const std::string&, const std::string&) override { return err(std::string(kKeyringUnavailable)); }
};

}  // namespace

std::shared_ptr<Clock> system_clock() { return std::make_shared<SystemClock>(); }

std::shared_ptr<Processes> system_processes() { return std::make_shared<SystemProcesses>(); }

Result<void> open_with_system(Processes& processes, const std::string& target) {
  auto child = processes.start({"xdg-open", target});
  if (!child) return err(child.error());
  // The opener may stay until the program it hands over to has been found (or, without a desktop,
  // as long as that program runs); it is waited for in the background, never killed.
  std::shared_ptr<Child> opener = std::move(*child);
  // The lambda holds its own reference, so the handle outlives this function; an hour passing
  // without an exit just starts another wait.
  if (!base::worker::spawn("opener", [opener] {
        while (!opener->wait_for(std::chrono::hours(1))) {
        }
      }))
    (void)opener->wait_for(std::chrono::seconds(5));
  // Success means only that the opener was started; its exit status is not examined.
  return {};
}

bool Clock::sleep_for(Steady::duration d, std::stop_token stop) {
  std::mutex m;
  std::condition_variable cv;
  // Must be registered before m is locked below: if stop was already requested, the callback runs
  // right here on this thread and takes m itself. On return l is released first, so a callback
  // still waiting for m can finish before its destructor waits for it.
  std::stop_callback wake(stop, [&] {
    std::lock_guard l(m);
    cv.notify_all();
  });
  std::unique_lock l(m);
  (void)wait_for(l, cv, d, [&] { return stop.stop_requested(); });
  return !stop.stop_requested();
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  // Searched from the back so that a repeated header yields its last value. Names are compared
  // exactly, so the caller passes lower case.
  for (auto it = headers.rbegin(); it != headers.rend(); ++it)
    if (it->first == name) return it->second;
  return std::nullopt;
}

std::optional<std::uint64_t> HttpResponse::content_length() const {
  auto v = header("content-length");
  // Nineteen digits are at most 9999999999999999999, below the 64-bit maximum of
  // 18446744073709551615, so the sum below cannot overflow.
  if (!v || v->empty() || v->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *v) {
    // A sign, a space or a list such as "5, 5" makes the whole value count as absent.
    if (c < '0' || c > '9') return std::nullopt;
    // For "42", n goes from 0 to 4 and then to 4 * 10 + 2 = 42.
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

namespace {
class UnavailableWebSockets final : public WebSockets {
 public:
  // Leaves why.http_status untouched, since no server answered.
  std::unique_ptr<WsConnection> connect(const WsOptions&, WsRefused& why) override {
    why.text = std::string(kWebSocketsUnavailable);
    return nullptr;
  }
};
}  // namespace

std::shared_ptr<WebSockets> unavailable_websockets() { return std::make_shared<UnavailableWebSockets>(); }
std::shared_ptr<Http> unavailable_http() { return std::make_shared<UnavailableHttp>(); }
std::shared_ptr<Keyring> unavailable_keyring() { return std::make_shared<UnavailableKeyring>(); }

Services Services::system() {
  // The order must follow the members of Services, which are filled by position.
  return Services{system_clock(), system_processes(), unavailable_http(), unavailable_keyring(),
                  unavailable_websockets()};
}

}  // namespace app
