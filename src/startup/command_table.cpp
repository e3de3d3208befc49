// The one table of every command. Each module registers its own rows.
#include "startup/command_table.hpp"

#include "app/app_commands.hpp"
#include "app/commands.hpp"
#include "bundles/bundle.hpp"
#include "library/library_file.hpp"
#include "listening/audio.hpp"
#include "listening/engines/deepgram.hpp"
#include "llm/commands.hpp"
#include "media/commands.hpp"
#include "models/downloads.hpp"
#include "output/projector.hpp"
#include "output/slides.hpp"
#include "recording/commands.hpp"
#include "scripture/scripture.hpp"
#include "scripture/translations.hpp"
#include "songs/catalog.hpp"
#include "startup/stored_files.hpp"

namespace startup {

app::commands::Table build_table() {
  // Each module adds its rows to this one table, which is returned by value. A command name may
  // come from one module only: the contract tests count every registered name and expect exactly
  // one of each.
  app::commands::Table t;
  scripture::register_commands(t);
  output::slides::register_commands(t);
  app::app_commands::register_commands(t);
  library::register_commands(t);
  scripture::translations::register_commands(t);
  listening::register_commands(t);
  listening::engines::deepgram::register_commands(t);
  models::register_commands(t);
  output::projector::register_commands(t);
  recording::register_commands(t);
  llm::register_commands(t);
  media::register_commands(t);
  bundles::register_commands(t);
  songs::register_commands(t);
  // Without a qualifier this is startup's own function, declared in stored_files.hpp; it adds the
  // stored_file_notices command.
  register_commands(t);
  return t;
}

}  // namespace startup
