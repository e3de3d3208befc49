// Listening: the commands that start and stop a listening run and say what is available, the
// capture that turns the chosen input device into 16 kHz mono samples in ListenState, and the
// block handler that does the conversion on the audio system's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/commands.hpp"
#include "app/services.hpp"
#include "base/result.hpp"
#include "listening/audio_host.hpp"
#include "listening/convert.hpp"
#include "listening/engines/segmented.hpp"
#include "listening/listen_state.hpp"

namespace listening {

// Registers start_listening, stop_listening, speech_engines and list_audio_inputs.
void register_commands(app::commands::Table& t);

// The arguments of start_listening, as the command decodes them.
struct StartArgs {
  std::optional<std::string> device;
  std::string model;
  std::optional<std::string> session_name;
  std::optional<std::string> continue_session;
  static constexpr auto fields() {
    using app::commands::field;
    return std::tuple{field("device", &StartArgs::device), field("model", &StartArgs::model),
                      field("sessionName", &StartArgs::session_name),
                      field("continueSession", &StartArgs::continue_session)};
  }
};

// "started", "already", or the refusal text; a refusal (an engine that is not ready, an input
// that cannot be opened, an engine thread that cannot be made) changes nothing: not running, no
// recording, the same generation and buffer.
Result<std::string> start_listening(Context& ctx, const StartArgs& args);
// The closed recording's folder as text, or none.
std::optional<std::string> stop_listening(ListenState& state, const std::optional<std::string>& summary);
std::map<std::string, bool> speech_engines();
std::vector<std::string> list_audio_inputs(const AudioHostFactory& hosts);

// Starts a prepared engine thread for `generation`; false when the thread cannot be created.
using EngineLaunch = std::function<bool(app::Handle&, std::shared_ptr<app::Clock>, engines::SegmenterParams,
                                        ListenState, std::uint64_t)>;

// The local segmented engine as start_listening reaches it: the functions of segmented.hpp unless
// the context's area state holds another (tests put doubles there).
struct LocalEngine {
  std::function<bool(const app::Handle&, const std::string&)> model_ready;
  std::function<Result<void>(const app::Handle&, const ListenState&, const std::string&)> ensure_model;
  // What the engine thread needs before listening starts (the decoding state); its failure text
  // is start_listening's answer.
  std::function<Result<EngineLaunch>(const ListenState&)> prepare;
};
LocalEngine segmented_engine();

// An input stream opened and started for one run. Its blocks are dropped until the run is armed,
// so the buffer and the recording begin together; destroying it closes the stream first.
struct Capture {
  std::unique_ptr<AudioHost> host;  // kept when opened through a factory: the stream lives on its connection
  std::unique_ptr<InputDevice> device;
  std::unique_ptr<InputStream> stream;
  std::string label;
  std::shared_ptr<std::atomic<bool>> sound_seen = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> armed = std::make_shared<std::atomic<bool>>(false);
  struct Failure;
  std::shared_ptr<Failure> failure;
  ~Capture();
};

// Opens and starts the input named `device` (none or empty: the default input) on `host`. The
// error is the status text ("No input device found.", "Config error: …", "Unsupported sample
// format.", "Capture error: …", "Could not start capture.").
Result<std::unique_ptr<Capture>> open_capture(AudioHost& host, const std::optional<std::string>& device,
                                              const ListenState& state);
// The same through a factory (no audio system: "No input device found.").
Result<std::unique_ptr<Capture>> open_capture(const AudioHostFactory& hosts, const std::optional<std::string>& device,
                                              const ListenState& state);

// Arms the capture and watches it on a worker until the run of `generation` ends; false when the
// worker cannot be created (the capture is closed then).
bool watch_capture(app::Handle& app, const std::shared_ptr<app::Clock>& clock, std::unique_ptr<Capture> capture,
                   const ListenState& state, std::uint64_t generation);

// Opens the input and watches it on a worker; a failure to open is told as "listen-status".
void spawn_capture(app::Handle& app, const AudioHostFactory& hosts, const std::shared_ptr<app::Clock>& clock,
                   const std::optional<std::string>& device, const ListenState& state, std::uint64_t generation);

// The audio system of the context's area state (start-up puts the real one in, tests a fake); an
// empty factory when there is none: no inputs, and capture finds no device.
AudioHostFactory audio_hosts(const Context& ctx);
void use_audio_hosts(Context& ctx, AudioHostFactory hosts);

// Opens the input on `host` and watches it on the calling thread until the run ends; a failure
// to open is told as "listen-status".
void run_capture(app::Handle& app, AudioHost& host, app::Clock& clock, const std::optional<std::string>& device,
                 const ListenState& state, std::uint64_t generation, const std::stop_token& stop = {});

}  // namespace listening
