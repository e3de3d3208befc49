// base::Fd: the one owner of a raw file descriptor. It closes what it holds exactly once, when it
// is reset, destroyed or overwritten by a move; moving hands the descriptor on and leaves the
// source empty, and it cannot be copied (two copies would close one number twice, the second time
// perhaps someone else's file opened in between).
#pragma once

#include <utility>

#include "base/result.hpp"

namespace base {

class Fd {
 public:
  Fd() = default;
  // Takes `fd`; a negative number (a failed open) makes an empty owner.
  explicit Fd(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ~Fd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }

  // Gives the descriptor up without closing it; the owner is empty afterwards.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

  // Closes the held descriptor (if any), ignoring its error, and takes `fd`.
  void reset(int fd = -1) noexcept;

  // Closes now and answers the close's error: a write the disk refused late (NFS, quota) shows up
  // here and nowhere else. The owner is empty afterwards whatever the answer; an empty owner
  // answers success.
  Result<void> close();

 private:
  int fd_ = -1;
};

}  // namespace base
