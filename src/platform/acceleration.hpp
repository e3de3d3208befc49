// Whether the web views composite with the GPU: chosen once at start from the machine's GL
// renderer, or forced by the troubleshooting setting ORVANE_GL_POLICY (never, always, auto).
//
// Accelerated compositing over a software GL renderer (no GPU driver: virtual machines, many older
// laptops, Xvfb) leaves the console's layers unpainted; without GL, WebKit paints every page
// itself, which is right everywhere but slow for a 1080p video. So acceleration is on only where a
// real GPU answers. This header needs no GTK: the choice is a pure rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class Acceleration { Never, Always };

struct AccelerationChoice {
  Acceleration policy = Acceleration::Never;
  std::string why;  // for the log: the renderer, or the setting that forced the choice
};

// True for the renderers Mesa and others draw with on the CPU (llvmpipe, softpipe, swrast, ...).
bool software_renderer(std::string_view renderer);

// The policy ORVANE_GL_POLICY forces ("never" or "always", in any letter case); none for auto.
std::optional<Acceleration> forced_acceleration(std::string_view setting);

// `setting`: the value of ORVANE_GL_POLICY (empty when unset; an unknown value counts as auto).
// `renderer`: the GL renderer string, or none when no GL display could be had.
AccelerationChoice choose_acceleration(std::string_view setting, const std::optional<std::string>& renderer);

// The GL renderer of the X display named by $DISPLAY, through EGL over XCB (none when EGL, the
// display or a context cannot be had). Takes tens of milliseconds; any thread, beside GTK's.
std::optional<std::string> probe_gl_renderer();

}  // namespace platform
