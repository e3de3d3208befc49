// A fixture whose log is in a fresh temporary data folder, forgotten again after the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "base/log.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

struct LogFixture : ::testing::Test {
  TempDir tmp;
  void SetUp() override { base::logging::init_at(tmp.path()); }
  void TearDown() override { base::logging::reset(); }
  std::filesystem::path file() const { return tmp.path() / "logs" / "orvane.log"; }
};

}  // namespace testing_support
