// open_log_folder: creates "logs" again when it was removed, and the log writes there again.
#include <gtest/gtest.h>

#include "app/app_commands.hpp"
#include "base/log.hpp"
#include "support/log_fixture.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using testing_support::slurp;

using testing_support::LogFixture;

// The fixture logs to a file inside "logs". With that folder gone a write neither fails nor makes
// it again, so "dropped" leaves no file behind.
TEST_F(LogFixture, DeletedFolderDropsEntriesUntilOpenLogFolder) {
  fs::remove_all(tmp.path() / "logs");
  base::logging::write("INFO", "dropped");
  EXPECT_FALSE(fs::exists(file()));
  testing_support::FakeApp app;
  // The command has to see the same data folder as the logger; otherwise "kept" could not turn up
  // in the fixture's file.
  app.data = tmp.path();
  ASSERT_TRUE(app::app_commands::open_log_folder(app).ok());
  EXPECT_TRUE(fs::is_directory(tmp.path() / "logs"));
  ASSERT_EQ(app.opened().size(), 1u);
  EXPECT_EQ(app.opened()[0], (tmp.path() / "logs").string());
  base::logging::write("INFO", "kept");
  EXPECT_NE(slurp(file()).find("kept"), std::string::npos);
}

TEST(LogFolder, OpenFailsWithoutDataFolder) {
  testing_support::FakeApp app;
  app.no_data_dir = true;
  EXPECT_FALSE(app::app_commands::open_log_folder(app).ok());
}
