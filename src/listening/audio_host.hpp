// The audio-input layer the capture thread talks to: the list of input devices, one device's
// default input configuration, and a record stream that hands raw interleaved blocks to a
// callback on the audio system's own thread. The desktop build puts the PulseAudio host behind
// it (src/platform); tests put a double in its place, so the core never sees the audio system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace listening {

// The raw sample formats a device may deliver. Only the first three are turned into samples;
// `Other` stands for every format the capture refuses.
enum class SampleFormat { F32, S16, U16, Other };

struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;  // frames per second
  SampleFormat format = SampleFormat::Other;
};

// One callback's bytes: whole frames of `channels` interleaved samples in the stream's format
// (native byte order). Called on the audio system's thread.
using BlockFn = std::function<void(const void* data, std::size_t bytes)>;
// A failure of a stream that had started (device gone, server gone). Called at most once, on the
// audio system's thread; no block follows it.
using StreamErrorFn = std::function<void(const std::string& why)>;

class InputStream {
 public:
  // Destroying the stream closes it: once the destructor has returned no callback runs any more.
  virtual ~InputStream() = default;
  virtual Result<void> start() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  // The device's name as the input list shows it; none when it cannot be read.
  virtual std::optional<std::string> name() const = 0;
  // The device's own configuration; the error is the layer's text.
  virtual Result<StreamConfig> default_config() = 0;
  // A stopped stream in `config`; the error is the layer's text.
  virtual Result<std::unique_ptr<InputStream>> build_stream(const StreamConfig& config, BlockFn on_block,
                                                            StreamErrorFn on_error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // Names of the input-capable devices in the host's order, unreadable names left out.
  virtual Result<std::vector<std::string>> input_names() = 0;
  // The first input device whose name equals `name` exactly; null when none does or the devices
  // cannot be listed.
  virtual std::unique_ptr<InputDevice> input_named(const std::string& name) = 0;
  // The system's default input device; null when there is none.
  virtual std::unique_ptr<InputDevice> default_input() = 0;
};

// How the audio system is reached: the factory in the services bundle (app::Services::audio_host),
// the PulseAudio host in the program, a double in tests.
using HostFactory = std::function<std::unique_ptr<AudioHost>()>;

// A new connection to the audio system for one use (a listing or a capture run); null when there
// is no audio system to reach.
using AudioHostFactory = std::function<std::unique_ptr<AudioHost>()>;

}  // namespace listening
