// The folder an export writes in, beside the destination the operator chose, and what a kill
// leaves of it. The folder is in the operator's folder, so it is removed later only when it is
// surely this program's: the data folder records each export's folder by its path before it is
// made, and a mark file inside holds that record's random token. A folder named alike but not
// recorded, recorded but without the token, or reached through a link is the operator's and stays.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace bundles {

// The name every export's folder begins with.
inline constexpr std::string_view kExportPrefix = ".orvane-export-";
// The mark inside an export's folder: its record's token.
inline constexpr std::string_view kExportMark = ".orvane-export-mark";
// The data folder's folder of records: one file per export under way, named by its token and
// holding the export folder's absolute path.
inline constexpr std::string_view kExportRecords = "exports";

class ExportFolder {
 public:
  // A new folder in `in` (the destination's folder), recorded in `data` first. Without a data
  // folder, or when the record cannot be written, the folder is made unrecorded: the export still
  // works, and only a kill during it would leave the folder behind.
  static Result<ExportFolder> make(const std::filesystem::path& in, const std::optional<std::filesystem::path>& data);
  ExportFolder(ExportFolder&& o) noexcept;
  ExportFolder(const ExportFolder&) = delete;
  ExportFolder& operator=(const ExportFolder&) = delete;
  ExportFolder& operator=(ExportFolder&&) = delete;
  // Removes the folder with everything in it, then its record (kept when the folder stays, so
  // that the next start tries again).
  ~ExportFolder();
  const std::filesystem::path& dir() const { return dir_; }

 private:
  ExportFolder(std::filesystem::path dir, std::filesystem::path record)
      : dir_(std::move(dir)), record_(std::move(record)) {}
  std::filesystem::path dir_, record_;
};

// Removes the folders of the exports recorded in `data` that did not end (the program was killed
// or lost its power during them), each with an INFO line in the log, and answers their paths. A
// record whose folder is on a drive that is not there now is kept for a later time; every other
// record is done with. Only while no export runs (at start, and before an export).
std::vector<std::filesystem::path> remove_export_leftovers(const std::filesystem::path& data);

}  // namespace bundles
