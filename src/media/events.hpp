// What a download into the media library tells the pages as it goes ("media-progress") and when it
// ends ("media-done"): video downloads and catalog tracks send the same records.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "app/events.hpp"
#include "app/records.hpp"

namespace media {

struct MediaProgress {
  std::string id;  // the download's id ("" while the video tool itself is fetched)
  std::optional<double> percent;
  std::optional<std::string> status;
  static constexpr const char* kRecord = "MediaProgress";
  static constexpr auto fields() {
    using app::commands::field;
    using app::commands::omitted_when_none;
    using R = MediaProgress;
    return std::tuple{field("id", &R::id), omitted_when_none("percent", &R::percent),
                      omitted_when_none("status", &R::status)};
  }
};

struct MediaDone {
  std::optional<std::string> error;
  std::string id;
  bool ok = false;
  static constexpr const char* kRecord = "MediaDone";
  static constexpr auto fields() {
    using app::commands::field;
    using R = MediaDone;
    return std::tuple{field("error", &R::error), field("id", &R::id), field("ok", &R::ok)};
  }
};

inline constexpr app::Event<MediaProgress> kMediaProgress{"media-progress"};
inline constexpr app::Event<MediaDone> kMediaDone{"media-done"};

}  // namespace media
