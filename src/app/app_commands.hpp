// The small commands owned by the shell itself: the log's two commands and opening a web address.
#pragma once

#include "app/commands.hpp"

namespace app::app_commands {

void register_commands(app::commands::Table& t);

// Opens http(s) addresses with the system opener; ignores everything else.
void open_url(app::Handle& app, const std::string& url);
// Starts the log in the application's data folder (no log when it cannot be resolved).
void init_log(const app::Handle& app);
// The body of `open_log_folder`: creates "logs" and shows it with the system opener.
Result<void> open_log_folder(app::Handle& app);

}  // namespace app::app_commands
