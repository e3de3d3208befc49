// The web views' hardware acceleration, chosen once before the first window.
//
// Implements: the GL renderer probe started beside the start-up, waited for at the first window
// (1.5 s at most), and the policy it gives (see acceleration.cpp), logged once setup has run.
// Leaves out on Linux: nothing beyond acceleration.cpp's (Wayland displays).
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "base/worker.hpp"
#include "platform/gtk_shell.hpp"

namespace platform {

void Shell::expect_gl_renderer(std::string setting, std::shared_future<std::optional<std::string>> renderer) {
  gl_setting_ = std::move(setting);
  gl_renderer_ = std::move(renderer);
}

void Shell::choose_acceleration_once() {
  // The probe started with the program and is done long before the first window on most machines;
  // one that hangs (a broken driver) must not hold the windows back.
  constexpr std::chrono::milliseconds kProbeLimit{1500};
  std::optional<std::string> renderer;
  bool late = false;
  const auto asked = std::chrono::steady_clock::now();
  if (gl_renderer_.valid()) {
    if (gl_renderer_.wait_for(kProbeLimit) == std::future_status::ready)
      renderer = gl_renderer_.get();
    else
      late = true;
  }
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
  const AccelerationChoice c = choose_acceleration(gl_setting_, renderer);
  acceleration_ = c.policy;
  acceleration_line_ = std::string("web views: hardware acceleration ") +
                       (c.policy == Acceleration::Always ? "on" : "off") + " (" +
                       (late ? "the GL probe did not answer in time" : c.why) + "; the windows waited " +
                       std::to_string(waited) + " ms for it)";
}

// Starts the GL renderer probe beside the start-up (it opens a display connection of its own), or
// none when the troubleshooting setting forces the choice.
std::shared_future<std::optional<std::string>> start_gl_probe(const std::string& setting) {
  if (forced_acceleration(setting)) return {};
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  std::shared_future<std::optional<std::string>> answer = promise->get_future().share();
  if (!base::worker::spawn("gl-probe", [promise] { promise->set_value(probe_gl_renderer()); }))
    promise->set_value(std::nullopt);
  return answer;
}

}  // namespace platform
