// The media converter (ffmpeg), found, never fetched: the data folder's "tools" folder first, then
// the folders of PATH.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/app_handle.hpp"

namespace media {

// ffmpeg in the "tools" folder, then in the absolute folders of `path_env` (PATH); empty and
// relative entries are passed over, so no lookup ever happens in the working folder.
std::optional<std::filesystem::path> ffmpeg_in(const std::optional<std::filesystem::path>& tools,
                                               std::string_view path_env);
std::optional<std::filesystem::path> ffmpeg(const app::Handle& app);

}  // namespace media
