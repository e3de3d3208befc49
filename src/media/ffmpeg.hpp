// The media converter (ffmpeg), found, never fetched: the data folder's "tools" folder first, then
// the converter's system folders and the folders of PATH (base::paths::find_ffmpeg, the lookup the
// recordings use too).
#pragma once

#include <filesystem>
#include <optional>

#include "app/app_handle.hpp"

namespace media {

std::optional<std::filesystem::path> ffmpeg(const app::Handle& app);

}  // namespace media
