/*
 * Looks up the converter; a tools folder that fails is passed as none, not as an error.
 */
#include "media/ffmpeg.hpp"

#include "base/paths.hpp"
#include "media/folders.hpp"

namespace fs = std::filesystem;

namespace media {

std::optional<fs::path> ffmpeg(const app::Handle& app) {
  auto tools = tools_dir(app);
  return base::paths::find_ffmpeg(tools ? std::optional<fs::path>(*tools) : std::nullopt);
}

}  // namespace media
