// Start-up and lifecycle without the window system: the managed state handed to commands, the
// context thread with its 8 MiB stack, the setup hook run on the event loop's first event and the
// window-event handler. The shell (platform/) calls these in the order the start-up needs.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "app/context.hpp"
#include "base/docstore.hpp"
#include "base/result.hpp"

namespace startup {

// The window operations setup and the window events ask of the shell.
class Windows {
 public:
  virtual ~Windows() = default;
  virtual bool exists(std::string_view label) const = 0;
  virtual void leave_simple_fullscreen(std::string_view label) = 0;
};

enum class WindowEvent { CloseRequested, Destroyed };

// The areas' state kept for the life of the process: the listening state, the live lookup, the
// slide on screen, the start notices, the running model downloads and stock background fetches,
// the video tool's install and the song catalog's addresses.
app::AreaState make_managed();

inline constexpr std::size_t kContextStack = 8388608;
inline constexpr int kFailedStart = 101;

// Runs `build` on a thread named "app-context" with an 8 MiB stack and waits for it. Returns 0 on
// success; otherwise writes the start failure on stderr and returns kFailedStart.
int build_on_context_thread(const std::function<Result<void>()>& build);

// Builds the process-wide scripture engine from the built-in translations and those imported into
// the data folder's "translations" (none when the data folder is unknown); answers the
// translation files it set aside.
std::vector<base::docstore::Aside> build_scripture_engine(const std::optional<std::filesystem::path>& data_dir);

// The setup hook: data-folder migration, the log, the leftovers of earlier runs removed, the
// scripture engine, every stored document read once (the notices about those set aside kept in
// the context's StartNotices for the console). Always succeeds.
bool setup(Context& ctx);

void on_window_event(app::Handle& app, Windows& windows, std::string_view label, WindowEvent event);

}  // namespace startup
