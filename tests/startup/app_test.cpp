/*
 * Runs start-up against a fake app whose data folder sits on disk, then reads the outcome back
 * from files, recorded events and flags. The fixture's tests share two pieces of process-wide
 * state, the log and the projector's FILLED flag, so both are put back after each test. Window
 * events go to a fake window list that notes which windows were told to leave full screen. The
 * remaining tests need no app: they check the thread that builds the context and the state a
 * context starts with.
 */
#include "startup/app.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <sstream>

#include "base/log.hpp"
#include "base/paths.hpp"
#include "listening/listen_state.hpp"
#include "media/backgrounds.hpp"
#include "media/tool.hpp"
#include "models/downloads.hpp"
#include "output/projector.hpp"
#include "output/slides.hpp"
#include "scripture/scripture.hpp"
#include "songs/catalog.hpp"
#include "support/test_app.hpp"

using testing_support::slurp;

namespace fs = std::filesystem;
using testing_support::FakeApp;

namespace {

// Notes each request to leave full screen by label, in call order, so a test can check which
// window was told and how often.
struct FakeWindows : startup::Windows {
  std::vector<std::string> labels{"console", "output"};
  std::vector<std::string> left_fullscreen;
  bool exists(std::string_view label) const override {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
  }
  void leave_simple_fullscreen(std::string_view label) override { left_fullscreen.emplace_back(label); }
};

struct Setup : ::testing::Test {
  FakeApp app;
  // Built from app, so app has to stay declared above it: members are initialised in declaration
  // order.
  Context ctx{app, startup::make_managed()};
  FakeWindows windows;
  // Without this, a FILLED left true, as OtherWindowsAreLeftToTheShell ends with, would carry over
  // into the next test of the process.
  void TearDown() override {
    base::logging::reset();
    output::projector::FILLED = false;
  }
  fs::path old_dir() const { return app.data.parent_path() / base::paths::kOldIdentifier; }
};

TEST_F(Setup, FirstStartWritesTheFirstLogLine) {
  EXPECT_TRUE(startup::setup(ctx));
  const std::string log = slurp(app.data / "logs" / "orvane.log");
  EXPECT_NE(log.find("INFO  Orvane 0.3.1 started on "), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(old_dir()));
}

TEST_F(Setup, MovesTheOlderFolderBeforeTheLogStarts) {
  fs::create_directories(old_dir() / "translations");
  std::ofstream(old_dir() / "library.json") << "{\"songs\":[]}";
  EXPECT_TRUE(startup::setup(ctx));
  EXPECT_FALSE(fs::exists(old_dir()));
  EXPECT_EQ(slurp(app.data / "library.json"), "{\"songs\":[]}");
  EXPECT_TRUE(fs::is_directory(app.data / "translations"));
  // The log lives inside the data folder. Opened before the move, it would have created that
  // folder, and the older one would then stay where it is, as in LeavesBothFoldersWhenBothExist.
  EXPECT_TRUE(fs::exists(app.data / "logs" / "orvane.log"));
}

TEST_F(Setup, LeavesBothFoldersWhenBothExist) {
  fs::create_directories(old_dir());
  std::ofstream(old_dir() / "library.json") << "old";
  // An empty new folder is enough to stop the move; nothing is merged into it.
  fs::create_directories(app.data);
  EXPECT_TRUE(startup::setup(ctx));
  EXPECT_EQ(slurp(old_dir() / "library.json"), "old");
  EXPECT_FALSE(fs::exists(app.data / "library.json"));
}

TEST_F(Setup, SucceedsWithoutDataFolderOrOutputWindow) {
  app.no_data_dir = true;
  windows.labels = {"console"};
  EXPECT_TRUE(startup::setup(ctx));
  // With no data folder there is no place for a log file, yet start-up still succeeds.
  EXPECT_FALSE(base::logging::path().has_value());
  EXPECT_FALSE(fs::exists(app.data));
}

TEST_F(Setup, CloseRequestLeavesFullScreenOnlyWhenFilled) {
  output::projector::FILLED = true;
  startup::on_window_event(app, windows, "output", startup::WindowEvent::CloseRequested);
  EXPECT_FALSE(output::projector::FILLED);
  EXPECT_EQ(windows.left_fullscreen, std::vector<std::string>{"output"});
  startup::on_window_event(app, windows, "output", startup::WindowEvent::CloseRequested);
  EXPECT_EQ(windows.left_fullscreen.size(), 1u);  // windowed: no message
  // Closing sends no event of its own; projector-closed goes with Destroyed.
  EXPECT_TRUE(app.events().empty());
}

TEST_F(Setup, DestroyedOutputTellsEveryWindow) {
  output::projector::FILLED = true;
  startup::on_window_event(app, windows, "output", startup::WindowEvent::Destroyed);
  EXPECT_FALSE(output::projector::FILLED);
  auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "projector-closed");
  EXPECT_TRUE(events[0].payload.is_null());
}

TEST_F(Setup, OtherWindowsAreLeftToTheShell) {
  // Starting filled makes a wrong match visible, since a handled event would clear the flag.
  output::projector::FILLED = true;
  // output2 would pass a prefix test, Output a case-blind one and outpu a shortened one, so the
  // label has to match exactly.
  for (const char* label : {"console", "output2", "Output", "identify-1-0", "outpu"}) {
    startup::on_window_event(app, windows, label, startup::WindowEvent::CloseRequested);
    startup::on_window_event(app, windows, label, startup::WindowEvent::Destroyed);
  }
  EXPECT_TRUE(output::projector::FILLED);
  EXPECT_TRUE(windows.left_fullscreen.empty());
  EXPECT_TRUE(app.events().empty());
}

TEST(ContextThread, RunsOnAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::string name;
  // The lambda writes to locals by reference, so the call may return only after the build has
  // finished.
  const int rc = startup::build_on_context_thread([&]() -> Result<void> {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    // Linux allows 15 characters and a terminator for a thread name; app-context has 11, so it
    // comes back whole.
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    return {};
  });
  EXPECT_EQ(rc, 0);
  EXPECT_GE(stack, startup::kContextStack);
  EXPECT_EQ(name, "app-context");
}

TEST(ContextThread, AFailedBuildStopsWithStatus101) {
  testing::internal::CaptureStderr();
  const int rc = startup::build_on_context_thread([]() -> Result<void> { return err("manifest is broken"); });
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 101);
  EXPECT_NE(out.find("building the application context"), std::string::npos) << out;
  EXPECT_NE(out.find("manifest is broken"), std::string::npos) << out;
  testing::internal::CaptureStderr();
  // An exception leaving a thread's function would end the process through std::terminate, so a
  // throw has to be turned into the same status as a returned error.
  EXPECT_EQ(startup::build_on_context_thread([]() -> Result<void> { throw std::runtime_error("boom"); }), 101);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("boom"), std::string::npos);
}

TEST(Managed, StartValues) {
  const app::AreaState m = startup::make_managed();
  const auto listen = m.find<listening::ListenState>();
  ASSERT_NE(listen, nullptr);
  EXPECT_FALSE(listen->running->load());
  EXPECT_EQ(listen->generation->load(), 0u);
  EXPECT_FLOAT_EQ(listen->noise_floor->value, 0.002f);
  EXPECT_NE(m.find<scripture::LiveCell>(), nullptr);
  EXPECT_NE(m.find<models::Downloads>(), nullptr);
  EXPECT_NE(m.find<media::backgrounds::Fetches>(), nullptr);
  EXPECT_NE(m.find<media::ToolInstall>(), nullptr);
  const auto catalog = m.find<songs::Config>();
  ASSERT_NE(catalog, nullptr);
  EXPECT_EQ(catalog->rest, songs::Config{}.rest);
  const auto screen = m.find<output::slides::OnScreen>();
  ASSERT_NE(screen, nullptr);
  EXPECT_FALSE(screen->slide.has_value());
  // The command layer takes them as it finds them: none put in is a wiring fault, not a crash.
  EXPECT_EQ(app::AreaState().find<scripture::LiveCell>(), nullptr);
  EXPECT_THROW(app::AreaState().get<scripture::LiveCell>(), std::logic_error);
}

}  // namespace
