// The outside video tool (yt-dlp), fetched by the program into the data folder's "tools" folder:
// the download is checked against the SHA-256 list published with the release before it is made
// executable or run, a freshly installed copy is run once to see that it works, a copy that does
// not work is fetched again (but one that was just fetched and does not run is not fetched on
// every call), and the tool updates itself at most once a day. Also the media converter lookup
// (ffmpeg is never fetched) and the settings of this area's outside addresses.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "base/result.hpp"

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
// The defaults (tests put theirs with set_settings).
Settings settings();
void set_settings(Settings s);
// The settings in force for this data folder: settings() with the values of the data folder's
// "services.json" over them: "ytdlp_url", "ytdlp_checksums_url", "ytdlp_asset",
// "youtube_watch_host", "youtube_thumbnail_host", "stock_picture_host", "stock_video_host" and
// "media_ca_file".
Settings settings(const app::Handle& app);

// The text of the status event sent while the tool is fetched.
inline constexpr std::string_view kFetchingStatus = "Getting the YouTube downloader (yt-dlp)\u2026";
// How long a tool that was just fetched and does not run is not fetched again.
inline constexpr std::chrono::minutes kBrokenPause{10};
inline constexpr std::uint64_t kUpdateInterval = 86400;

// The path of a working tool, fetching it first when it is missing or broken. Blocking (the
// blocking pool or a worker), never the command thread.
Result<std::filesystem::path> ytdlp(Context& ctx);

// The "yt-dlp.checked" stamp: surrounding white space trimmed, an optional "+", decimal digits
// within 64 bits; anything else reads as 0.
std::uint64_t read_stamp(std::string_view text);
// A stamp more than a day old, or one later than now, is stale.
bool stamp_stale(std::uint64_t stamp, std::uint64_t now);

// The checksum for `asset` in a SHA-256 list ("<hex>  <name>" lines), lower-cased; none when the
// list has no well-formed line for it.
std::optional<std::string> checksum_for(std::string_view list, std::string_view asset);
std::string sha256_hex(std::string_view data);

// ffmpeg in the "tools" folder, then in the absolute folders of `path_env` (PATH); empty and
// relative entries are passed over, so no lookup ever happens in the working folder.
std::optional<std::filesystem::path> ffmpeg_in(const std::optional<std::filesystem::path>& tools,
                                               std::string_view path_env);
std::optional<std::filesystem::path> ffmpeg(const app::Handle& app);

// install_ytdlp and media_tools.
void register_tool_commands(app::commands::Table& t);
Result<Json> install_ytdlp(Context& ctx);

// Forgets remembered failures (tests).
void reset_tool_state_for_tests();

}  // namespace media
