// The context every command body receives: the application handle, the state the areas keep for
// the life of the process (found by type), and the services through which modules reach the world
// (built at start-up; a context made without them gets the system's clock and processes and no
// audio system).
#pragma once

#include "app/app_handle.hpp"
#include "app/area_state.hpp"
#include "app/services.hpp"

struct Context {
  app::Handle& app;
  app::AreaState areas = {};
  app::Services services = app::Services::system();
};
