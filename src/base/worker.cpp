#include "base/worker.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <thread>

#include "base/log.hpp"

namespace base::worker {

bool spawn(std::string name, std::function<void()> fn) {
  try {
    std::thread([name = std::move(name), fn = std::move(fn)] {
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      try {
        fn();
      } catch (const std::exception& e) {
        base::logging::panic(name, e.what());
      } catch (...) {
        base::logging::panic(name, "unknown exception");
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace base::worker
