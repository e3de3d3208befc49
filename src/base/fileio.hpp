// File helpers with the error texts the pages see. Whole-file writes that replace a file go
// through a sibling and a rename, flushed to disk first, so a crash or a full disk never leaves a
// torn file behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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
Result<std::string> read_file(const std::filesystem::path& p, bool* missing = nullptr);

// Creates or truncates `p` and writes `data`, flushed to disk.
Result<void> write_file(const std::filesystem::path& p, std::string_view data);

// Writes `data` to `tmp`, flushes it and renames it over `target` (then flushes the folder).
Result<void> replace_file(const std::filesystem::path& target, const std::filesystem::path& tmp, std::string_view data);

// Renames `from` over `to` and flushes the folder so that the rename survives a power cut.
Result<void> rename_durable(const std::filesystem::path& from, const std::filesystem::path& to);

// `target` with ".part" appended to its name (the sibling used by replace_file's callers).
std::filesystem::path part_sibling(const std::filesystem::path& target);

// create_directories with the error text on failure.
Result<void> make_dirs(const std::filesystem::path& p);

}  // namespace base::fileio
