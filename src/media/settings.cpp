#include "media/settings.hpp"

#include <mutex>
#include <utility>

#include "app/service_settings.hpp"

namespace fs = std::filesystem;

namespace media {

namespace {

std::mutex g_settings_mutex;
Settings g_settings;

}  // namespace

Settings settings() {
  std::lock_guard l(g_settings_mutex);
  return g_settings;
}

void set_settings(Settings s) {
  std::lock_guard l(g_settings_mutex);
  g_settings = std::move(s);
}

Settings settings(const app::Handle& app) {
  Settings s = settings();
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
