// The asset URL scheme's rules: which local files a page may load (only files inside the data
// folder's "backgrounds" and "media" trees, judged after every link and ".." is resolved), how a
// file path is written as an asset URL and read back, and the byte ranges a video player asks for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"

namespace app::asset_scope {

inline constexpr std::string_view kScheme = "asset";

// "asset://localhost/" followed by the absolute path, every byte but unreserved ones and "/"
// percent-encoded.
std::string url_for(const std::filesystem::path& absolute);

// The path part of an asset URL ("/home/a%20b/x.mp4") back to an absolute file path. Refuses
// malformed escapes, NUL bytes and relative paths.
Result<std::filesystem::path> path_from_url_path(std::string_view url_path);

// The folders of the data folder whose trees the pages may load: "backgrounds" and "media".
std::span<const std::string_view> default_roots();

// The real file a request may read: `requested` with every link and ".." resolved, when it is a
// regular file strictly inside one of the resolved `roots` folders of `data_dir`.
Result<std::filesystem::path> resolve(const std::filesystem::path& data_dir, const std::filesystem::path& requested,
                                      std::span<const std::string> roots);
Result<std::filesystem::path> resolve(const std::filesystem::path& data_dir, const std::filesystem::path& requested);

struct Whole {
  bool operator==(const Whole&) const = default;
};
struct Unsatisfiable {
  bool operator==(const Unsatisfiable&) const = default;
};
struct Range {
  std::uint64_t first = 0, last = 0;  // inclusive
  bool operator==(const Range&) const = default;
};
using RangeAnswer = std::variant<Whole, Range, Unsatisfiable>;

// Reads a Range request header against a file of `size` bytes. A header that is absent, not
// understood, or asks for several ranges gets the whole file; a single range that starts past the
// end is unsatisfiable (416).
RangeAnswer parse_range(std::string_view header, std::uint64_t size);

}  // namespace app::asset_scope
