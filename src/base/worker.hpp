// Detached worker threads. Workers are never joined: each ends on its running flag, its
// generation or the end of its job. An exception that escapes a worker is written to the log as
// a PANIC and the process goes on.
#pragma once

#include <functional>
#include <string>

namespace base::worker {

// Starts `fn` on a new detached thread named `name` (at most 15 characters are kept). Returns
// false when the thread could not be started.
bool spawn(std::string name, std::function<void()> fn);

}  // namespace base::worker
