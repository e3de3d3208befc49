// The small commands owned by the shell itself: the log's two commands, the media folder list
// and opening a web address.
#pragma once

#include "commands.hpp"

namespace app_commands {

void register_commands(commands::Table& t);

// The five media folders, always the same, in this order.
Json media_folders();
// Opens http(s) addresses with the system opener; ignores everything else.
void open_url(app::Handle& app, const std::string& url);

}  // namespace app_commands
