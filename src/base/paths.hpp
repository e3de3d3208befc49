// Where the program keeps its files: the per-user data folder named after the application
// identifier, and the one-time move of the folder an older identifier left behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace base::paths {

inline constexpr std::string_view kIdentifier = "org.orvane.Orvane";
// Earlier versions kept their data under this identifier; its folder is the data folder's sibling.
inline constexpr std::string_view kOldIdentifier = "org.orvane.app";

// $XDG_DATA_HOME/<identifier>, else $HOME/.local/share/<identifier>. Not created.
Result<std::filesystem::path> data_dir_from_env();

// Renames the older identifier's folder to `data_dir` when `data_dir` does not exist and the
// older folder beside it is a directory. Every failure is ignored (the log is not started yet).
void migrate_data_folder(const std::filesystem::path& data_dir);

// The first regular file named `name` in `first`, then in the absolute folders of `path_env` (a
// PATH value). Empty and relative PATH entries are passed over, so the working folder is never
// searched for a program.
std::optional<std::filesystem::path> find_program(const std::string& name,
                                                  const std::vector<std::filesystem::path>& first,
                                                  std::string_view path_env);

// The media converter's folders between the data folder's "tools" folder and PATH.
inline const std::vector<std::filesystem::path> kConverterFolders{"/usr/local/bin", "/usr/bin"};
// The one lookup of the media converter, for the video downloads and the recordings alike: ffmpeg
// in `tools` (when known), then in `system`, then in the absolute folders of `path_env`.
std::optional<std::filesystem::path> ffmpeg_in(const std::optional<std::filesystem::path>& tools,
                                               const std::vector<std::filesystem::path>& system,
                                               std::string_view path_env);
// The same over kConverterFolders and this process's PATH.
std::optional<std::filesystem::path> find_ffmpeg(const std::optional<std::filesystem::path>& tools);

}  // namespace base::paths
