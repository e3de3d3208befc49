// Every command of the media area.
#pragma once

#include "app/commands.hpp"

namespace media {

void register_commands(app::commands::Table& t);

}  // namespace media
