// What command bodies and workers may ask of the running application: the data folder, events
// to every window, and the system opener. The desktop shell implements it; tests give a fake with
// a temporary data folder and a recorder for events.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace app {

class Handle {
 public:
  virtual ~Handle() = default;

  // The per-user data folder ($XDG_DATA_HOME/<identifier>); not created here. Fails with the
  // shell's error text when it cannot be determined.
  virtual Result<std::filesystem::path> data_dir() const = 0;

  // Sends an event to every window. Callable from any thread; never fails (delivery failures are
  // dropped, as a closed window would drop them).
  virtual void emit(std::string_view event, const Json& payload) = 0;

  // Starts the system opener (xdg-open) with one argument and does not wait for it.
  virtual Result<void> open(const std::string& target) = 0;
};

}  // namespace app
