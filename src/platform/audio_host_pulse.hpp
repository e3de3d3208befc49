// The audio host over PulseAudio (and PipeWire through pipewire-pulse): the source list and a
// record stream per capture run. The shell installs it with listening::set_host_factory at start-up.
#pragma once

#include "listening/audio_host.hpp"

namespace platform {

// A factory for listening::set_host_factory: each host opens its own connection to the sound server.
listening::HostFactory pulse_host_factory();

}  // namespace platform
