// Whisper models run through the speech library's offline recognizer: the model folder's files,
// the checks that keep a broken model from taking the program down, loading, and decoding one
// span at a time per loaded model.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "listening/engines/stt_decoder.hpp"

namespace listening::engines::sherpa {

struct WhisperFiles {
  std::filesystem::path encoder, decoder, tokens;
};

// The model's files in `folder`: for encoder and decoder the first name in byte order that
// contains "encoder" (or "decoder") and ends in ".onnx", for the token table the first that ends
// in "tokens.txt". None when the folder cannot be read or one of them is missing.
std::optional<WhisperFiles> whisper_files(const std::filesystem::path& folder);

// The library's version string, and an error when it is not the version our declarations match.
Result<std::string> library_version();

// What an ONNX file declares at its top level: metadata keys and values, graph input and output
// names. Fails when the file is not a well-formed protobuf message at that level.
struct OnnxSummary {
  std::vector<std::pair<std::string, std::string>> metadata;
  std::vector<std::string> inputs, outputs;
};
Result<OnnxSummary> read_onnx_summary(const std::filesystem::path& file);

// Loads a Whisper model folder. `debug` makes the library print its configuration (tests).
Result<std::shared_ptr<listening::engines::LoadedModel>> load_whisper(const std::string& id,
                                                                      const std::filesystem::path& folder,
                                                                      bool debug = false);

}  // namespace listening::engines::sherpa
