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
#include <string>
#include <vector>

#include "app_handle.hpp"
#include "audio_host.hpp"
#include "commands.hpp"
#include "listen_state.hpp"
#include "resampler.hpp"
#include "result.hpp"
#include "segmented.hpp"

namespace audio {

// Registers start_listening, stop_listening, speech_engines and list_audio_inputs.
void register_commands(commands::Table& t);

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
  std::function<void(app::Handle&, SegmenterParams, ListenState, std::uint64_t)> spawn;
};
void set_local_engine(LocalEngine engine);

// Starts the capture thread for `generation` on the device named `device` (none or empty: the
// default input); returns at once.
void spawn_capture(app::Handle& app, const std::optional<std::string>& device, ListenState state,
                   std::uint64_t generation);

// The capture thread's body on a given host: sets up the stream, watches until the run ends,
// closes the stream. Blocks; spawn_capture runs it on a worker.
void run_capture(app::Handle& app, AudioHost& host, const std::optional<std::string>& device, const ListenState& state,
                 std::uint64_t generation);

// Mono from interleaved samples: the average of the channels that carry at least 1 % of the
// strongest channel's energy (all channels when every one is silent).
std::vector<float> downmix(std::span<const float> interleaved, std::uint16_t channels);
// The same into `out` (replacing its contents), so the audio thread can reuse one buffer.
void downmix_into(std::span<const float> interleaved, std::uint16_t channels, std::vector<float>& out);

// Raw bytes of whole samples in `format` to 32-bit float; a trailing partial sample is ignored.
void convert_samples(SampleFormat format, const void* data, std::size_t bytes, std::vector<float>& out);

// The per-stream conversion on the audio system's thread: format → float, downmix, 16 kHz,
// level, the shared buffer and clock, and the recording.
class BlockHandler {
 public:
  BlockHandler(ListenState state, StreamConfig config, std::shared_ptr<std::atomic<bool>> sound_seen);
  void on_raw(const void* data, std::size_t bytes);
  void on_samples(std::span<const float> interleaved);
  const Resampler& resampler() const { return resampler_; }

 private:
  ListenState state_;
  StreamConfig config_;
  std::shared_ptr<std::atomic<bool>> sound_seen_;
  Resampler resampler_;
  // Reused from block to block so the audio thread does not allocate for them.
  std::vector<float> raw_, mono_, block16_;
};

// Appends a 16 kHz block to the shared buffer (trimmed to kMaxSamples) and advances the clock,
// together under the sample-buffer lock.
void append_samples(const ListenState& state, std::span<const float> block16);

}  // namespace audio
