// The console's own files in a recording folder ("verses.md", "summary.md"): the one way an area
// other than the recording places a file there, so that which folders are recordings, which names
// the console may write and the summary a late stop must not replace stay the recording's rules.
#pragma once

#include <string>

#include "app/app_handle.hpp"
#include "base/result.hpp"

namespace recording {

// Writes the console's "verses.md" or "summary.md" into the recording folder `dir` of the data
// folder's "sessions" folder; any other name, and any folder that is not a recording there, is
// refused.
Result<void> save_console_file(const app::Handle& app, const std::string& dir, const std::string& name,
                               const std::string& content);

}  // namespace recording
