// The one table of every command. Each module registers its own rows.
#include "app_commands.hpp"
#include "audio.hpp"
#include "commands.hpp"
#include "library.hpp"
#include "scripture.hpp"

namespace commands {

Table build_table() {
  Table t;
  scripture::register_commands(t);
  app_commands::register_commands(t);
  library::register_commands(t);
  audio::register_commands(t);
  return t;
}

}  // namespace commands
