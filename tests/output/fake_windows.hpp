// A window system that records what the output commands ask of it, in order, and answers from
// what the test put in. Every member is safe to call from several threads.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "output/displays.hpp"
#include "output/window_system.hpp"

namespace testing_support {

using output::Monitor;

// Left, top, width and height. The three stand in a row: kSide starts at 1920 where kMain ends,
// and kThird at 1920 + 1280 = 3200, so a logged position tells which display was meant.
const Monitor kMain{0, 0, 1920, 1080};
const Monitor kSide{1920, 0, 1280, 720};
const Monitor kThird{3200, 0, 1024, 768};

class FakeWindows : public output::WindowSystem {
 public:
  // What the window system holds and answers.
  std::vector<Monitor> list{kMain, kSide};
  // An empty optional stands for names that did not come in time; `list` is still answered then.
  std::optional<std::vector<output::ScreenInfo>> screen_list =
      std::vector<output::ScreenInfo>{{kMain, "", "DUMMY0"}, {kSide, "", "DUMMY1"}};
  std::optional<Monitor> primary = kMain;
  // Answered for whatever open window is asked about. set_position does not change it, so a test
  // sets it by hand.
  std::optional<Monitor> output_on = kMain;
  // An empty text lets the call succeed; other text is returned as its error.
  std::string list_error, build_error, fullscreen_error;
  std::set<std::string> failing_cards;

  // Both windows stand open at the start, so a test of building drops "output" first.
  FakeWindows() { open_.insert({"console", "output"}); }

  // A display that goes away the moment the window system is asked for `unplug_at` (a line of the
  // log, such as "sleep 150"): the unplug that lands while a command is under way.
  std::string unplug_at;
  std::optional<Monitor> unplug;

  void log(std::string line) {
    // Compared before the line is moved into the log, after which its content is unspecified.
    const bool now = !unplug_at.empty() && line == unplug_at;
    {
      std::lock_guard l(m_);
      log_.push_back(std::move(line));
    }
    // Runs after the line is recorded, so the step that triggers it stays in the log. Only `list`
    // loses the display: `primary`, `output_on` and `screen_list` keep their answers.
    if (now && unplug) std::erase_if(list, [&](const Monitor& m) { return output::displays::same(m, *unplug); });
  }
  std::vector<std::string> calls() {
    std::lock_guard l(m_);
    return log_;
  }
  // Clears the log alone; open windows and built cards stay.
  void forget() {
    std::lock_guard l(m_);
    log_.clear();
  }
  std::set<std::string> open() {
    std::lock_guard l(m_);
    return open_;
  }
  // Takes a window away without a log line, unlike close(), so a test can set the scene unseen.
  void drop(const std::string& label) {
    std::lock_guard l(m_);
    open_.erase(label);
  }
  // In build order over the fake's whole life: closing a card does not remove it here, so indexes
  // run on across identify requests.
  std::vector<output::CardWindow> cards() {
    std::lock_guard l(m_);
    return cards_;
  }

  bool exists(std::string_view label) override {
    std::lock_guard l(m_);
    return open_.contains(std::string(label));
  }
  Result<std::vector<Monitor>> displays() override {
    if (!list_error.empty()) return err(list_error);
    return list;
  }
  std::optional<Monitor> primary_display() override { return primary; }
  Result<std::optional<Monitor>> current_display(std::string_view label) override {
    // A closed window is on no display: a success with an empty optional, not an error.
    if (!exists(label)) return std::optional<Monitor>();
    return output_on;
  }
  std::optional<std::vector<output::ScreenInfo>> screens(std::chrono::milliseconds limit) override {
    log("screens " + std::to_string(limit.count()));
    return screen_list;
  }
  Result<void> build_output() override {
    log("build output");
    if (!build_error.empty()) return err(build_error);
    std::lock_guard l(m_);
    open_.insert("output");
    return {};
  }
  Result<void> build_card(const output::CardWindow& c) override {
    log("card " + c.label + " " + c.page + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    if (failing_cards.contains(c.label)) return err("no card");
    std::lock_guard l(m_);
    open_.insert(c.label);
    cards_.push_back(c);
    return {};
  }
  void unminimise(std::string_view label) override { log("unminimise " + std::string(label)); }
  void show(std::string_view label) override { log("show " + std::string(label)); }
  void focus(std::string_view label) override { log("focus " + std::string(label)); }
  void close(std::string_view label) override {
    log("close " + std::string(label));
    drop(std::string(label));
  }
  void close_all_starting(std::string_view prefix) override {
    log("close all " + std::string(prefix));
    std::lock_guard l(m_);
    std::erase_if(open_, [&](const std::string& s) { return s.starts_with(prefix); });
  }
  void set_size(std::string_view label, std::uint32_t w, std::uint32_t h) override {
    log("size " + std::string(label) + " " + std::to_string(w) + "x" + std::to_string(h));
  }
  void set_position(std::string_view label, std::int32_t x, std::int32_t y) override {
    log("position " + std::string(label) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void leave_fullscreen(std::string_view label) override { log("leave fullscreen " + std::string(label)); }
  void leave_simple_fullscreen(std::string_view label) override {
    log("leave simple fullscreen " + std::string(label));
  }
  Result<void> enter_simple_fullscreen(std::string_view label, const Monitor& d) override {
    log("enter simple fullscreen " + std::string(label) + " on " + std::to_string(d.x) + "," + std::to_string(d.y));
    if (!fullscreen_error.empty()) return err(fullscreen_error);
    return {};
  }
  Result<void> evaluate(std::string_view label, const std::string& script) override {
    log("evaluate " + std::string(label) + " " + script);
    return {};
  }

 private:
  // Guards log_, open_ and cards_. It is not recursive, so members that call log(), exists() or
  // drop() do so without holding it.
  std::mutex m_;
  std::vector<std::string> log_;
  std::set<std::string> open_;
  std::vector<output::CardWindow> cards_;
};

}  // namespace testing_support
