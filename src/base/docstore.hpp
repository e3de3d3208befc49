// The program's own JSON documents in the data folder (the library, the media index, the lists of
// backgrounds, the songbook, the language-model settings). A document that is missing reads as
// the caller's default. One that cannot be read (not UTF-8, not JSON, not the shape the caller
// wants) is never written over: it is renamed to "<name>.bad" (or ".bad.2", ".bad.3", ... when
// that is taken), the log says so, and the caller gets the default and a notice it can show.
// Saves go through fileio's ".part" writer, optionally keeping the previous version as a backup.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace base::docstore {

// How a document is named in its notice and at which level the log records it.
struct Label {
  std::string_view what;    // "The media library index"
  std::string_view afresh;  // "the library starts afresh"
  std::string_view level = "ERROR";
};

// The first name "<file>.bad", "<file>.bad.2", ... that nothing has (a dangling link counts).
std::filesystem::path aside_name(const std::filesystem::path& file);

// Renames `file` to aside_name(file) for good; answers the new path.
Result<std::filesystem::path> set_aside(const std::filesystem::path& file);

// Sets `file` aside because of `why`, writes the notice to the log and answers it:
// "<what> could not be read (<why>); it was kept as <name>.bad and <afresh>." or, when even the
// rename failed, "<what> could not be read (<why>) nor set aside (<error>).".
std::string set_aside_with_notice(const std::filesystem::path& file, std::string_view why, const Label& label);

template <class T>
struct Loaded {
  T value;
  bool missing = false;               // there was no file
  std::optional<std::string> notice;  // the file did not read and was set aside
};

inline constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// Reads `file` and hands its text to `read` (std::string_view -> Result<T>). Missing: `fallback`.
// A read failure, a file over `limit` bytes or an error from `read`: the file is set aside and
// the answer is `fallback` with the notice.
template <class T, class Reader>
Loaded<T> load(const std::filesystem::path& file, Reader&& read, T fallback, const Label& label,
               std::size_t limit = kNoLimit) {
  bool missing = false;
  auto text = fileio::read_file(file, &missing, limit);
  if (missing) return {std::move(fallback), true, std::nullopt};
  std::string why;
  if (text) {
    Result<T> value = read(std::string_view(*text));
    if (value) return {std::move(*value), false, std::nullopt};
    why = value.error();
  } else {
    why = text.error();
  }
  return {std::move(fallback), false, set_aside_with_notice(file, why, label)};
}

// The top-level value a JSON document must hold.
enum class Shape { any, object, array };

// UTF-8 text holding exactly one JSON value of `shape`; the error says what is wrong.
Result<Json> read_json(std::string_view text, Shape shape);

// load() with read_json.
Loaded<Json> load_json(const std::filesystem::path& file, Shape shape, Json fallback, const Label& label);

struct SaveOptions {
  std::filesystem::path tmp;     // the sibling written first; empty: "<name>.part"
  std::filesystem::path backup;  // when set, an existing document is copied here first
  unsigned mode = 0;             // e.g. 0600 for a document only its owner may read; 0: default
};

// Replaces `file` with `text` through fileio::replace_file: a failed write leaves the old file.
Result<void> save(const std::filesystem::path& file, std::string_view text, const SaveOptions& options = {});

// The JSON text of `doc` (dump(indent); text that is not UTF-8 is an error), saved as above.
Result<void> save_json(const std::filesystem::path& file, const Json& doc, int indent = 2,
                       const SaveOptions& options = {});

}  // namespace base::docstore
