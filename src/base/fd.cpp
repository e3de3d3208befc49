#include "base/fd.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/fileio.hpp"

namespace base {

namespace {

// One close(2), never repeated. On Linux the descriptor is gone once close returns, whatever it
// answers, EINTR included: a second call could close a number another thread has just been given.
// EINTR says nothing about the data, so it is not reported as a failure.
int close_once(int fd) {
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

}  // namespace

void Fd::reset(int fd) noexcept {
  const int old = std::exchange(fd_, fd < 0 ? -1 : fd);
  if (old >= 0 && old != fd_) (void)close_once(old);
}

Result<void> Fd::close() {
  const int fd = release();
  if (fd < 0) return {};
  if (const int e = close_once(fd); e != 0) return err(fileio::os_error_text(e));
  return {};
}

}  // namespace base
