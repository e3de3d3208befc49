/*
 * Looks up stored page files by request path, unpacks them, and maps request paths to files below
 * a folder on disk. resolve tries a fixed series of names through find, and an Entry found this
 * way is what decompress expands. file_below and test_override_name do not touch the table.
 * Leading slashes of a request are dropped first, so "/a" and "a" mean the same.
 */
#include "app/pages.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace app::pages {

AssetTable::AssetTable(std::span<const Entry> entries) : entries_(entries.begin(), entries.end()) {
  // The binary search in find depends on this order.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
}

const Entry* AssetTable::find(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const Entry& e, std::string_view p) { return e.path < p; });
  if (it != entries_.end() && it->path == path) return &*it;
  return nullptr;
}

namespace {

bool has_extension(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  // Only the last segment counts, so "v1.2/notes" has no extension; neither has ".env" or
  // "notes.".
  return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
}

}  // namespace

const Entry* AssetTable::resolve(std::string_view request_path) const {
  std::string_view p = request_path;
  while (p.starts_with('/')) p.remove_prefix(1);
  if (p.empty()) return find("index.html");
  if (const Entry* e = find(p)) return e;
  // A missing file of data or code ("verse-index.bin", "assets/main-x.js") must fail as such; the
  // console page in its place would be read as data.
  if (has_extension(p)) return nullptr;
  // "settings" is tried as "settings.html", then "settings/index.html", and at last falls back to
  // "index.html".
  std::string s(p);
  if (const Entry* e = find(s + ".html")) return e;
  // "dir/" asks for its index just as "dir" does.
  while (!s.empty() && s.back() == '/') s.pop_back();
  if (const Entry* e = find(s + "/index.html")) return e;
  return find("index.html");
}

std::optional<std::filesystem::path> file_below(const std::filesystem::path& root, std::string_view request_path) {
  std::string_view p = request_path;
  while (p.starts_with('/')) p.remove_prefix(1);
  if (p.empty() || root.empty()) return std::nullopt;
  std::filesystem::path rel;
  std::size_t from = 0;
  // The <= gives a trailing slash one more round: for "a/", from reaches 2, the size, and the
  // empty part is refused.
  while (from <= p.size()) {
    const auto slash = p.find('/', from);
    const std::string_view part =
        p.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    // The leading dot test covers ".." too, so no part can step up out of root.
    if (part.empty() || part.front() == '.') return std::nullopt;
    for (char c : part)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return std::nullopt;
    rel /= std::string(part);
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  std::error_code ec;
  const std::filesystem::path full = root / rel;
  if (!std::filesystem::is_regular_file(std::filesystem::status(full, ec))) return std::nullopt;
  return full;
}

std::optional<std::string> test_override_name(std::string_view request_path) {
  std::string_view p = request_path;
  while (p.starts_with('/')) p.remove_prefix(1);
  if (p == "verse-index.json" || p == "verse-index.bin" || p == "backgrounds/manifest.json") return std::string(p);
  // The search starts at 7, just past "assets/", so a deeper path is not matched;
  // "assets/embed-worker-a1.js" gives "embed-worker.js".
  if (p.starts_with("assets/embed-worker-") && p.ends_with(".js") && p.find('/', 7) == std::string_view::npos)
    return std::string("embed-worker.js");
  return std::nullopt;
}

Result<std::string> decompress(const Entry& e) {
  std::string out(e.size, '\0');
  std::size_t out_size = out.size();
  const auto rc = BrotliDecoderDecompress(e.brotli.size(), reinterpret_cast<const std::uint8_t*>(e.brotli.data()),
                                          &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
  // out_size goes in as the capacity and comes back as the bytes written: data too long for the
  // buffer fails decoding, and data too short is caught by the size comparison.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != e.size)
    return err("stored page file " + std::string(e.path) + " is damaged");
  return out;
}

}  // namespace app::pages
