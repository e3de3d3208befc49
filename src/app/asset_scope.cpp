/*
 * Converts file paths to asset URLs and back, decides which file a request may read, and
 * interprets Range headers. A request's URL path is decoded by path_from_url_path, which checks
 * only its form; resolve must then follow the links and compare the real location with the allowed
 * folders. parse_range stands apart and needs only the header and the file's size. No state is
 * kept between calls.
 */
#include "app/asset_scope.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace app::asset_scope {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when `p` is `root` itself or below it, compared component by component, so that
// "/d/media2" is not taken for a file of "/d/media".
bool strictly_inside(const fs::path& p, const fs::path& root) {
  auto pi = p.begin();
  for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
    if (ri->empty()) continue;  // a trailing separator on the root
    if (pi == p.end() || *pi != *ri) return false;
  }
  // A path with no component left after the root's own is the root itself, and that does not count
  // as inside.
  return pi != p.end();
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Takes digits only, so a sign or an inner space is refused; a number too large for 64 bits makes
// from_chars set ec, which also gives false.
bool parse_u64(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

}  // namespace

std::string url_for(const fs::path& absolute) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = std::string(kScheme) + "://localhost";
  // Bytes are read as unsigned so that the shift below yields an index from 0 to 15: a space
  // (0x20) becomes "%20".
  for (unsigned char c : absolute.string()) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Result<fs::path> path_from_url_path(std::string_view url_path) {
  std::string out;
  out.reserve(url_path.size());
  for (std::size_t i = 0; i < url_path.size(); ++i) {
    char c = url_path[i];
    if (c == '%') {
      // Both hex digits must be there, so a final "%4" is refused. Decoding happens once: "%2541"
      // gives "%41", not "A".
      if (i + 2 >= url_path.size()) return err("malformed asset address");
      const int hi = hex_value(url_path[i + 1]), lo = hex_value(url_path[i + 2]);
      if (hi < 0 || lo < 0) return err("malformed asset address");
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so that "%00" is refused as well as a raw NUL.
    if (c == '\0') return err("malformed asset address");
    out += c;
  }
  fs::path p(out);
  if (!p.is_absolute()) return err("asset address is not an absolute path");
  return p;
}

std::span<const std::string_view> default_roots() {
  static constexpr std::string_view roots[] = {"backgrounds", "media"};
  return roots;
}

Result<fs::path> resolve(const fs::path& data_dir, const fs::path& requested, std::span<const std::string> roots) {
  std::error_code ec;
  const fs::path real = fs::canonical(requested, ec);
  if (ec) return err("asset not found");
  for (const auto& tree : roots) {
    std::error_code rec;
    // The root is resolved too, so a data folder reached through a link still matches the resolved
    // file. A root that cannot be resolved is skipped.
    const fs::path root = fs::canonical(data_dir / tree, rec);
    if (rec) continue;
    if (!strictly_inside(real, root)) continue;
    if (!fs::is_regular_file(real, rec)) return err("asset not found");
    return real;
  }
  return err("asset outside the allowed folders");
}

Result<fs::path> resolve(const fs::path& data_dir, const fs::path& requested) {
  const auto d = default_roots();
  const std::vector<std::string> roots(d.begin(), d.end());
  return resolve(data_dir, requested, roots);
}

RangeAnswer parse_range(std::string_view header, std::uint64_t size) {
  header = trim(header);
  if (!header.starts_with("bytes=")) return Whole{};
  std::string_view spec = trim(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return Whole{};
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return Whole{};
  const std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  std::uint64_t first = 0, last = 0;
  if (a.empty()) {
    // A suffix: the last b bytes.
    std::uint64_t n = 0;
    if (!parse_u64(b, n)) return Whole{};
    if (n == 0 || size == 0) return Unsatisfiable{};
    n = std::min(n, size);
    // With 1000 bytes, "bytes=-300" gives 700 to 999; "bytes=-5000" is cut to the whole 0 to 999.
    return Range{size - n, size - 1};
  }
  if (!parse_u64(a, first)) return Whole{};
  if (b.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else {
    if (!parse_u64(b, last)) return Whole{};
    if (last < first) return Whole{};  // not a valid range: ignored, as a server may
  }
  // An empty file always stops here, which keeps size - 1 below from wrapping. With 1000 bytes,
  // "bytes=900-2000" gives 900 to 999.
  if (first >= size) return Unsatisfiable{};
  return Range{first, std::min(last, size - 1)};
}

}  // namespace app::asset_scope
