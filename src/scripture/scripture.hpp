// The scripture and slide commands: thin wrappers over the scripture engine and the live
// lookup, and the two commands that put a slide on every window and into the recording.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <quelt/live.hpp>
#include <vector>

#include "app/commands.hpp"
#include "base/docstore.hpp"
#include "scripture/records.hpp"

namespace scripture {

// The live lookup behind its mutex. Lock order: this mutex before the engine's translation
// lock; the engine takes and releases its lock inside every call, so nothing here ever holds
// the engine lock while waiting for this one.
struct LiveCell {
  std::mutex m;
  quelt::LiveLookup live;
};

// The slide last put on the output window in this run (none before the first). A console page
// that comes up while the program runs (reloaded, or its window built again) takes it as the
// slide on screen instead of putting a slide up itself, so the wall does not change.
struct OnScreen {
  std::mutex m;
  std::optional<Slide> slide;
};

void register_commands(app::commands::Table& t);

// Builds the process-wide engine from the built-in texts and the translations folder (none when
// the data folder cannot be named). Called once by the setup hook; answers the translation files
// it set aside (skipped_translation).
std::vector<base::docstore::Aside> init_engine(const std::optional<std::filesystem::path>& translations_dir);

// A translation file the engine left out at start because it does not read: renamed to
// "<name>.bad" (".bad.2", ... never overwritten), so it is not read again, and one WARN line in the
// log names it and why.
base::docstore::Aside skipped_translation(const std::filesystem::path& file, std::string_view why);

// Builds a slide, broadcasts it as "slide" to every window, keeps it as the slide on screen,
// records it (unless `record` is false: a slide already on screen sent again), and answers it.
Slide show(Context& c, const std::string& kind, const std::string& title, const std::string& body,
           const std::string& sub, bool record = true);

}  // namespace scripture
