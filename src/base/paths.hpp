// Where the program keeps its files: the per-user data folder named after the application
// identifier, and the one-time move of the folder an older identifier left behind.
#pragma once

#include <filesystem>
#include <string_view>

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

}  // namespace base::paths
