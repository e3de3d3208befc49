#include "base/mime.hpp"

#include <gtest/gtest.h>

namespace {

// Pages (served from memory by their stored path) and asset files (by their absolute path) go
// through the same table.
TEST(Mime, ContentTypeByExtension) {
  const struct {
    const char *path, *type;
  } cases[] = {
      {"index.html", "text/html"},
      {"assets/main-x.js", "text/javascript"},
      {"assets/main-x.css", "text/css"},
      {"logo.svg", "image/svg+xml"},
      {"verse-index.json", "application/json"},
      {"verse-index.bin", "application/octet-stream"},
      {"ort.wasm", "application/wasm"},
      {"noextension", "application/octet-stream"},
      {"/m/clip.MP4", "video/mp4"},
      {"/m/clip.webm", "video/webm"},
      {"/m/song.m4a", "audio/mp4"},
      {"/b/sky.JPG", "image/jpeg"},
      {"/b/noext", "application/octet-stream"},
      {"/b/archive.tar.gz", "application/octet-stream"},
      {"/b/clip.mp4.part", "application/octet-stream"},  // only the last extension counts
      {"/b/.png", "application/octet-stream"},           // a leading dot starts a name, not an extension
      {"/b.png/clip", "application/octet-stream"},       // a dot in a folder name is no extension
      {"/b/trailing.", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::mime::content_type(c.path), c.type) << c.path;
}

}  // namespace
