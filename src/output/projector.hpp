// The output window and the displays: the nine output commands, the fill flag, the identify
// cards and what happens when the output window is destroyed. The commands reach the windows only
// through the context's window system (output/window_system.hpp), so all of this runs and is
// tested without a window; where each operation lands on the screen is the platform layer's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "app/commands.hpp"
#include "app/context.hpp"
#include "app/events.hpp"
#include "output/displays.hpp"
#include "output/window_system.hpp"

namespace output::projector {

// The output window was closed (by the operator or the window manager).
inline constexpr app::Event<app::NoPayload> kProjectorClosed{"projector-closed"};
// The display the output window was on went away; the output is a window on the main screen now.
inline constexpr app::Event<app::NoPayload> kDisplayLost{"projector-display-lost"};

// True while the output window fills a display (set by the placement commands).
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): fill flag: window events have no context
extern std::atomic<bool> FILLED;
// Counts identify requests; each request's cards carry its number in their labels.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): identify counter: card labels stay unique
extern std::atomic<std::uint64_t> IDENTIFY;

inline constexpr std::string_view kOutput = "output";
inline constexpr std::string_view kConsole = "console";
// The move is handed to the window system before the window is made to fill the display; it
// needs this long to land first.
inline constexpr std::chrono::milliseconds kFillSettle{150};
// How long the names of the displays may take to come from the window system's thread.
inline constexpr std::chrono::milliseconds kNamesWait{2000};
inline constexpr std::chrono::milliseconds kCardLife{4000};

inline constexpr std::string_view kGone = "That display is no longer connected.";
inline constexpr std::string_view kNotOnDisplay = "The projector is not on a display.";
inline constexpr std::string_view kNoProjector = "no projector";
inline constexpr std::string_view kNoWindowSystem = "There is no window system to show the output on.";

// The output window was destroyed: no longer filled, and every window hears "projector-closed".
void on_closed(app::Handle& app);

// A display went away (unplugged, or turned off). `output_was_on` is the display the window system
// last saw the output window on, before the change. When that was the one that went, the output
// leaves fill mode and becomes a window of two thirds of the main screen, centred, below the
// console, which keeps the focus; every window hears "projector-display-lost". Another display
// going changes nothing. Runs off the window system's thread (it waits for it).
void display_removed(Context& c, const Monitor& gone, const std::optional<Monitor>& output_was_on);

// One readable name per display (the window system's thread is asked, at most kNamesWait): never
// call it on that thread.
std::vector<std::string> display_names(WindowSystem& ws, const std::vector<Monitor>& list);

// Placing the output and hearing that a display went away take turns: a display unplugged while
// the output is being placed on it is seen by the placement once it has placed the window, and the
// report of the removal, run after it, finds the output already off that display.
struct Placement {
  std::mutex turn;
  // The display a placement found gone and moved the output off (its removal is already handled).
  std::optional<Monitor> handled_loss;  // under `turn`
};

// The window system the output commands work through, in the context's area state (start-up puts
// the real one in, tests a fake), with the placement turn over its output window; without one the
// commands say there is none.
void use_windows(Context& ctx, std::shared_ptr<WindowSystem> windows);

// The commands' bodies (the command table wraps them).
Result<void> show(Context& c);
Result<void> reopen(Context& c);
void close(Context& c);
Result<void> play(Context& c);
Result<void> to_display(Context& c, std::uint64_t index, const std::optional<std::string>& name, bool fill);
Result<void> toggle_fill(Context& c);
Result<std::vector<displays::Display>> list_displays(Context& c);
Result<void> identify_displays(Context& c);
void identify_close(Context& c);

void register_commands(app::commands::Table& t);

}  // namespace output::projector
