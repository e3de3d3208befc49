// The outside video tool (yt-dlp), fetched by the program into the data folder's "tools" folder:
// the download is checked against the SHA-256 list published with the release before it is made
// executable or run, a freshly installed copy is run once to see that it works, a copy that does
// not work is fetched again (but one that was just fetched and does not run is not fetched on
// every call), and the tool updates itself at most once a day.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "base/result.hpp"
#include "media/settings.hpp"

namespace media {

// The text of the status event sent while the tool is fetched.
inline constexpr std::string_view kFetchingStatus = "Getting the YouTube downloader (yt-dlp)\u2026";
// How long a tool that was just fetched and does not run is not fetched again.
inline constexpr std::chrono::minutes kBrokenPause{10};
inline constexpr std::uint64_t kUpdateInterval = 86400;

// The tool's install, one for the program's tools folder: start-up puts it in the context, each
// test builds its own.
struct ToolInstall {
  // Every call of ytdlp() holds it from start to end: one check, install or stamp update at a
  // time, so two callers never fetch the tool twice.
  std::mutex lock;
  // Tools that were just fetched and did not run: when, and why (under `lock`).
  struct Broken {
    app::Clock::Steady::time_point at;
    std::string why;
  };
  std::map<std::filesystem::path, Broken> broken;
};

// The path of a working tool, fetching it first when it is missing or broken (through the
// context's ToolInstall). Blocking (the blocking pool or a worker), never the command thread.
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

// install_ytdlp and media_tools.
void register_tool_commands(app::commands::Table& t);
Result<Json> install_ytdlp(Context& ctx);

}  // namespace media
