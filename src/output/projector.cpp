#include "output/projector.hpp"

namespace output::projector {

std::atomic<bool> FILLED{false};

void keep_playing(std::string_view) {}

void on_closed(app::Handle& app) {
  FILLED.store(false);
  app.emit("projector-closed", nullptr);
}

void register_commands(app::commands::Table& t) { t.event("projector-closed", "null"); }

}  // namespace output::projector
