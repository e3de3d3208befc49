// The shell's test-only commands exist only under automation: a program started as a user starts
// it refuses them like any command its windows are not granted. (The queued dialog answers under
// automation are tested end to end in tests/e2e/test_dialogs.py.)
#include <gtest/gtest.h>

#include <optional>

#include "app/manifest.hpp"
#include "app/pages.hpp"
#include "platform/gtk_shell.hpp"

namespace {

std::optional<Result<Json>> route(platform::Shell& shell, const std::string& cmd, Json args) {
  platform::WindowRec rec;
  rec.label = "console";
  std::optional<Result<Json>> got;
  shell.route_shell(rec, app::bridge::Call{1, cmd, std::move(args)}, [&](Result<Json> r) { got = std::move(r); });
  return got;
}

TEST(ShellRouting, TestCommandsAreRefusedOutsideAutomation) {
  auto m = app::manifest::parse(app::manifest::embedded_json());
  ASSERT_TRUE(m.ok());
  platform::Shell shell(false);
  shell.install(std::move(*m), std::make_unique<app::pages::AssetTable>(app::pages::embedded()), nullptr, nullptr);
  const struct {
    const char* cmd;
    Json args;
  } cases[] = {
      {"test.dialog_answers", Json{{"answers", Json::array({"/tmp/a.xml", nullptr})}}},
      {"test.emit", Json{{"event", "level"}, {"payload", 0.5}}},
  };
  for (const auto& c : cases) {
    auto got = route(shell, c.cmd, c.args);
    ASSERT_TRUE(got.has_value()) << c.cmd << " was not answered";
    ASSERT_FALSE(got->ok()) << c.cmd;
    EXPECT_EQ(got->error(), app::manifest::not_allowed_message(c.cmd, "console"));
  }
}

TEST(ShellRouting, QueuedAnswersAreCheckedUnderAutomation) {
  auto m = app::manifest::parse(app::manifest::embedded_json());
  ASSERT_TRUE(m.ok());
  platform::Shell shell(true);
  shell.install(std::move(*m), std::make_unique<app::pages::AssetTable>(app::pages::embedded()), nullptr, nullptr);
  const struct {
    Json args;
    bool ok;
  } cases[] = {
      {Json{{"answers", Json::array({"/tmp/a.xml", nullptr, Json::array({"/tmp/b", "/tmp/c"})})}}, true},
      {Json{{"answers", Json::array()}}, true},
      {Json::object(), false},
      {Json{{"answers", "/tmp/a.xml"}}, false},
      {Json{{"answers", Json::array({42})}}, false},
      {Json{{"answers", Json::array({Json::array({"/tmp/b", false})})}}, false},
  };
  for (const auto& c : cases) {
    auto got = route(shell, "test.dialog_answers", c.args);
    ASSERT_TRUE(got.has_value()) << c.args.dump();
    EXPECT_EQ(got->ok(), c.ok) << c.args.dump();
  }
  // What the good calls queued comes back in order (none of it reaches a real dialog).
  for (const Json& want : {Json("/tmp/a.xml"), Json(nullptr), Json::array({"/tmp/b", "/tmp/c"})}) {
    auto got = route(shell, "dialog.open", Json::object());
    ASSERT_TRUE(got.has_value() && got->ok());
    EXPECT_EQ(**got, want);
  }
}

}  // namespace
