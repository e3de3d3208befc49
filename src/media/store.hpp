// The media library: the operator's audio and video files in the data folder's "media" folder,
// sorted into five fixed folders, and their index "index.json". Imports, video downloads and song
// catalog tracks all add their entry through add(), under the one index lock, so concurrent
// writers never lose each other's entries. An index that cannot be read is set aside (never
// overwritten) and the library starts afresh; the operator is told through the log and the answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "app/services.hpp"
#include "base/docstore.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "media/folders.hpp"

namespace media {

struct MediaItem {
  std::string id;      // lower-case hex of the nanoseconds since 1970 when the entry was begun
  std::string folder;  // one of the five folder ids
  std::string kind;    // "video" or "audio"
  std::string title;
  std::string file;  // the file's name inside its folder
  std::optional<double> duration_s;
  std::optional<std::string> youtube_id;
  std::optional<std::string> channel;
  std::optional<std::string> source_url;
  std::uint64_t added = 0;  // Unix seconds
  std::string path;         // filled in replies; always empty in the index
  bool operator==(const MediaItem&) const = default;

  static constexpr const char* kRecord = "MediaItem";
  static constexpr auto fields() {
    using app::commands::field;
    using M = MediaItem;
    return std::tuple{field("id", &M::id),
                      field("folder", &M::folder),
                      field("kind", &M::kind, "'video' | 'audio'"),
                      field("title", &M::title),
                      field("file", &M::file),
                      field("duration_s", &M::duration_s),
                      field("youtube_id", &M::youtube_id),
                      field("channel", &M::channel),
                      field("source_url", &M::source_url),
                      field("added", &M::added),
                      field("path", &M::path)};
  }
};

// The record as the index and the replies write it: every key, in declared order.
Json to_json(const MediaItem& item);

// The one lock of every read-modify-write of the index. Lock order: a caller that also holds the
// catalog-download lock takes that one first.
std::mutex& index_lock();

// The index text as it is written (two-space indentation, no newline at the end).
std::string write_index(const std::vector<MediaItem>& items);
// Reads an index text strictly; the error says what is wrong (the first bad entry or the JSON
// reader's text).
Result<std::vector<MediaItem>> read_index(std::string_view text);

struct Loaded {
  std::vector<MediaItem> items;
  // Set when "index.json" could not be read: what went wrong and where the file was put aside.
  std::optional<std::string> notice;
  std::optional<base::docstore::Aside> aside;  // the same, in parts
};
// Reads "index.json" of the media folder (missing: empty). An index that does not read is renamed
// to "index.json.bad" (or ".bad.2", ".bad.3", ... when that is taken), written to the log at ERROR,
// and the list starts empty. Call under index_lock().
Loaded load(const std::filesystem::path& media);

// Writes the whole list to "index.json.part" (flushed), then renames it over "index.json".
Result<void> save(const std::filesystem::path& media, const std::vector<MediaItem>& items);

// Under index_lock(): load, append, save; answers the path-filled list. `notice` (when given) gets
// the set-aside notice of an index that could not be read.
Result<std::vector<MediaItem>> add(const std::filesystem::path& media, MediaItem item,
                                   std::optional<std::string>* notice = nullptr);

// The entries whose folder and file name are sound and whose file exists, with `path` set.
std::vector<MediaItem> with_paths(const std::filesystem::path& media, const std::vector<MediaItem>& items);
Json to_json(const std::vector<MediaItem>& items);

// The command bodies.
Result<std::vector<MediaItem>> list_media(Context& ctx);
Result<std::vector<MediaItem>> import_media(Context& ctx, const std::vector<std::string>& paths,
                                            const std::string& folder);
Result<std::vector<MediaItem>> rename_media(Context& ctx, const std::string& id, const std::string& title);
Result<std::vector<MediaItem>> delete_media(Context& ctx, const std::string& id);

}  // namespace media
