// The one table of every command: the only place that knows every area.
#pragma once

#include "app/commands.hpp"

namespace startup {

// Every command of the program, as registered by the modules.
app::commands::Table build_table();

}  // namespace startup
