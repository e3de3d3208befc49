/*
 * Maps a path to a media type by cutting out its last component, then the text after that
 * component's last dot, and looking this up in lower case in a fixed table. "media/Clip.MP4"
 * becomes "mp4" and gives "video/mp4"; whatever finds no match gets the default type.
 */
#include "base/mime.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace base::mime {

std::string_view content_type(std::string_view path) {
  // Extensions must be entered in lower case without the dot, since the lookup compares them with
  // a lowered one.
  static constexpr struct {
    std::string_view ext, type;
  } kTypes[] = {
      // pages
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"bin", "application/octet-stream"},
      // pictures
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"bmp", "image/bmp"},
      // video
      {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},
      {"webm", "video/webm"},
      {"mov", "video/quicktime"},
      {"mkv", "video/x-matroska"},
      {"ogv", "video/ogg"},
      // audio
      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"flac", "audio/flac"},
  };
  constexpr std::string_view kDefault = "application/octet-stream";
  const std::size_t slash = path.find_last_of('/');
  // Cutting the folders off first keeps a dot in "a.b/readme" from counting. A path ending in a
  // slash leaves an empty name and gets the default.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // A name whose only dot starts it (".profile") has no extension.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return kDefault;
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The returned view points at a string literal, so it outlives the path passed in.
  for (const auto& t : kTypes)
    if (ext == t.ext) return t.type;
  return kDefault;
}

}  // namespace base::mime
