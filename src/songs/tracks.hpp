// Catalog tracks downloaded into the media library. Requests wait in one queue served by one
// worker, so a console that queues its whole catalog starts one thread, not thousands; a request
// checks for its track only when its turn comes, so a queued duplicate finds the first one's entry.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "app/services.hpp"
#include "base/result.hpp"
#include "songs/catalog.hpp"

struct Context;

namespace songs {

inline constexpr std::size_t kReadSize = 65536;
inline constexpr std::uint64_t kSmallestTrack = 10000;
inline constexpr std::size_t kMaxSharingPage = 8 * 1024 * 1024;

// The stored file's extension for an address and a media type; none when the link gave a web page.
std::optional<std::string> extension_for(std::string_view url, std::string_view media_type);

// The download link on a file-sharing page, "&amp;" decoded.
Result<std::string> sharing_link(std::string_view page);

// Streams the track at `url` into `folder` as `id` and an extension, through `id`.part, with
// "media-progress" events under `key`, by the settings config(app, base) gives. Answers the stored
// file's name.
Result<std::string> download(app::Handle& app, app::Http& http, const std::string& url,
                             const std::filesystem::path& folder, const std::string& id, const std::string& key,
                             const Config& base = {});

// Checks the request and queues it; the answer comes at once, the outcome as "media-done".
Result<void> fetch_audio(Context& ctx, const std::string& key, const std::string& url, const std::string& folder,
                         const std::string& title);

// Waits until every queued track has been handled (tests, benchmarks).
void wait_for_tracks();

}  // namespace songs
