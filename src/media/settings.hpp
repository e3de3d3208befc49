// The media area's outside addresses: the video tool's release, the video site and the stock
// pictures and videos, with the data folder's "services.json" over the defaults.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/app_handle.hpp"

namespace media {

// Outside addresses of the media area. The defaults are the real services; tests point them at a
// server on 127.0.0.1 (https with a certificate of their own, trusted through `ca_file`).
struct Settings {
  std::string tool_url = "https://github.com/yt-dlp/yt-dlp/releases/latest/download/yt-dlp_linux";
  std::string checksums_url = "https://github.com/yt-dlp/yt-dlp/releases/latest/download/SHA2-256SUMS";
  std::string tool_asset = "yt-dlp_linux";  // the name the checksum list gives the tool
  std::string watch_host = "www.youtube.com";
  std::string thumbnail_host = "i.ytimg.com";
  std::string picture_host = "images.pexels.com";
  std::string video_host = "videos.pexels.com";
  std::optional<std::filesystem::path> ca_file;  // trusted instead of the system's certificates
};
// The settings in force for this data folder: the defaults with the values of the data folder's
// "services.json" over them: "ytdlp_url", "ytdlp_checksums_url", "ytdlp_asset",
// "youtube_watch_host", "youtube_thumbnail_host", "stock_picture_host", "stock_video_host" and
// "media_ca_file".
Settings settings(const app::Handle& app);

}  // namespace media
