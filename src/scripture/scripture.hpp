// The scripture commands: thin wrappers over the scripture engine and the live lookup, and the
// command that puts a verse on the output (as a slide, through output/slides).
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

void register_commands(app::commands::Table& t);

// Builds the process-wide engine from the built-in texts and the translations folder (none when
// the data folder cannot be named). Called once by the setup hook; answers the translation files
// it set aside (skipped_translation).
std::vector<base::docstore::Aside> init_engine(const std::optional<std::filesystem::path>& translations_dir);

// A translation file the engine left out at start because it does not read: renamed to
// "<name>.bad" (".bad.2", ... never overwritten), so it is not read again, and one WARN line in the
// log names it and why.
base::docstore::Aside skipped_translation(const std::filesystem::path& file, std::string_view why);

}  // namespace scripture
