/*
 * Lays the data folder's service settings over the built-in defaults; a key that has no value
 * leaves its member at the default.
 */
#include "media/settings.hpp"

#include <utility>

#include "app/service_settings.hpp"

namespace fs = std::filesystem;

namespace media {

Settings settings(const app::Handle& app) {
  Settings s;
  // Member pointers tie each key to the field it overrides, so one loop serves every text setting.
  for (auto [key, member] :
       {std::pair{"ytdlp_url", &Settings::tool_url}, std::pair{"ytdlp_checksums_url", &Settings::checksums_url},
        std::pair{"ytdlp_asset", &Settings::tool_asset}, std::pair{"youtube_watch_host", &Settings::watch_host},
        std::pair{"youtube_thumbnail_host", &Settings::thumbnail_host},
        std::pair{"stock_picture_host", &Settings::picture_host}, std::pair{"stock_video_host", &Settings::video_host}})
    if (auto v = app::service_setting(app, key)) s.*member = *v;
  if (auto ca = app::service_setting(app, "media_ca_file")) s.ca_file = fs::path(*ca);
  return s;
}

}  // namespace media
