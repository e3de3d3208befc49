// Listening: the commands that start and stop a listening run and say what is available, the
// capture thread that turns the chosen input device into 16 kHz mono samples in ListenState, and
// the block handler that does the conversion on the audio system's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/commands.hpp"
#include "base/result.hpp"
#include "listening/audio_host.hpp"
#include "listening/convert.hpp"
#include "listening/engines/segmented.hpp"
#include "listening/listen_state.hpp"

namespace listening {

// Registers start_listening, stop_listening, speech_engines and list_audio_inputs.
void register_commands(app::commands::Table& t);

struct StartArgs {
  std::optional<std::string> device;
  std::string model;
  std::optional<std::string> session_name;
  std::optional<std::string> continue_session;
};

// "started", "already", or the refusal text; a refusal changes nothing.
Result<std::string> start_listening(app::Handle& app, ListenState& state, const StartArgs& args);
// The closed recording's folder as text, or none.
std::optional<std::string> stop_listening(ListenState& state, const std::optional<std::string>& summary);
Json speech_engines();
Json list_audio_inputs();

// The local segmented engine as start_listening reaches it. The defaults are the functions of
// segmented.hpp; tests put doubles in their place (set_local_engine({}) restores the defaults).
struct LocalEngine {
  std::function<bool(const app::Handle&, const std::string&)> model_ready;
  std::function<Result<void>(const app::Handle&, const ListenState&, const std::string&)> ensure_model;
  std::function<void(app::Handle&, engines::SegmenterParams, ListenState, std::uint64_t)> spawn;
};
void set_local_engine(LocalEngine engine);

// Starts the capture thread for `generation` on the device named `device` (none or empty: the
// default input); returns at once.
void spawn_capture(app::Handle& app, const std::optional<std::string>& device, ListenState state,
                   std::uint64_t generation);

// The capture thread's body on a given host: sets up the stream, watches until the run ends,
// closes the stream. Blocks; spawn_capture runs it on a worker.
void run_capture(app::Handle& app, AudioHost& host, const std::optional<std::string>& device, const ListenState& state,
                 std::uint64_t generation, std::stop_token stop = {});

}  // namespace listening
