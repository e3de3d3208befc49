// The context every command body receives: the application handle and the two objects the shell
// keeps as managed state for the life of the process.
#pragma once

#include <memory>

#include "app/app_handle.hpp"

namespace listening {
struct ListenState;
}
namespace scripture {
struct LiveCell;  // the live lookup behind its mutex
}

struct Context {
  app::Handle& app;
  std::shared_ptr<listening::ListenState> listen;
  std::shared_ptr<scripture::LiveCell> live;
};
