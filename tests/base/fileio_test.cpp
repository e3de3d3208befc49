#include "base/fileio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using testing_support::slurp;
using testing_support::TempDir;

namespace {

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Every module's OS errors read the same way, whether they come as errno or as an error_code.
TEST(FileIo, OsErrorText) {
  EXPECT_EQ(base::fileio::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(base::fileio::error_text(std::make_error_code(std::errc::no_space_on_device)),
            "No space left on device (os error 28)");
  EXPECT_EQ(base::fileio::error_text(std::error_code(EACCES, std::system_category())),
            "Permission denied (os error 13)");
}

TEST(FileIo, ReplaceFileGoesThroughASiblingAndLeavesOnlyTheTarget) {
  TempDir tmp;
  const fs::path target = tmp.path() / "session.json";
  ASSERT_TRUE(base::fileio::replace_file(target, "first").ok());
  ASSERT_TRUE(base::fileio::replace_file(target, "second").ok());
  EXPECT_EQ(slurp(target), "second");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"session.json"});

  // A sibling of the caller's choosing, and a backup of what was there.
  const fs::path lib = tmp.path() / "library.json";
  ASSERT_TRUE(base::fileio::replace_file(lib, tmp.path() / "library.tmp", "[1]", tmp.path() / "library.bak.json").ok());
  EXPECT_FALSE(fs::exists(tmp.path() / "library.bak.json"));  // nothing to back up the first time
  ASSERT_TRUE(base::fileio::replace_file(lib, tmp.path() / "library.tmp", "[2]", tmp.path() / "library.bak.json").ok());
  EXPECT_EQ(slurp(lib), "[2]");
  EXPECT_EQ(slurp(tmp.path() / "library.bak.json"), "[1]");
  EXPECT_FALSE(fs::exists(tmp.path() / "library.tmp"));
}

TEST(FileIo, AFailedReplaceKeepsTheOldFile) {
  TempDir tmp;
  const fs::path target = tmp.path() / "x.json";
  ASSERT_TRUE(base::fileio::replace_file(target, "kept").ok());
  // The sibling cannot be created: a folder stands in its place.
  fs::create_directories(base::fileio::part_sibling(target));
  auto r = base::fileio::replace_file(target, "lost");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  EXPECT_EQ(slurp(target), "kept");
  auto missing = base::fileio::replace_file(tmp.path() / "no" / "such" / "x.json", "data");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
