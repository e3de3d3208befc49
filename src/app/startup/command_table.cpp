// The one table of every command. Each module registers its own rows.
#include "app/app_commands.hpp"
#include "app/commands.hpp"
#include "listening/audio.hpp"
#include "listening/engines/deepgram.hpp"
#include "llm/commands.hpp"
#include "output/projector.hpp"
#include "recording/compress.hpp"
#include "scripture/library.hpp"
#include "scripture/scripture.hpp"

namespace app::commands {

Table build_table() {
  Table t;
  scripture::register_commands(t);
  app::app_commands::register_commands(t);
  scripture::library::register_commands(t);
  listening::register_commands(t);
  listening::engines::deepgram::register_commands(t);
  output::projector::register_commands(t);
  recording::register_commands(t);
  llm::register_commands(t);
  return t;
}

}  // namespace app::commands
