// File helpers with the error texts the pages see. Whole-file writes that replace a file go
// through a sibling and a rename, flushed to disk first, so a crash or a full disk never leaves a
// torn file behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace base::fileio {

// The text of an OS error, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int err);
std::string error_text(const std::error_code& ec);

// Writes all of `data` to `fd` (at `offset` for pwrite_all), going on after short writes and
// EINTR; false with errno set on a failure or a write that made no progress (ENOSPC).
bool write_all(int fd, const void* data, std::size_t len);
bool pwrite_all(int fd, const void* data, std::size_t len, long long offset);

// Reads a whole file. `missing` is set (and the result is an error) when the file does not exist.
// A file longer than `limit` bytes is an error too (`too_large` set); reading stops there.
Result<std::string> read_file(const std::filesystem::path& p, bool* missing = nullptr,
                              std::size_t limit = static_cast<std::size_t>(-1), bool* too_large = nullptr);

// Creates or truncates `p` and writes `data`, flushed to disk. With `mode` (not 0) the file is
// created with it and set to it, so an earlier file of that name keeps no wider permissions.
Result<void> write_file(const std::filesystem::path& p, std::string_view data, unsigned mode = 0);

// The one way a whole file is replaced: `data` goes to the sibling `tmp` (created or truncated),
// is flushed, and `tmp` is renamed over `target` (then the folder is flushed). Without `tmp` the
// sibling is part_sibling(target). With `backup`, an existing `target` is first copied over
// `backup` (through part_sibling(backup), keeping the time `target` was written, so the backup
// tells when its version was saved); a failed copy does not stop the write. A failed write
// removes the sibling; `target` stays as it was. `mode` is write_file's.
Result<void> replace_file(const std::filesystem::path& target, std::string_view data);
Result<void> replace_file(const std::filesystem::path& target, const std::filesystem::path& tmp, std::string_view data,
                          const std::filesystem::path& backup = {}, unsigned mode = 0);

// Renames `from` over `to` and flushes the folder so that the rename survives a power cut.
Result<void> rename_durable(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a folder's entries (a rename or an unlink inside it then survives a power cut).
void sync_folder(const std::filesystem::path& dir);

// `target` with ".part" appended to its name (replace_file's sibling unless a caller names one).
std::filesystem::path part_sibling(const std::filesystem::path& target);

// Removes the regular files directly in `folder` whose names `unfinished` accepts (never a
// folder, never what a link points to), each with an INFO line in the log; answers their names.
// For the program's own unfinished writes, at a time nothing is writing them.
std::vector<std::string> remove_unfinished(const std::filesystem::path& folder,
                                           bool (*unfinished)(std::string_view name));
// The names remove_unfinished takes by default: those ending in ".part".
bool part_name(std::string_view name);

// create_directories with the error text on failure.
Result<void> make_dirs(const std::filesystem::path& p);

}  // namespace base::fileio
