// The recording's commands: the last recording, what a recording folder holds, a verse kept with
// the open recording, and showing the recordings' folder.
#pragma once

#include "app/commands.hpp"

namespace recording {

void register_commands(app::commands::Table& table);

}  // namespace recording
