// Placeholder until the local segmented engine is built: no local model is ever ready.
#include "segmented.hpp"

namespace audio {

// Without "/" or "\" among the allowed characters an id stays a single path component. "." and
// ".." are refused by name because the character test alone would pass them.
bool valid_model_id(const std::string& id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
  return true;
}

std::filesystem::path models_dir(const app::Handle& app) {
  auto d = app.data_dir();
  // With no data folder the path is relative to the working directory. A failure to create it is
  // dropped, so the returned folder may not exist.
  std::filesystem::path p = (d ? *d : std::filesystem::path(".")) / "models";
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  return p;
}

bool local_model_ready(const app::Handle&, const std::string&) { return false; }

Result<void> ensure_local_model(const app::Handle&, const ListenState&, const std::string&) {
  return err("local models are not available in this build");
}

void spawn_segmenter(app::Handle&, SegmenterParams, ListenState, std::uint64_t) {}

}  // namespace audio
