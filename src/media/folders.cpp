/*
 * Holds the fixed folder table and the small rules for names, times and ids. The checks on folder
 * ids read the same table that the pages get, so a new row is accepted everywhere at once. The id
 * maker shares one atomic counter between threads; the other functions keep no changing state.
 */
#include "media/folders.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "base/fileio.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;

namespace media {

namespace {
Result<fs::path> data_child(const app::Handle& app, const char* name) {
  auto data = app.data_dir();
  if (!data) return err(data.error());
  fs::path dir = *data / name;
  if (auto r = base::fileio::make_dirs(dir); !r) return err(r.error());
  return dir;
}
}  // namespace

Result<fs::path> media_dir(const app::Handle& app) { return data_child(app, "media"); }
Result<fs::path> tools_dir(const app::Handle& app) { return data_child(app, "tools"); }

const std::vector<Folder>& media_folders() {
  static const std::vector<Folder> rows = {
      {"general-video", "General video", "video"},
      {"song-video", "Song video (no lyrics)", "video"},
      {"song-audio", "Song audio", "audio"},
      {"instrumental-audio", "Instrumental audio", "audio"},
      {"instrumental-lyrics", "Instrumental with lyrics", "video"},
  };
  return rows;
}

Result<void> folder_ok(std::string_view folder) {
  for (const auto& f : media_folders())
    if (f.id == folder) return {};
  return err("unknown folder");
}

// An unknown id also gives "video", so this is no check; folder_ok is the one that rejects.
std::string folder_kind(std::string_view folder) {
  for (const auto& f : media_folders())
    if (f.id == folder) return f.kind;
  return "video";
}

// Refusing a leading dot rules out "." and ".." as well as hidden files.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos;
}

std::uint64_t now(const app::Clock& clock) {
  const auto since = clock.now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

namespace {
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the last media id: none twice a run
std::atomic<std::uint64_t> g_last_id{0};
}  // namespace

std::string new_id(const app::Clock& clock) {
  const auto since = clock.now().time_since_epoch();
  std::uint64_t ns =
      since.count() < 0
          ? 0
          : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  // Two entries begun within one tick of the clock (or under a clock that stands still) would
  // otherwise share an id and a file name.
  std::uint64_t last = g_last_id.load();
  // A failed exchange reloads `last`, so each try uses the newest id. With 100 as the last id, a
  // clock at 90 or 100 gives 101 and one at 250 gives 250.
  while (!g_last_id.compare_exchange_weak(last, std::max(ns, last + 1))) {
  }
  // After the successful exchange `last` still holds the previous id, so the same formula gives
  // the value just stored.
  ns = std::max(ns, last + 1);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(ns));
  return buf;
}

std::string lower_extension(const fs::path& p) {
  const std::string name = p.filename().native();
  const auto dot = name.rfind('.');
  // "a.tar.GZ" gives "gz"; ".mp4" and "clip" give nothing, and so does "clip." with nothing after
  // its dot.
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = base::text::to_valid_utf8(std::string_view(name).substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace media
