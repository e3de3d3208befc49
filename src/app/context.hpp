// The context every command body receives: the application handle, the two objects the shell
// keeps as managed state for the life of the process, and the services through which modules
// reach the world (built at start-up; a context made without them gets the system's clock and
// processes and no audio system).
#pragma once

#include <memory>

#include "app/app_handle.hpp"
#include "app/services.hpp"

namespace listening {
struct ListenState;
struct LocalEngine;
}  // namespace listening
namespace scripture {
struct LiveCell;  // the live lookup behind its mutex
}

struct Context {
  app::Handle& app;
  std::shared_ptr<listening::ListenState> listen;
  std::shared_ptr<scripture::LiveCell> live;
  app::Services services = app::Services::system();
  // The local segmented engine start_listening uses; none: the real one.
  std::shared_ptr<listening::LocalEngine> local_engine = nullptr;
};
