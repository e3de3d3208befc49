// The displays as the output commands see them, without a window: where the output window goes on
// a display, which display a request means, the readable name of each display, and the identify
// cards' windows. Everything here is a pure function of what the window system reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records.hpp"
#include "base/json.hpp"
#include "output/window_system.hpp"

namespace output::displays {

// Two reports name the same display when their positions and sizes are equal (a scale factor
// that changed does not make it another display).
bool same(const Monitor& a, const Monitor& b);

// The first display that is the same as `m`; none when no listed display is.
std::optional<std::size_t> index_of(const std::vector<Monitor>& list, const Monitor& m);

struct Placement {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool operator==(const Placement&) const = default;
};

// A window of two thirds of the display (at least 640 x 360), centred; a window wider or taller
// than the display starts at its left or top edge. Physical pixels.
Placement windowed(const Monitor& d);

// The display a move asks for. With a name: the display at `index` when it has that name, else
// the first display of that name; without: the display at `index`. None when nothing qualifies.
std::optional<std::size_t> choose(const std::vector<std::string>& names, std::uint64_t index,
                                  const std::optional<std::string>& name);

// "manufacturer model" when both are known, either alone otherwise, empty when neither is.
std::string readable_name(std::string_view manufacturer, std::string_view model);

// One name per display, in order: the readable name of the first screen report for that display
// not taken by an earlier one (two displays of one model keep the reports' order), and
// "Display <n>" (1-based) for a display with no report or nothing readable in it.
std::vector<std::string> names(const std::vector<Monitor>& list, const std::vector<ScreenInfo>& screens);

// Each byte that is an ASCII letter or digit, "-", "." or "_" as it is; every other byte of the
// UTF-8 text as "%" and two upper-case hexadecimal digits.
std::string urlencode(std::string_view text);

// The identify card of display `index` (0-based) for request `request`: 420 x 300 points,
// centred on the display in logical points.
inline constexpr int kCardWidth = 420;
inline constexpr int kCardHeight = 300;
CardWindow card(std::uint64_t request, std::size_t index, const Monitor& d, const std::string& name);
inline constexpr std::string_view kCardPrefix = "identify-";

// A display as list_displays answers it.
struct Display {
  std::uint64_t index = 0;
  std::string name;
  std::uint32_t width = 0, height = 0;  // physical pixels
  bool primary = false, projector = false;
  static constexpr const char* kRecord = "Display";
  static constexpr auto fields() {
    using app::commands::field;
    using R = Display;
    return std::tuple{field("index", &R::index),   field("name", &R::name),       field("width", &R::width),
                      field("height", &R::height), field("primary", &R::primary), field("projector", &R::projector)};
  }
};
Json record(std::size_t index, const std::string& name, const Monitor& d, bool primary, bool projector);

}  // namespace output::displays
