// Video search, preview and download through the video tool. Every run of the tool is one child
// started with a fixed argument list in which the operator's text is a single argument that
// cannot start an option, and ids are checked before they become part of an address.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "media/tool.hpp"

namespace media {

inline constexpr std::chrono::seconds kPreviewLimit{45};
inline constexpr std::chrono::seconds kSearchLimit{60};
// A download that writes nothing on either stream for this long is stopped.
inline constexpr std::chrono::minutes kDownloadIdleLimit{10};

inline constexpr std::string_view kPreviewSelector =
    "bv*[height<=720][vcodec^=avc1][protocol=https]+ba[ext=m4a][protocol=https]/bv*[height<=720][protocol=https]+"
    "ba[protocol=https]";
inline constexpr std::string_view kAudioSelector = "ba[ext=m4a]/ba";
inline constexpr std::string_view kMergeSelector =
    "bv*[height<=1080][vcodec^=avc1]+ba[ext=m4a]/bv*[height<=1080][ext=mp4]+ba[ext=m4a]/b[height<=1080][ext=mp4]/"
    "b[ext=mp4]/b";
inline constexpr std::string_view kSingleSelector = "b[ext=mp4]/b";

// Exactly 11 ASCII letters, digits, "-" or "_".
bool video_id_ok(std::string_view id);
std::string watch_url(std::string_view id, const Settings& s = {});

// The tool's arguments after its path.
std::vector<std::string> search_args(std::string_view trimmed_query);
std::vector<std::string> preview_args(std::string_view id, const Settings& s = {});
std::vector<std::string> download_args(std::string_view stamp, std::string_view id, std::string_view kind,
                                       const std::optional<std::filesystem::path>& ffmpeg, const Settings& s = {});

// The tool's JSON, mapped.
// One video of a search, as youtube_search answers it.
struct YtResult {
  std::string id, title, channel;
  std::optional<double> duration_s;
  std::string thumbnail;
  static constexpr const char* kRecord = "YtResult";
  static constexpr auto fields() {
    using app::commands::field;
    using R = YtResult;
    return std::tuple{field("id", &R::id), field("title", &R::title), field("channel", &R::channel),
                      field("duration_s", &R::duration_s), field("thumbnail", &R::thumbnail)};
  }
};
// The streams a preview plays, as youtube_preview_url answers them.
struct YtPreview {
  std::optional<std::string> hls, video, audio;
  static constexpr const char* kRecord = "YtPreview";
  static constexpr auto fields() {
    using app::commands::field;
    using R = YtPreview;
    return std::tuple{field("hls", &R::hls), field("video", &R::video), field("audio", &R::audio)};
  }
};

std::vector<YtResult> search_hits(const Json& doc, const Settings& s = {});
Result<YtPreview> preview_of(const Json& doc);  // or the no-stream error
// The same as the pages get them.
Json search_results(const Json& doc, const Settings& s = {});
Result<Json> preview_streams(const Json& doc);

// A progress line ("  42.5%"): the percentage; none for every other line (and for "nan%",
// "inf%", numbers outside 0..100).
std::optional<double> progress_percent(std::string_view line);

// The finished download in `folder`: a name that is the stamp, "." and an extension, passing over
// ".part" files and the per-format intermediates (".f137.mp4").
std::optional<std::string> pick_download(const std::filesystem::path& folder, std::string_view stamp);

Result<std::vector<YtResult>> youtube_search(Context& ctx, const std::string& query);
Result<YtPreview> youtube_preview_url(Context& ctx, const std::string& video_id);
// Checks and starts the download worker; the worker ends with one "media-done".
Result<void> youtube_download(Context& ctx, const std::string& video_id, const std::string& folder,
                              const std::string& title, const std::string& channel);
// The worker's body (tests run it on their own thread).
void run_download(Context ctx, const std::string& video_id, const std::string& folder, const std::string& title,
                  const std::string& channel, std::stop_token stop = {});

void register_youtube_commands(app::commands::Table& t);

}  // namespace media
