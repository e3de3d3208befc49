// A process service that starts nothing: for suites where no outside program may run (the
// recording's media converter among them), so what they check on disk stays as they left it.
#pragma once

#include <memory>

#include "app/services.hpp"

namespace testing_support {

class NoProcesses : public app::Processes {
 public:
  Result<std::unique_ptr<app::Child>> start(const std::vector<std::string>&, const app::ProcessOptions&) override {
    return err("no processes in this test");
  }
};

inline std::shared_ptr<app::Processes> no_processes() { return std::make_shared<NoProcesses>(); }

}  // namespace testing_support
