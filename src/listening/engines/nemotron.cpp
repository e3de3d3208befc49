#include "listening/engines/nemotron.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace listening::engines::nemotron {

std::optional<std::string_view> folder_name(std::string_view model_id) {
  if (model_id == "nemotron-160") return "sherpa-onnx-nemotron-3.5-asr-streaming-0.6b-160ms-int8-2026-06-11";
  if (model_id == "nemotron-560") return "sherpa-onnx-nemotron-3.5-asr-streaming-0.6b-560ms-int8-2026-06-11";
  return std::nullopt;
}

std::optional<fs::path> pick(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".onnx")) names.push_back(std::move(name));
  }
  if (names.empty()) return std::nullopt;
  return folder / *std::min_element(names.begin(), names.end());
}

bool model_ready(const fs::path& folder) {
  std::error_code ec;
  return pick(folder, "encoder") && pick(folder, "decoder") && pick(folder, "joiner") &&
         fs::exists(fs::symlink_status(folder / "tokens.txt", ec));
}

}  // namespace listening::engines::nemotron
