// The media area's ground: the five fixed media folders (the list the pages show and every check
// of a folder id), the data folder's "media" and "tools" folders, file-name and extension rules,
// and the clock-made ids and times of new entries. Every other part of the area builds on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/commands.hpp"
#include "app/services.hpp"
#include "base/result.hpp"

namespace media {

// One of the media folders, as media_folders answers it.
struct Folder {
  std::string id, name, kind;
  static constexpr const char* kRecord = "Folder";
  static constexpr auto fields() {
    using app::commands::field;
    return std::tuple{field("id", &Folder::id), field("name", &Folder::name),
                      field("kind", &Folder::kind, "'video' | 'audio'")};
  }
};

// The five media folders, always the same, in this order.
const std::vector<Folder>& media_folders();

// The data folder's "media" and "tools" folders, created on first use.
Result<std::filesystem::path> media_dir(const app::Handle& app);
Result<std::filesystem::path> tools_dir(const app::Handle& app);

// Accepts exactly the five folder ids ("unknown folder" otherwise).
Result<void> folder_ok(std::string_view folder);
// "video" or "audio" for one of the five folder ids.
std::string folder_kind(std::string_view folder);

// A file name that may be joined to a folder: not empty, no "/" or "\", not beginning with ".".
bool plain_file_name(std::string_view name);

// Unix seconds (0 before 1970) and a new id: the nanoseconds since 1970 in lower-case hex, made
// strictly increasing within the process so that two entries begun in the same tick differ.
std::uint64_t now(const app::Clock& clock);
std::string new_id(const app::Clock& clock);

// The lower-case extension of a path's last component (none without a dot, or with its only dot
// at the start); invalid UTF-8 becomes U+FFFD.
std::string lower_extension(const std::filesystem::path& p);

}  // namespace media
