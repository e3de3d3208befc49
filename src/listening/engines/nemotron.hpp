// The local streaming engine's model folders: which folder belongs to which model id and whether
// a folder is complete. The recognizer itself is not part of this build yet.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace listening::engines::nemotron {

// The folder name of a streaming model id ("nemotron-160", "nemotron-560"); none for other ids.
std::optional<std::string_view> folder_name(std::string_view model_id);

// The first file name in byte order inside `folder` that starts with `prefix` and ends with
// ".onnx", joined with the folder; none when the folder cannot be read or nothing qualifies.
std::optional<std::filesystem::path> pick(const std::filesystem::path& folder, std::string_view prefix);

// True when the folder has an encoder, a decoder and a joiner model file and "tokens.txt".
bool model_ready(const std::filesystem::path& folder);

// What start_listening answers for a complete streaming model folder until the streaming
// recognizer is built into the program.
inline constexpr std::string_view kNotInBuild = "The streaming engine is not available in this build.";

}  // namespace listening::engines::nemotron
