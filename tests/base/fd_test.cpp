#include "base/fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

using base::Fd;

// A copy would close the same number twice.
static_assert(!std::is_copy_constructible_v<Fd> && !std::is_copy_assignable_v<Fd>);
static_assert(std::is_nothrow_move_constructible_v<Fd> && std::is_nothrow_move_assignable_v<Fd>);

namespace {

int open_null() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << errno;
  return fd;
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Open, or closed: fcntl fails with EBADF and nothing else.
bool is_closed(int fd) {
  errno = 0;
  return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

TEST(Fd, DestructionClosesAndEmptyOwnersHoldNothing) {
  const int n = open_null();
  {
    Fd f(n);
    EXPECT_TRUE(f && f.valid());
    EXPECT_EQ(f.get(), n);
  }
  EXPECT_TRUE(is_closed(n));

  // A failed open makes an empty owner, which closes nothing and closes "successfully".
  Fd failed(::open("/nonexistent/x", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.get(), -1);
  EXPECT_TRUE(failed.close());
  EXPECT_FALSE(Fd());
}

TEST(Fd, MovingHandsTheDescriptorOnAndTheSourceClosesNothing) {
  const int n = open_null();
  std::optional<Fd> to;
  {
    Fd from(n);
    to.emplace(std::move(from));
    EXPECT_FALSE(from);  // NOLINT(bugprone-use-after-move): what a move leaves behind is the point
    EXPECT_EQ(from.get(), -1);
  }
  EXPECT_TRUE(is_open(n)) << "the moved-from owner closed what it had handed on";
  EXPECT_EQ(to->get(), n);

  // Assigning over an owner closes what it held and takes the other's.
  const int m = open_null();
  {
    Fd other(m);
    *to = std::move(other);
    EXPECT_TRUE(is_closed(n));
  }
  EXPECT_TRUE(is_open(m));
  EXPECT_EQ(to->get(), m);

  // Onto itself: still held, still open.
  Fd& same = *to;
  *to = std::move(same);
  EXPECT_EQ(to->get(), m);
  EXPECT_TRUE(is_open(m));

  to.reset();
  EXPECT_TRUE(is_closed(m));
}

TEST(Fd, ResetClosesTheOldAndReleaseGivesItUp) {
  const int n = open_null(), m = open_null();
  Fd f(n);
  f.reset(m);
  EXPECT_TRUE(is_closed(n));
  EXPECT_EQ(f.get(), m);

  const int given = f.release();
  EXPECT_EQ(given, m);
  EXPECT_FALSE(f);
  f.reset();
  EXPECT_TRUE(is_open(m)) << "a released descriptor was closed";
  ::close(m);
}

// Each way an owner lets go early, after which its number is handed to another file (as any
// open in another thread could): the owner's destruction must leave that file alone.
TEST(Fd, ClosesExactlyOnce) {
  const std::pair<const char*, std::function<void(Fd&)>> ways[] = {
      {"close", [](Fd& f) { EXPECT_TRUE(f.close()); }},
      {"reset", [](Fd& f) { f.reset(); }},
      {"reset to another", [](Fd& f) { f.reset(open_null()); }},
      {"moved out", [](Fd& f) { Fd gone(std::move(f)); }},
  };
  for (const auto& [name, let_go] : ways) {
    SCOPED_TRACE(name);
    const int n = open_null();
    std::optional<Fd> f(std::in_place, n);
    let_go(*f);
    ASSERT_TRUE(is_closed(n));
    const int other = open_null();
    ASSERT_EQ(::dup2(other, n), n);  // the number now belongs to someone else
    f.reset();
    EXPECT_TRUE(is_open(n)) << "closed a number it no longer owned";
    ::close(n);
    ::close(other);
  }
}

// close() answers the error of the close itself, for writers that must know their data landed.
TEST(Fd, CloseReportsItsError) {
  const int n = open_null();
  ::close(n);  // behind the owner's back, so its close fails
  Fd f(n);
  const auto r = f.close();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Bad file descriptor (os error 9)");
  EXPECT_FALSE(f);
  EXPECT_TRUE(f.close()) << "a second close() must not reach the OS";
}

}  // namespace
