// The part of a test that changes what is process-wide on purpose (the end of the program, after
// which no worker starts; the scripture engine, built once) runs in a process of its own, so the
// tests after it in the same process find the process as it was:
//   EXPECT_OWN_PROCESS([&] { ...expectations... });
// The body runs in a fresh run of the test binary (GoogleTest's "threadsafe" death-test style,
// which starts the test again from its beginning); its failed expectations are printed here.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace testing_support {

// Runs `body`, then ends the process: status 0 when no expectation failed, else 1 with each
// failure's message on stderr.
template <class Body>
[[noreturn]] void run_and_exit(const Body& body) {
  ::testing::TestPartResultArray failures;
  {
    const ::testing::ScopedFakeTestPartResultReporter catcher(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
    body();
  }
  for (int i = 0; i < failures.size(); ++i) {
    const auto& f = failures.GetTestPartResult(i);
    std::fprintf(stderr, "%s:%d: %s\n", f.file_name() ? f.file_name() : "?", f.line_number(), f.message());
  }
  std::fflush(stderr);
  std::_Exit(failures.size() == 0 ? 0 : 1);
}

}  // namespace testing_support

#define EXPECT_OWN_PROCESS(...)                                                                  \
  do {                                                                                           \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                              \
    EXPECT_EXIT(::testing_support::run_and_exit(__VA_ARGS__), ::testing::ExitedWithCode(0), ""); \
  } while (false)
