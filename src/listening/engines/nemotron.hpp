// The local streaming speech engine: its model folders, the recognizer built from one through the
// speech library's online recognizer, the decoding state of one streaming thread (which turns the
// recognizer's growing token list into partial and final texts) and the thread itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "app/services.hpp"
#include "base/result.hpp"
#include "listening/listen_state.hpp"

namespace listening::engines::nemotron {

// The folder name of a streaming model id ("nemotron-160", "nemotron-560"); none for other ids.
std::optional<std::string_view> folder_name(std::string_view model_id);

// The first file name in byte order inside `folder` that starts with `prefix` and ends with
// ".onnx", joined with the folder; none when the folder cannot be read or nothing qualifies.
std::optional<std::filesystem::path> pick(const std::filesystem::path& folder, std::string_view prefix);

// True when the folder has an encoder, a decoder and a joiner model file and "tokens.txt".
bool model_ready(const std::filesystem::path& folder);

// The book names handed to the recognizer as hotwords: 93 lines, each ended by a line feed.
std::string_view hotwords();

inline constexpr std::string_view kLoadFailed = "Could not load the Nemotron speech model.";

// One recognizer stream: fed samples, decoded while ready, read as the library's JSON result.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual void accept(const std::vector<float>& samples) = 0;
  virtual bool ready() = 0;
  virtual void decode() = 0;
  // The result so far as JSON; none when the library gives none.
  virtual std::optional<std::string> result_json() = 0;
};

// A loaded recognizer. Streams of one recognizer are stepped one at a time: `step_lock` is held
// across a whole decoding step, so a thread of an older run still finishing its last tick never
// steps the recognizer together with the new run's thread. No lock of the listening state is held
// while it is.
class Recognizer {
 public:
  virtual ~Recognizer() = default;
  virtual std::unique_ptr<Stream> new_stream() = 0;
  std::mutex step_lock;
};

struct RecognizerOptions {
  bool debug = false;  // the library prints the configuration it parsed (tests)
};

// Builds the recognizer for a model folder; the error is kLoadFailed, and `why` (when given)
// receives what went wrong, for the log.
Result<std::shared_ptr<Recognizer>> create_recognizer(const std::filesystem::path& folder,
                                                      RecognizerOptions options = {}, std::string* why = nullptr);

// The token texts joined into words: special tokens ("<...>") and empty ones left out, the word
// marks U+2581 turned into blanks, blanks collapsed and trimmed.
std::string clean(const std::vector<std::string>& tokens);

// One output of a decoding step.
struct Out {
  bool final = false;
  std::string text;
  std::uint64_t seg = 0;
  std::uint64_t position = 0;  // finals: the sample-clock position of the last token
  bool operator==(const Out&) const = default;
};

struct StepResult {
  std::vector<Out> outs;
  bool decoded = false;
};

// The decoding state of one streaming thread.
class Engine {
 public:
  // Starts a stream at sample position `clock`: audio captured before it is never fed.
  // `long_stream` replaces kLongStream (benchmarks compare against a stream that is never cut
  // short: infinity).
  Engine(std::shared_ptr<Recognizer> recognizer, std::uint64_t clock, float long_stream = kLongStream);

  // One tick: feeds the audio of the shared buffer from `fed` up to `clock` (from
  // `first_buffered` when older audio has already left the buffer), decodes while the stream is
  // ready, and turns the result into outputs. Takes the sample-buffer lock only to copy.
  StepResult step(std::uint64_t clock, std::uint64_t first_buffered, const ListenState& state);

  // Seconds of continuous speech after which a cut also starts a new stream, so that the stream
  // (and every step's cost with it) stays bounded while nobody pauses for a second.
  static constexpr float kLongStream = 30.0f;

  std::uint64_t base() const { return base_; }
  std::uint64_t fed() const { return fed_; }
  std::size_t committed() const { return committed_; }
  std::uint64_t seg() const { return seg_; }

 private:
  struct Token {
    std::string text;
    float time;
  };
  void reset(std::uint64_t new_base);

  std::string last_partial_;
  std::shared_ptr<Recognizer> recognizer_;
  std::unique_ptr<Stream> stream_;
  std::uint64_t base_;
  std::uint64_t fed_;
  std::size_t committed_ = 0;
  std::uint64_t seg_ = 0;
  float long_stream_;
};

// Starts the streaming thread for `generation`; returns at once, false when the thread cannot be
// created. `app` must outlive the thread. Ticks and timers follow `clock`.
bool spawn(app::Handle& app, std::shared_ptr<app::Clock> clock, ListenState state, std::uint64_t generation,
           std::shared_ptr<Recognizer> recognizer);

// Streaming threads that have not ended yet (tests).
int streaming_threads();

// The process-wide streaming-recognizer cache of start_listening: the recognizer for `model_id`,
// built from `folder` when the cache holds another model's (or none). A failure leaves the cache
// as it was. The cache lock is held across the build.
Result<std::shared_ptr<Recognizer>> cached_recognizer(const std::string& model_id, const std::filesystem::path& folder);

}  // namespace listening::engines::nemotron
