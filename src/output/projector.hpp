// The output window's state that the start-up and the window events need: the fill flag, the
// keep-playing switch and what happens when the window is destroyed. The placement commands and
// the identify windows build on this.
#pragma once

#include <atomic>
#include <string_view>

#include "app/app_handle.hpp"
#include "app/commands.hpp"

namespace output::projector {

// True while the output window fills a display (set by the placement commands).
extern std::atomic<bool> FILLED;

// Keeps the output window's videos playing while it is covered. WebKitGTK has no occlusion
// detection to turn off, so there is nothing to do on Linux; the call stays so the start-up and a
// rebuilt output window go through the same steps everywhere.
void keep_playing(std::string_view label);

// The output window was destroyed: no longer filled, and every window hears "projector-closed".
void on_closed(app::Handle& app);

// The output window's rows of the command table (its events, for now).
void register_commands(app::commands::Table& t);

}  // namespace output::projector
