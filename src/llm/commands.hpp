// The language-model commands (llm_settings, set_llm_settings, llm_complete) and the console's
// own files in a recording folder (save_session_file).
#pragma once

#include <filesystem>
#include <string>

#include "app/app_handle.hpp"
#include "app/commands.hpp"
#include "base/result.hpp"

namespace llm {

// Writes the console's "verses.md" or "summary.md" into a recording folder of the sessions
// folder; any other name or folder is refused.
Result<void> save_session_file(const app::Handle& app, const std::string& dir, const std::string& name,
                               const std::string& content);

void register_commands(app::commands::Table& table);

}  // namespace llm
