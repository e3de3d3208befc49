// The online speech engine: the operator's service key (kept in the keyring, never shown, logged
// or written elsewhere), the spend gate that streams audio only while someone speaks, the reading
// of the service's results, and the cloud thread that streams the microphone over a secure
// WebSocket and turns the results into the same events as the local engines.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_handle.hpp"
#include "app/commands.hpp"
#include "app/services.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "listening/listen_state.hpp"

namespace listening::engines::deepgram {

// ---- the key ------------------------------------------------------------------------------------

// Where the key lives in the keyring.
inline constexpr std::string_view kKeyringService = "org.orvane.Orvane";
inline constexpr std::string_view kKeyringAccount = "deepgram-api-key";
inline constexpr std::string_view kBadKey = "That does not look like a Deepgram API key.";

// The older plain key file in the data folder (created with its parents when missing).
Result<std::filesystem::path> key_path(const app::Handle& app);
// The stored key, trimmed; a key still in the older file is moved into the keyring (the file is
// removed only once the keyring took it). None when nothing usable is stored.
std::optional<std::string> load_key(const app::Handle& app, app::Keyring& keyring);
// Stores, replaces or (for a blank key) removes the key.
Result<void> set_deepgram_key(const app::Handle& app, app::Keyring& keyring, const std::string& key);

// ---- the service ------------------------------------------------------------------------------

// The service's address and, for tests, a certificate file to trust instead of the system's.
// Both come from the data folder's "services.json" ("deepgram_host", "deepgram_ca_file"); the
// host may carry a port ("127.0.0.1:8443").
struct Endpoint {
  std::string host = "api.deepgram.com";
  std::optional<std::filesystem::path> ca_file;
};
Endpoint endpoint(const app::Handle& app);

inline constexpr std::string_view kListenQuery =
    "/v1/listen?model=nova-3&language=en&encoding=linear16&sample_rate=16000&channels=1&interim_results=true"
    "&endpointing=300&utterance_end_ms=1000&punctuate=true";
inline constexpr std::string_view kFinalize = R"({"type":"Finalize"})";
inline constexpr std::string_view kKeepAlive = R"({"type":"KeepAlive"})";
inline constexpr std::string_view kCloseStream = R"({"type":"CloseStream"})";
inline constexpr std::string_view kRejected = "Deepgram rejected the API key.";

// One result of the service: its text (trimmed) and the two end marks.
struct ParsedResult {
  std::string text;
  bool is_final = false;
  bool speech_final = false;
};
std::optional<ParsedResult> parse_result(const Json& message);

// 16-bit little-endian PCM of the samples as the service expects them.
std::string pcm16(const float* samples, std::size_t n);

// ---- the spend gate ---------------------------------------------------------------------------

enum class GateAction { Keep, Open, Close, Paused, Idle };

struct SpendGate {
  std::deque<std::pair<std::uint64_t, float>> history;
  std::uint64_t opened_at = 0;
  std::uint64_t last_voice = 0;
  float seed_floor = 0;
  bool open = true;

  SpendGate(std::uint64_t at, float seed) : opened_at(at), last_voice(at), seed_floor(seed) {}
  std::pair<GateAction, std::uint64_t> step(std::uint64_t position, float level);
};

// The RMS of the newest samples up to `clock` (at most 8000); 0 with none.
float gate_level(const std::deque<float>& samples, std::uint64_t sample_clock, std::uint64_t clock);

// ---- the cloud thread ---------------------------------------------------------------------------

// Starts the cloud thread for this run (it ends when listening stops or a newer run starts),
// connecting through `sockets`; false when the thread could not be started.
bool spawn(app::Handle& app, const std::shared_ptr<app::Clock>& clock, std::shared_ptr<app::WebSockets> sockets,
           ListenState state, std::uint64_t generation, std::string key, Endpoint where);
// Waits (at most `bound`) until every cloud thread has handed its last words to the recording.
void wait_drained(app::Clock& clock, std::chrono::milliseconds bound);

void register_commands(app::commands::Table& t);

}  // namespace listening::engines::deepgram
