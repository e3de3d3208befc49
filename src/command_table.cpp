// The one table of every command. Each module registers its own rows.
#include "app_commands.hpp"
#include "audio.hpp"
#include "commands.hpp"

namespace commands {

Table build_table() {
  Table t;
  app_commands::register_commands(t);
  audio::register_commands(t);
  return t;
}

}  // namespace commands
