/*
 * Works out the data folder from the environment, moves an older folder into its place, and looks
 * programs up in an ordered list of folders. The move has to run before anything creates the new
 * folder, as starting the log there does; otherwise the old data stays where it was.
 */
#include "base/paths.hpp"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace base::paths {

Result<fs::path> data_dir_from_env() {
  // The XDG rule: a relative XDG_DATA_HOME is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
    return fs::path(xdg) / kIdentifier;
  // An empty or relative HOME counts as unset, too.
  if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute())
    return fs::path(home) / ".local" / "share" / kIdentifier;
  return err("unknown path: neither XDG_DATA_HOME nor HOME is set");
}

void migrate_data_folder(const fs::path& data_dir) {
  std::error_code ec;
  (void)fs::symlink_status(data_dir, ec);
  if (!ec) return;  // the current folder (or something at its path) exists
  const fs::path old = data_dir.parent_path() / kOldIdentifier;
  // The link itself is examined, so a symlink to a folder is not moved.
  if (!fs::is_directory(fs::symlink_status(old, ec))) return;
  fs::rename(old, data_dir, ec);
}

std::optional<fs::path> find_program(const std::string& name, const std::vector<fs::path>& first,
                                     std::string_view path_env) {
  std::vector<fs::path> folders = first;
  std::size_t from = 0;
  // The bound includes size(), where substr still gives an empty entry, as after a trailing colon.
  // "/usr/bin::bin" splits into "/usr/bin", "" and "bin", and just the first is kept.
  while (from <= path_env.size()) {
    auto colon = path_env.find(':', from);
    std::string_view entry =
        path_env.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from);
    if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  for (const auto& f : folders) {
    std::error_code ec;
    const fs::path candidate = f / name;
    // status follows links, so a link to a regular file is accepted.
    if (fs::is_regular_file(fs::status(candidate, ec))) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> ffmpeg_in(const std::optional<fs::path>& tools, const std::vector<fs::path>& system,
                                  std::string_view path_env) {
  std::vector<fs::path> first;
  if (tools) first.push_back(*tools);
  first.insert(first.end(), system.begin(), system.end());
  return find_program("ffmpeg", first, path_env);
}

std::optional<fs::path> find_ffmpeg(const std::optional<fs::path>& tools) {
  const char* path = std::getenv("PATH");
  // A string_view must not be built from a null pointer, so an unset PATH becomes an empty one.
  return ffmpeg_in(tools, kConverterFolders, path ? path : "");
}

}  // namespace base::paths
