#include "media/ffmpeg.hpp"

#include <cstdlib>
#include <vector>

#include "base/paths.hpp"
#include "media/folders.hpp"

namespace fs = std::filesystem;

namespace media {

std::optional<fs::path> ffmpeg_in(const std::optional<fs::path>& tools, std::string_view path_env) {
  std::vector<fs::path> first;
  if (tools) first.push_back(*tools);
  return base::paths::find_program("ffmpeg", first, path_env);
}

std::optional<fs::path> ffmpeg(const app::Handle& app) {
  auto tools = tools_dir(app);
  const char* path = std::getenv("PATH");
  return ffmpeg_in(tools ? std::optional<fs::path>(*tools) : std::nullopt, path ? path : "");
}

}  // namespace media
