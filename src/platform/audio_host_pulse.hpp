// The audio host over PulseAudio (and PipeWire through pipewire-pulse): the source list and a
// record stream per capture run. Start-up puts it in the services as their audio host.
#pragma once

#include "app/services.hpp"
#include "listening/audio_host.hpp"

namespace platform {

// Each host it makes opens its own connection to the sound server.
listening::AudioHostFactory pulse_host_factory();

}  // namespace platform
