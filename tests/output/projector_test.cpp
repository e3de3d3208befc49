// The output commands against a window system that records what it is asked, in order.
#include "output/projector.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "base/worker.hpp"
#include "fake_windows.hpp"
#include "support/fake_clock.hpp"
#include "support/test_app.hpp"

namespace {

using output::Monitor;
using testing_support::FakeApp;
using testing_support::FakeWindows;
using testing_support::kMain;
using testing_support::kSide;
using testing_support::kThird;
namespace projector = output::projector;

// Sleeps are noted in the window system's log, in their place among the window messages, and
// take no time.
class NotingClock : public app::Clock {
 public:
  // Keeps a plain reference, so the fake must outlive the clock.
  explicit NotingClock(FakeWindows& w) : w_(w) {}
  Wall::time_point now() const override { return Wall::now(); }
  Steady::time_point steady() const override { return t_; }
  // Logs the length of the sleep, not its end: the deadline minus the clock's own time, which then
  // jumps to the deadline. A sleep of 150 ms reads "sleep 150" wherever the clock stands.
  void sleep_until(Steady::time_point t) override {
    w_.log("sleep " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(t - t_).count()));
    t_ = t;
  }
  // Never blocks: the caller gets the predicate's present answer, as if the deadline had already
  // come.
  bool wait_until(std::unique_lock<std::mutex>&, std::condition_variable&, Steady::time_point,
                  const std::function<bool()>& ready) override {
    return ready();
  }

 private:
  FakeWindows& w_;
  Steady::time_point t_{};
};

// Runs commands by name through the registered table, as a caller would, and compares the fake's
// log. The member order matters: ctx is built from app, and ctx, which holds the clock, is
// destroyed before `windows`, which the clock refers to.
class Projector : public ::testing::Test {
 protected:
  void SetUp() override {
    // FILLED belongs to the process, not to the context, so a value left by one test would change
    // what the next one's toggle or close does.
    projector::FILLED.store(false);
    projector::use_windows(ctx, windows);
    ctx.services.clock = std::make_shared<NotingClock>(*windows);
  }
  void TearDown() override { projector::FILLED.store(false); }

  Result<Json> run(std::string_view name, const Json& args = Json::object()) {
    return testing_support::call(ctx, table, name, args);
  }
  std::vector<std::string> calls() { return windows->calls(); }

  FakeApp app;
  std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
  Context ctx{app};
  app::commands::Table table = testing_support::table_of(projector::register_commands);
};

using Calls = std::vector<std::string>;
// The three steps that bring the output to the front, in their fixed order.
const Calls kFront = {"unminimise output", "show output", "focus output"};
// Takes the first list by value, so constants such as kFront can be extended without being
// changed.
Calls then(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The side display is 1280x720 at 1920,0. Two thirds, rounded down, is 853x480; the margins are
// (1280 - 853) / 2 = 213 and (720 - 480) / 2 = 120, which gives 2133,120. The comparison covers
// the whole log, so a later "focus console" would fail it.
TEST_F(Projector, WindowedOnADisplayTakesTwoThirdsCentredAndLeavesTheFocus) {
  auto r = run("projector_to_display", {{"index", 1}, {"fill", false}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(calls(), then({"leave simple fullscreen output", "leave fullscreen output", "size output 853x480",
                           "position output 2133,120"},
                          kFront));
  EXPECT_FALSE(projector::FILLED.load());
}

// Filling moves the window before sizing it, the reverse of the windowed order, and uses the
// display's full area. Full screen is entered after the window is shown and 150 ms have passed;
// the console gets the focus last because kFront gave it to the output.
TEST_F(Projector, FillCoversTheDisplayThenGivesTheConsoleTheFocus) {
  auto r = run("projector_to_display", {{"index", 1}, {"fill", true}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(calls(), then(then({"leave simple fullscreen output", "leave fullscreen output", "position output 1920,0",
                                "size output 1280x720"},
                               kFront),
                          {"sleep 150", "enter simple fullscreen output on 1920,0", "focus console"}));
  EXPECT_TRUE(projector::FILLED.load());
}

TEST_F(Projector, FillFailureIsTheCommandsErrorAndTheConsoleKeepsWaiting) {
  windows->fullscreen_error = "no full screen here";
  auto r = run("projector_to_display", {{"index", 0}, {"fill", true}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no full screen here");
  // Other steps may precede the failure, so only the end of the log is checked: the focus is not
  // handed over after a full screen that did not happen.
  EXPECT_NE(calls().back(), "focus console");
}

TEST_F(Projector, DisplayChoiceByIndexAndName) {
  // With two displays, index 2 is the first one out of range. A name overrides the index both
  // ways: a known name rescues index 7, and an unknown one fails even with the valid index 0. A
  // null name counts as none, and index 0 then gives a 1280x720 window at 320,180 on the main
  // display.
  const struct {
    Json args;
    std::string error;     // empty: moved
    std::string position;  // where the window went
  } cases[] = {
      {{{"index", 2}, {"fill", false}}, std::string(projector::kGone), ""},
      {{{"index", 7}, {"name", "DUMMY1"}, {"fill", false}}, "", "position output 2133,120"},
      {{{"index", 0}, {"name", "DUMMY1"}, {"fill", false}}, "", "position output 2133,120"},
      {{{"index", 0}, {"name", "Elsewhere"}, {"fill", false}}, std::string(projector::kGone), ""},
      {{{"index", 0}, {"name", nullptr}, {"fill", false}}, "", "position output 320,180"},
  };
  for (const auto& c : cases) {
    windows->forget();
    auto r = run("projector_to_display", c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok()) << c.args.dump();
      EXPECT_EQ(r.error(), c.error) << c.args.dump();
      // Reading the display names may be logged before the refusal, so the log need not be empty;
      // it must just hold no step on the output.
      for (const auto& call : calls()) EXPECT_EQ(call.find("output"), std::string::npos) << "moved: " << call;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.args.dump() << " " << r.error();
    const auto got = calls();
    EXPECT_NE(std::find(got.begin(), got.end(), c.position), got.end()) << c.args.dump();
  }
}

TEST_F(Projector, NamesAreReadOnlyWhenTheRequestNamesADisplay) {
  ASSERT_TRUE(run("projector_to_display", {{"index", 0}, {"fill", false}}).ok());
  for (const auto& c : calls()) EXPECT_FALSE(c.starts_with("screens")) << c;
  windows->forget();
  ASSERT_TRUE(run("projector_to_display", {{"index", 0}, {"name", "DUMMY0"}, {"fill", false}}).ok());
  // The names are asked for first, with a limit of 2000 ms, so a slow answer cannot leave the
  // window half placed.
  EXPECT_EQ(calls().front(), "screens 2000");
}

// Two stages of failure, each passed on word for word: first the display list, then the building
// of the output window.
TEST_F(Projector, FailuresOfTheListAndTheBuildAreTheirText) {
  windows->list_error = "no display connection";
  for (const char* cmd : {"list_displays", "identify_displays", "projector_toggle_fill"}) {
    auto r = run(cmd);
    ASSERT_FALSE(r.ok()) << cmd;
    EXPECT_EQ(r.error(), "no display connection") << cmd;
  }
  auto moved = run("projector_to_display", {{"index", 0}, {"fill", false}});
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "no display connection");

  // The list has to work again, or its error would hide the build's. The window is dropped because
  // an open one needs no building.
  windows->list_error.clear();
  windows->drop("output");
  windows->build_error = "cannot build";
  for (const char* cmd : {"projector_show", "projector_reopen", "projector_toggle_fill"}) {
    auto r = run(cmd);
    ASSERT_FALSE(r.ok()) << cmd;
    EXPECT_EQ(r.error(), "cannot build") << cmd;
  }
  moved = run("projector_to_display", {{"index", 0}, {"fill", false}});
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "cannot build");
}

TEST_F(Projector, AClosedOutputWindowIsBuiltAgainOnDemand) {
  windows->drop("output");
  ASSERT_TRUE(run("projector_show").ok());
  EXPECT_EQ(calls(), then({"build output"}, kFront));
  windows->forget();
  ASSERT_TRUE(run("projector_show").ok());  // there now: only brought to the front
  EXPECT_EQ(calls(), kFront);
  windows->drop("output");
  windows->forget();
  ASSERT_TRUE(run("projector_reopen").ok());
  // The reload is sent before the window is raised, and also goes to a window that was built just
  // now.
  EXPECT_EQ(calls(), then({"build output", "evaluate output location.reload()"}, kFront));
}

// Toggling flips FILLED and reuses the display the output is on, so the three toggles here go
// fill, window, fill. The order of the steps is left to the placement tests; here single lines
// show the display and the mode.
TEST_F(Projector, ToggleFillWorksOnTheDisplayTheWindowIsOn) {
  windows->output_on = kSide;
  ASSERT_TRUE(run("projector_toggle_fill").ok());
  EXPECT_TRUE(projector::FILLED.load());
  auto got = calls();
  EXPECT_NE(std::find(got.begin(), got.end(), "enter simple fullscreen output on 1920,0"), got.end());

  windows->forget();
  ASSERT_TRUE(run("projector_toggle_fill").ok());
  EXPECT_FALSE(projector::FILLED.load());
  got = calls();
  EXPECT_NE(std::find(got.begin(), got.end(), "size output 853x480"), got.end());

  // A display that matches none of the list: the first one.
  windows->output_on = Monitor{5, 5, 100, 100};
  windows->forget();
  ASSERT_TRUE(run("projector_toggle_fill").ok());
  got = calls();
  // This third toggle fills, so the window goes to the display's own corner. A windowed placement
  // on the main display would be at 320,180.
  EXPECT_NE(std::find(got.begin(), got.end(), "position output 0,0"), got.end());

  // The window is still open here but on no known display, which is an error, unlike a display
  // that is known but not listed.
  windows->output_on.reset();
  auto r = run("projector_toggle_fill");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), projector::kNotOnDisplay);
}

// FILLED decides whether full screen is left first, and that must come before the close, while
// there is still a window to ask. Closing twice is a success with a null answer.
TEST_F(Projector, CloseLeavesFillThenClosesAndIsQuietWhenThereIsNoWindow) {
  projector::FILLED.store(true);
  ASSERT_TRUE(run("projector_close").ok());
  EXPECT_EQ(calls(), (Calls{"leave simple fullscreen output", "close output"}));
  EXPECT_FALSE(projector::FILLED.load());
  windows->forget();
  auto again = run("projector_close");
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->is_null());
  EXPECT_TRUE(calls().empty());
  // Windowed: closed without a full-screen message.
  windows->build_output().ok();
  // Putting the window back logged "build output"; it is removed so that the comparison sees the
  // close alone.
  windows->forget();
  ASSERT_TRUE(run("projector_close").ok());
  EXPECT_EQ(calls(), (Calls{"close output"}));
}

TEST_F(Projector, PlayNeedsTheWindowAndRaisesTheEventInIt) {
  ASSERT_TRUE(run("projector_play").ok());
  EXPECT_EQ(calls(), (Calls{"evaluate output window.dispatchEvent(new Event('orvane-play'))"}));
  windows->drop("output");
  auto r = run("projector_play");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no projector");
  // The log was not cleared, so the one entry is the evaluate from the first call.
  EXPECT_EQ(calls().size(), 1u);  // and nothing was built
}

// The whole text is compared, so field names and their order are part of the check. Both flags
// follow the fake's answers and not the position in the list: here both fall on index 1.
TEST_F(Projector, ListDisplaysMarksPrimaryAndProjectorWithoutBuilding) {
  windows->primary = kSide;
  windows->output_on = kSide;
  auto r = run("list_displays");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"([{"index":0,"name":"DUMMY0","width":1920,"height":1080,"primary":false,"projector":false},)"
                       R"({"index":1,"name":"DUMMY1","width":1280,"height":720,"primary":true,"projector":true}])");

  // `output_on` still says kSide, but a closed window is on no display, so no entry may be marked
  // as the projector.
  windows->drop("output");
  windows->screen_list.reset();  // the names did not come in time
  windows->forget();
  r = run("list_displays");
  ASSERT_TRUE(r.ok());
  for (const auto& d : *r) EXPECT_FALSE(d["projector"].get<bool>());
  EXPECT_EQ((*r)[0]["name"], "Display 1");
  EXPECT_EQ((*r)[1]["name"], "Display 2");
  for (const auto& c : calls()) EXPECT_NE(c, "build output");
}

// Commands that need windows report the missing window system. The two that close things succeed,
// since nothing is open to be closed.
TEST_F(Projector, NoWindowSystemIsAnErrorNotACrash) {
  projector::use_windows(ctx, nullptr);
  for (const char* cmd : {"projector_show", "list_displays", "identify_displays", "projector_toggle_fill"}) {
    auto r = run(cmd);
    ASSERT_FALSE(r.ok()) << cmd;
    EXPECT_EQ(r.error(), projector::kNoWindowSystem) << cmd;
  }
  EXPECT_TRUE(run("projector_close").ok());
  EXPECT_TRUE(run("identify_close").ok());
}

TEST_F(Projector, ClosedWindowIsNoLongerFilledAndEveryWindowHears) {
  projector::FILLED.store(true);
  projector::on_closed(app);
  EXPECT_FALSE(projector::FILLED.load());
  ASSERT_EQ(app.events_named("projector-closed").size(), 1u);
  EXPECT_TRUE(app.events_named("projector-closed")[0].payload.is_null());
}

// display_removed acts when the display that went is the one the output was on. It then makes a
// two-thirds window on the primary display and focuses the console, without raising the output
// over it. With no primary, the first listed display is used: kThird gives 682x512 at 3200 + 171 =
// 3371 and 128 down. kThird is listed ahead of kMain so that picking the main display by habit
// would show.
TEST_F(Projector, TheOutputsDisplayGoneMakesItAWindowOnTheMainScreenBelowTheConsole) {
  const Calls placed_on_main = {"leave simple fullscreen output", "leave fullscreen output", "size output 1280x720",
                                "position output 320,180", "focus console"};
  const struct {
    const char* what;
    bool filled;
    std::vector<Monitor> left;  // what the window system lists after the change
    std::optional<Monitor> primary;
    Monitor gone;
    std::optional<Monitor> output_was_on;
    Calls calls;  // empty: nothing happens and nobody hears
  } cases[] = {
      {"filled on the side display, unplugged", true, {kMain}, kMain, kSide, kSide, placed_on_main},
      {"windowed on the side display, unplugged", false, {kMain}, kMain, kSide, kSide, placed_on_main},
      {"no primary display: the first one",
       true,
       {kThird, kMain},
       std::nullopt,
       kSide,
       kSide,
       {"leave simple fullscreen output", "leave fullscreen output", "size output 682x512", "position output 3371,128",
        "focus console"}},
      {"on the main display, the side one unplugged", true, {kMain}, kMain, kSide, kMain, {}},
      {"nowhere known", true, {kMain}, kMain, kSide, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    windows->forget();
    windows->list = c.left;
    windows->primary = c.primary;
    projector::FILLED.store(c.filled);
    // The app keeps its events across the cases, so the count is compared with the one before this
    // call.
    const auto heard = app.events_named("projector-display-lost").size();
    projector::display_removed(ctx, c.gone, c.output_was_on);
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(app.events_named("projector-display-lost").size(), heard + (c.calls.empty() ? 0 : 1));
    // A move clears FILLED; when nothing happens it keeps the value it had.
    EXPECT_EQ(projector::FILLED.load(), c.calls.empty() && c.filled);
  }
  // A closed output window is left closed.
  windows->drop("output");
  windows->forget();
  projector::display_removed(ctx, kSide, kSide);
  EXPECT_EQ(calls(), Calls{});
}

// The fake removes the display as the named step is logged. The command still succeeds, but ends
// with the output as a window on the main screen and one lost-display event.
TEST_F(Projector, ADisplayUnpluggedWhileTheOutputIsPlacedOnItLeavesTheOutputAWindowOnTheMainScreen) {
  const Calls on_main = {"leave simple fullscreen output", "leave fullscreen output", "size output 1280x720",
                         "position output 320,180", "focus console"};
  // The steps of a fill up to the end of the settling time. A display lost by then is noticed
  // before full screen is tried, so the first case has no "enter" line.
  const Calls filling = {"leave simple fullscreen output",
                         "leave fullscreen output",
                         "position output 1920,0",
                         "size output 1280x720",
                         "unminimise output",
                         "show output",
                         "focus output",
                         "sleep 150"};
  // In the windowed case the display goes at the position step, yet the window is still raised
  // before it is moved to the main screen: the check comes after the placement, not between its
  // steps.
  const struct {
    const char* what;
    bool fill;
    const char* unplug_at;  // the step of the placement during which display 2 goes
    Calls calls;
  } cases[] = {
      {"filling, while it settles", true, "sleep 150", then(filling, on_main)},
      {"filling, as it enters full screen", true, "enter simple fullscreen output on 1920,0",
       then(then(filling, {"enter simple fullscreen output on 1920,0"}), on_main)},
      {"as a window", false, "position output 2133,120",
       then({"leave simple fullscreen output", "leave fullscreen output", "size output 853x480",
             "position output 2133,120", "unminimise output", "show output", "focus output"},
            on_main)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case's unplug erased kSide from the list, so it is put back before the next
    // placement.
    windows->list = {kMain, kSide};
    windows->forget();
    windows->unplug_at = c.unplug_at;
    windows->unplug = kSide;
    const auto heard = app.events_named("projector-display-lost").size();
    auto r = run("projector_to_display", {{"index", 1}, {"fill", c.fill}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(calls(), c.calls);
    EXPECT_FALSE(projector::FILLED.load());
    EXPECT_EQ(app.events_named("projector-display-lost").size(), heard + 1);
    // The window system's own report of the removal, with the output last seen there, comes after
    // the placement: the output is off that display already, and the console is told once.
    windows->forget();
    // The same arguments moved the window in the test above. Here they must do nothing, so the
    // third argument alone does not decide: the earlier rescue counts.
    projector::display_removed(ctx, kSide, kSide);
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(app.events_named("projector-display-lost").size(), heard + 1);
  }
  // A later unplug of the display the output is on is handled as ever.
  windows->unplug_at.clear();
  windows->list = {kMain, kSide};
  ASSERT_TRUE(run("projector_to_display", {{"index", 1}, {"fill", true}}).ok());
  // Now the display goes after the command has ended, so the report is what moves the window.
  // Having ignored a report before must not make this one ignored.
  windows->list = {kMain};
  windows->forget();
  projector::display_removed(ctx, kSide, kSide);
  EXPECT_EQ(calls(), on_main);
}

// Identify cards, with a clock the test moves.
class Identify : public Projector {
 protected:
  // The base runs first because it installs the noting clock, which is then replaced. "Wall É" and
  // its maker give a name with spaces and a non-ASCII letter, to exercise the encoding in the
  // card's address.
  void SetUp() override {
    Projector::SetUp();
    ctx.services.clock = clock;
    windows->list = {kMain, kSide, kThird};
    windows->screen_list =
        std::vector<output::ScreenInfo>{{kMain, "", "DUMMY0"}, {kSide, "Acme", "Wall É"}, {kThird, "", "DUMMY2"}};
    windows->output_on = kSide;
  }
  void TearDown() override {
    // Closers still waiting end here, before the fakes they hold go.
    clock->advance(std::chrono::seconds(10));
    clock->settle();
    Projector::TearDown();
  }
  // Leaves out "console" and "output", which share the fake's set of open windows.
  std::set<std::string> cards_open() {
    std::set<std::string> out;
    for (const auto& l : windows->open())
      if (l.starts_with("identify-")) out.insert(l);
    return out;
  }
  std::shared_ptr<testing_support::FakeClock> clock = std::make_shared<testing_support::FakeClock>();
};

TEST_F(Identify, CardsOnEveryDisplayButTheOneAFilledOutputCovers) {
  // The request counter runs on through the process, so the labels depend on the tests before this
  // one. The next request's number is therefore read as the present value plus one.
  const std::uint64_t n = projector::IDENTIFY.load() + 1;
  const std::string r = std::to_string(n);
  projector::FILLED.store(true);
  ASSERT_TRUE(run("identify_displays").ok());
  // Labels are "identify-", the request's number, then the display's index from 0. The filled
  // output covers index 1, and the gap stays: the third display keeps index 2 and shows the number
  // 3.
  EXPECT_EQ(cards_open(), (std::set<std::string>{"identify-" + r + "-0", "identify-" + r + "-2"}));
  const auto cards = windows->cards();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].page, "output.html?identify=1&name=DUMMY0");
  EXPECT_EQ(cards[1].page, "output.html?identify=3&name=DUMMY2");
  // Desktop coordinates: 302 right of the third display's left edge at 3200, and 234 below its
  // top.
  EXPECT_EQ(std::pair(cards[1].x, cards[1].y), std::pair(3502, 234));
  // Earlier cards go before the new ones are built.
  const auto got = calls();
  auto closed = std::find(got.begin(), got.end(), "close all identify-");
  auto first = std::find_if(got.begin(), got.end(), [](const std::string& c) { return c.starts_with("card "); });
  // If no close had been logged, `closed` would be the end of the list and this would fail too.
  EXPECT_LT(closed, first);

  // Windowed, the output gets a card over it like any display.
  projector::FILLED.store(false);
  ASSERT_TRUE(run("identify_displays").ok());
  EXPECT_EQ(cards_open().size(), 3u);
  EXPECT_EQ(windows->cards().back().page, "output.html?identify=3&name=DUMMY2");
  // cards() still holds the first request's two cards, so the second request's start at 2 and its
  // card for display 2 is at 3. Maker and model are joined by a space, written %20, and É becomes
  // its two UTF-8 bytes, %C3%89.
  EXPECT_EQ(windows->cards()[3].page, "output.html?identify=2&name=Acme%20Wall%20%C3%89");
}

// Requests come at 0 and 2.0 s, so their closers are due at 4.0 and 6.0 s. The checks fall at 2.0,
// 4.5, 5.9 and 6.0 s.
TEST_F(Identify, CardsCloseAfterFourSecondsEachRequestItsOwn) {
  ASSERT_TRUE(run("identify_displays").ok());
  const auto first = cards_open();
  ASSERT_EQ(first.size(), 3u);
  // The closer has to be waiting on the clock before the time is moved, or the advance could pass
  // it by.
  ASSERT_TRUE(clock->wait_blocked(1));
  clock->advance(std::chrono::milliseconds(2000));
  ASSERT_TRUE(clock->settle());
  EXPECT_EQ(cards_open(), first);

  // A second request within the four seconds takes the first request's cards down at once.
  ASSERT_TRUE(run("identify_displays").ok());
  const auto second = cards_open();
  ASSERT_EQ(second.size(), 3u);
  for (const auto& l : second) EXPECT_FALSE(first.contains(l)) << l;
  // Two waits: taking the first request's cards down does not end its closer.
  ASSERT_TRUE(clock->wait_blocked(2));

  // The first closer's time comes: it finds none of its cards, and the second request's stay.
  clock->advance(std::chrono::milliseconds(2500));
  ASSERT_TRUE(clock->settle());
  EXPECT_EQ(cards_open(), second);

  clock->advance(std::chrono::milliseconds(1400));
  ASSERT_TRUE(clock->settle());
  EXPECT_EQ(cards_open(), second);  // 3.9 s after the second request
  clock->advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(clock->settle());
  EXPECT_TRUE(cards_open().empty());
}

// One failed card neither fails the command nor stops the later ones. The label has to be worked
// out beforehand because the fake refuses whole labels.
TEST_F(Identify, ACardThatCannotBeBuiltIsSkipped) {
  const std::string r = std::to_string(projector::IDENTIFY.load() + 1);
  windows->failing_cards = {"identify-" + r + "-1"};
  ASSERT_TRUE(run("identify_displays").ok());
  EXPECT_EQ(cards_open(), (std::set<std::string>{"identify-" + r + "-0", "identify-" + r + "-2"}));
}

TEST_F(Identify, ACloseRequestTakesEveryCardDown) {
  ASSERT_TRUE(run("identify_displays").ok());
  ASSERT_EQ(cards_open().size(), 3u);
  ASSERT_TRUE(run("identify_close").ok());
  EXPECT_TRUE(cards_open().empty());
  // The close goes by the cards' label prefix, so the two standing windows must survive it.
  EXPECT_TRUE(windows->exists("output"));
  EXPECT_TRUE(windows->exists("console"));
}

}  // namespace
