/*
 * Checks which data folder the environment selects and how a folder under the older identifier is
 * taken over. The migration tests build both folders side by side in a temporary directory, run
 * the move and look at what is on disk. Order matters at start-up: the move comes before logging
 * starts, because the log lives inside the data folder and a current folder that already exists
 * stops the move.
 */
#include "base/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/log.hpp"
#include "support/temp_dir.hpp"

using testing_support::slurp;

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// Creates the parent folders first, since an ofstream does not make them. The temporary stream
// closes at the end of its statement, so the text is on disk when this returns.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// Remembers one environment variable and puts it back on destruction, also when a test leaves
// early. An empty `old` means the variable was unset, which differs from set to an empty string,
// so it is unset again.
struct EnvGuard {
  std::string name;
  std::optional<std::string> old;
  explicit EnvGuard(std::string n) : name(std::move(n)) {
    // The value is copied at once because a later setenv may invalidate the pointer getenv
    // returned.
    if (const char* v = std::getenv(name.c_str())) old = v;
  }
  ~EnvGuard() {
    if (old)
      setenv(name.c_str(), old->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

}  // namespace

TEST(DataFolder, FollowsXdgDataHomeThenHome) {
  // Both guards must exist before the first setenv, or they would remember the test's values.
  EnvGuard xdg("XDG_DATA_HOME"), home("HOME");
  setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
  setenv("HOME", "/home/op", 1);
  EXPECT_EQ(*base::paths::data_dir_from_env(), fs::path("/tmp/xdg") / base::paths::kIdentifier);
  // A relative XDG_DATA_HOME counts as unset, so the answer comes from HOME.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(*base::paths::data_dir_from_env(), fs::path("/home/op/.local/share") / base::paths::kIdentifier);
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(*base::paths::data_dir_from_env(), fs::path("/home/op/.local/share") / base::paths::kIdentifier);
  // With neither variable usable the result is an error, not a guessed path.
  unsetenv("HOME");
  EXPECT_FALSE(base::paths::data_dir_from_env().ok());
}

TEST(Migration, Cases) {
  enum class Old { None, Folder, File };
  struct Case {
    const char* what;
    Old old;
    bool current_exists;
    bool moved;
  } cases[] = {
      {"first start, nothing anywhere", Old::None, false, false},
      {"older folder only: it becomes the data folder", Old::Folder, false, true},
      {"both exist: nothing moves", Old::Folder, true, false},
      {"older path is a file: nothing moves", Old::File, false, false},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case keeps one case's folders from deciding the next.
    TempDir tmp;
    const fs::path current = tmp.path() / base::paths::kIdentifier;
    // Only `current` is passed to the migration, so the older folder has to be found as its
    // sibling.
    const fs::path old = tmp.path() / base::paths::kOldIdentifier;
    if (c.old == Old::Folder) {
      write_file(old / "library.json", "[1]");
      write_file(old / "translations" / "x.json", "{}");
      write_file(old / "sessions" / "s1" / "audio.wav", "RIFF");
      write_file(old / "logs" / "orvane.log", "old log\n");
    } else if (c.old == Old::File) {
      write_file(old, "not a folder");
    }
    if (c.current_exists) write_file(current / "library.json", "[2]");

    base::paths::migrate_data_folder(current);

    if (c.moved) {
      EXPECT_FALSE(fs::exists(old)) << c.what;
      EXPECT_EQ(slurp(current / "library.json"), "[1]") << c.what;
      EXPECT_TRUE(fs::exists(current / "translations" / "x.json")) << c.what;
      EXPECT_TRUE(fs::exists(current / "sessions" / "s1" / "audio.wav")) << c.what;
    } else {
      // On a first start this also requires that the migration creates no empty folder.
      EXPECT_EQ(fs::exists(current), c.current_exists) << c.what;
      if (c.old == Old::Folder) {
        EXPECT_EQ(slurp(old / "library.json"), "[1]") << c.what;
      }
      if (c.old == Old::File) {
        EXPECT_TRUE(fs::is_regular_file(old)) << c.what;
      }
      if (c.current_exists) {
        EXPECT_EQ(slurp(current / "library.json"), "[2]") << c.what;
      }
    }
  }
}

TEST(Migration, FirstLogLineGoesToTheMovedFolder) {
  TempDir tmp;
  const fs::path current = tmp.path() / base::paths::kIdentifier;
  write_file(tmp.path() / base::paths::kOldIdentifier / "logs" / "orvane.log", "earlier run\n");
  base::paths::migrate_data_folder(current);
  base::logging::init_at(current);
  base::logging::reset();
  const auto text = slurp(current / "logs" / "orvane.log");
  // The earlier text must still open the file, which shows that the logger appends to the moved
  // log instead of starting it anew.
  EXPECT_EQ(text.rfind("earlier run\n", 0), 0u);
  EXPECT_NE(text.find("Orvane 0.3.1 started on"), std::string::npos);
}
