// Speech model downloads: `ensure_model` makes the chosen model ready on a worker of its own. The
// streaming models and the local Whisper models are archives of the speech library's model
// releases; each is fetched whole (verified against its announced length), unpacked into a
// temporary folder inside "models" with extraction that cannot write outside it, and renamed into
// place only when it is complete, so a half model is never taken for a ready one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>

#include "app/app_handle.hpp"
#include "app/commands.hpp"
#include "app/context.hpp"
#include "app/services.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace models {

// A download's progress, a union of shapes by `status` (declared with the command table); every
// payload names its `model`, since two downloads can run at once.
using ModelProgress = app::commands::FreeJson<"ModelProgress">;
inline constexpr app::Event<ModelProgress> kModelProgress{"model-progress"};
// The model (its id) is ready to listen with.
inline constexpr app::Event<std::string> kModelReady{"model-ready"};

// Where the speech library publishes its model archives. A setting: "speech_models_url" in the data
// folder's "services.json" replaces it (tests point it at a server on 127.0.0.1).
inline constexpr std::string_view kDefaultReleaseUrl =
    "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models";
std::string release_url(const app::Handle& app);

// Registers ensure_model.
void register_commands(app::commands::Table& t);

// What one archive download is: where it comes from, where it goes, and how a complete unpacked
// folder is recognised.
struct Archive {
  std::string url;
  std::filesystem::path models;  // the models folder
  std::string top;               // the archive's top-level folder
  std::string target;            // the folder name it ends up under in `models`
  std::filesystem::path file;    // where the archive is written while it is fetched
  std::function<bool(const std::filesystem::path&)> complete;
};

struct Hooks {
  // Called with each "model-progress" payload, at most one progress every `progress_every`.
  std::function<void(const Json&)> progress;
  std::chrono::milliseconds progress_every{500};
  // Whisper downloads report progress per 4 MiB instead, and only with a known size.
  bool per_4mib = false;
  std::shared_ptr<app::Clock> clock;
  std::stop_token stop;
  // A transfer slower than this many bytes per second for 30 s has stalled.
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{30};
};

// Fetches the archive into `archive.file`: the transfer's error text on failure (the partial
// file stays behind and is replaced by the next attempt).
Result<std::uint64_t> fetch(app::Http& http, const Archive& archive, const Hooks& hooks);

// Unpacks `file` into a temporary folder inside `models`, checks the top-level folder with
// `complete` and renames it to models/target. Refuses (and writes nothing outside the temporary
// folder for) absolute entries, ".." entries, links that lead outside and anything but files,
// folders and such links. The error is the reason; the temporary folder is always removed.
Result<std::filesystem::path> unpack(const Archive& archive);

// The whole download of a streaming model ("nemotron-160", "nemotron-560"): the model's folder, or
// the error text of the "model-progress" error.
Result<std::filesystem::path> download_streaming(app::Http& http, const app::Handle& app, const std::string& model,
                                                 const Hooks& hooks);
// The same for a local Whisper model id.
Result<std::filesystem::path> download_whisper(app::Http& http, const app::Handle& app, const std::string& model,
                                               const Hooks& hooks);

// The model downloads running now, by model id: one at a time per model, however often and from
// however many windows it is asked for. Start-up puts one in the context; each test builds its own.
class Downloads {
 public:
  // True when no download of `model` ran and this one may start; false when one runs already.
  bool claim(const std::string& model);
  // The download of `model` has ended (or never started).
  void release(const std::string& model);
  // Downloads running now (tests).
  int running() const;

 private:
  mutable std::mutex lock_;  // a leaf lock
  std::set<std::string> running_;
};

// Starts the work of ensure_model and returns at once (a second request for a model whose download
// runs joins it: the running download's events reach every window). The context's Downloads keep
// the count; the worker keeps them alive until it ends.
void ensure_model(Context& ctx, const std::string& model);

}  // namespace models
