// What the output commands ask of the window system: the displays, the windows by label, and the
// operations on them. Messages (show, move, close, ...) are carried out on the window system's
// own thread in the order they were sent, after the sender has moved on; their failures are
// dropped. Queries wait for that thread within a bound. The desktop shell implements it
// (platform/); tests give a fake that records what was asked.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace output {

// One connected display as the window system reports it, in physical pixels.
struct Monitor {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  double scale = 1.0;  // physical pixels per logical point
  bool operator==(const Monitor&) const = default;
};

// What the system tells about a display for its readable name; either may be empty.
struct ScreenInfo {
  Monitor geometry;
  std::string manufacturer, model;
};

// A short-lived window of our own (the identify cards): never decorated, resizable or focused.
struct CardWindow {
  std::string label, page, title;
  int width = 0, height = 0;  // content size, logical points
  int x = 0, y = 0;           // logical points
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // ---- queries (they wait for the window system) ----
  virtual bool exists(std::string_view label) = 0;
  virtual Result<std::vector<Monitor>> displays() = 0;
  virtual std::optional<Monitor> primary_display() = 0;
  // The display the window is on; none when it has none.
  virtual Result<std::optional<Monitor>> current_display(std::string_view label) = 0;
  // Read on the window system's thread; none when it did not answer within `limit`.
  virtual std::optional<std::vector<ScreenInfo>> screens(std::chrono::milliseconds limit) = 0;

  // ---- building ----
  // The output window exactly as the manifest defines it.
  virtual Result<void> build_output() = 0;
  virtual Result<void> build_card(const CardWindow& card) = 0;

  // ---- messages ----
  virtual void unminimise(std::string_view label) = 0;
  virtual void show(std::string_view label) = 0;
  virtual void focus(std::string_view label) = 0;
  // As the window's close button does (its window events run).
  virtual void close(std::string_view label) = 0;
  virtual void close_all_starting(std::string_view prefix) = 0;
  virtual void set_size(std::string_view label, std::uint32_t width, std::uint32_t height) = 0;  // physical
  virtual void set_position(std::string_view label, std::int32_t x, std::int32_t y) = 0;         // physical
  virtual void leave_fullscreen(std::string_view label) = 0;
  virtual void leave_simple_fullscreen(std::string_view label) = 0;
  // Borderless over the whole of `display`; fails when the window or the display is gone.
  virtual Result<void> enter_simple_fullscreen(std::string_view label, const Monitor& display) = 0;
  // Fire and forget in the window's page; fails only when the script could not be handed over.
  virtual Result<void> evaluate(std::string_view label, const std::string& script) = 0;
};

}  // namespace output
