/*
 * Checks how page requests become files. Fixture files are packed with Brotli and put in a table,
 * which is asked to resolve request paths, with fallbacks for paths that look like pages, and
 * whose entries are then unpacked and compared with the originals. The later tests leave the
 * table: they look up large files in a real temporary folder, and map a few request paths to the
 * names a test folder may replace.
 */
#include "app/pages.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

// A table of fixture files stored exactly as the pages build stores them.
struct Fixture {
  // A deque leaves its elements where they are as it grows, so anything an entry refers to in
  // these strings stays valid while more files are added. A vector would move them.
  std::deque<std::string> raw, packed;
  std::vector<app::pages::Entry> entries;

  void add(std::string_view path, std::string content) {
    // Goes into the encoder as the room available and comes back as the number of bytes written,
    // which is why the buffer is cut to it afterwards.
    std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                      content.size(), reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    raw.push_back(std::move(content));
    packed.push_back(std::move(out));
    paths.emplace_back(path);
    // The last value is the unpacked size. It is taken from raw because content has been moved
    // from by now.
    entries.push_back({paths.back(), packed.back(), raw.back().size()});
  }
  std::deque<std::string> paths;
};

Fixture site() {
  Fixture f;
  f.add("index.html", "<title>console</title>");
  f.add("output.html", "<title>output</title>");
  f.add("logo.svg", "<svg/>");
  f.add("assets/main-abc.js", "console.log(1)");
  f.add("docs/index.html", "docs");
  f.add("empty.txt", "");
  return f;
}

TEST(AssetTable, ResolvesWithFallbacks) {
  Fixture f = site();
  app::pages::AssetTable t(f.entries);
  // An exact name wins. Otherwise "/output" finds output.html, "/docs" finds docs/index.html, and
  // a path without an extension ends at the top index.html, as "/assets" does, being only a
  // folder.
  const struct {
    const char* request;
    const char* served;
  } cases[] = {
      {"", "index.html"},
      {"/", "index.html"},
      {"//", "index.html"},
      {"/index.html", "index.html"},
      {"/index", "index.html"},
      {"/output", "output.html"},
      {"/output.html", "output.html"},
      {"/logo.svg", "logo.svg"},
      {"/assets/main-abc.js", "assets/main-abc.js"},
      {"/docs", "docs/index.html"},
      {"/docs/", "docs/index.html"},
      {"/no-such-page", "index.html"},
      {"/assets", "index.html"},
      {"/empty.txt", "empty.txt"},
      {"/.config", "index.html"},  // a leading dot names a file, it is no extension
      {"/v1.", "index.html"},
  };
  for (const auto& c : cases) {
    const app::pages::Entry* e = t.resolve(c.request);
    ASSERT_NE(e, nullptr) << c.request;
    EXPECT_EQ(e->path, c.served) << c.request;
  }
}

// A name with an extension asks for one certain file. Falling back to index.html would hand HTML
// to a caller that expects JSON or a script.
TEST(AssetTable, AMissingFileWithAnExtensionIsNotFound) {
  Fixture f = site();
  app::pages::AssetTable t(f.entries);
  for (const char* request : {"/verse-index.bin", "/verse-index.json", "/backgrounds/manifest.json",
                              "/assets/main-ABC.js",  // keys are case-sensitive
                              "/assets/slides-x.css", "/missing.html", "/docs/index.htm", "/assets/main-abc.js.map"})
    EXPECT_EQ(t.resolve(request), nullptr) << request;
}

TEST(AssetTable, NothingWithoutAnIndex) {
  // The fallback needs an index.html in the table; without one even a path that looks like a page
  // finds nothing.
  Fixture f;
  f.add("output.html", "x");
  app::pages::AssetTable t(f.entries);
  EXPECT_EQ(t.resolve("/missing"), nullptr);
  EXPECT_NE(t.resolve("/output"), nullptr);
}

TEST(AssetTable, DecompressesEveryFileByteForByte) {
  Fixture f = site();
  std::string binary;
  // The factor is odd, so every 256 bytes run through all byte values, zero included: 0, 239, 222
  // and so on. Text handling anywhere on the way would damage them.
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 7919) & 0xff);
  f.add("verse-index.bin", binary);
  app::pages::AssetTable t(f.entries);
  for (std::size_t i = 0; i < f.entries.size(); ++i) {
    auto out = app::pages::decompress(*t.find(f.entries[i].path));
    ASSERT_TRUE(out.ok()) << f.entries[i].path;
    EXPECT_EQ(*out, f.raw[i]) << f.entries[i].path;
  }
}

TEST(AssetTable, DamagedStreamIsAnError) {
  Fixture f = site();
  app::pages::Entry bad = f.entries[0];
  // Kept in a named string so that the bytes are still there when the entry is unpacked.
  std::string cut(bad.brotli.substr(0, bad.brotli.size() / 2));
  bad.brotli = cut;
  EXPECT_FALSE(app::pages::decompress(bad).ok());
  app::pages::Entry wrong_size = f.entries[0];
  // The stream itself is whole here; only the stated size is one too large, so unpacking has to
  // compare the two.
  wrong_size.size += 1;
  EXPECT_FALSE(app::pages::decompress(wrong_size).ok());
}

}  // namespace

namespace {

// The process id in the name keeps runs at the same time apart, and what an earlier process with
// that id left is removed first. write() makes no folders, so "ort" has to exist beforehand.
struct ResourceFolder {
  std::filesystem::path path;
  ResourceFolder() {
    path = std::filesystem::temp_directory_path() / ("pages-res-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path / "ort");
  }
  ~ResourceFolder() { std::filesystem::remove_all(path); }
  void write(const std::string& rel) { std::ofstream(path / rel) << "x"; }
};

}  // namespace

// Large page data is served from the folder beside the program: only plain paths to regular files
// inside it, never a way out of it.
TEST(ResourceFiles, OnlyPlainPathsToFilesInsideTheFolder) {
  // Most refused requests name something that does exist, such as "/ort/../verse-index.bin", so it
  // is the form of the path that is refused and not a missing file.
  ResourceFolder d;
  d.write("verse-index.bin");
  d.write("ort/ort-wasm-simd-threaded.jsep.wasm");
  d.write(".hidden");
  std::filesystem::create_directories(d.path / "dir");
  const struct {
    std::string_view request;
    bool served;
  } cases[] = {
      {"/verse-index.bin", true},
      {"verse-index.bin", true},
      {"/ort/ort-wasm-simd-threaded.jsep.wasm", true},
      {"/verse-index.json", false},  // absent: the build works without it
      {"/../verse-index.bin", false},
      {"/ort/../verse-index.bin", false},
      {"/ort//ort-wasm-simd-threaded.jsep.wasm", false},
      {"/.hidden", false},
      {"/dir", false},
      {"/", false},
      {"/ort/x%2f..", false},
  };
  for (const auto& c : cases) {
    const auto f = app::pages::file_below(d.path, c.request);
    EXPECT_EQ(f.has_value(), c.served) << c.request;
    if (f) {
      EXPECT_TRUE(f->native().starts_with(d.path.native())) << c.request;
    }
  }
}

TEST(ResourceFiles, TheTestFolderStandsInForTheIndexTheWorkerAndTheCatalogOnly) {
  // The part of the worker's name that changes is dropped, so "embed-worker-DyaQ0Lmp.js" maps to
  // "embed-worker.js". A slash within that part makes it another path, which is not mapped.
  const struct {
    std::string_view request;
    std::optional<std::string> name;
  } cases[] = {
      {"/verse-index.json", "verse-index.json"},
      {"/verse-index.bin", "verse-index.bin"},
      {"/backgrounds/manifest.json", "backgrounds/manifest.json"},
      {"/assets/embed-worker-DyaQ0Lmp.js", "embed-worker.js"},
      {"/assets/embed-worker-x/y.js", std::nullopt},
      {"/assets/main-DZvmyYmY.js", std::nullopt},
      {"/index.html", std::nullopt},
      {"/ort/ort-wasm-simd-threaded.jsep.wasm", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app::pages::test_override_name(c.request), c.name) << c.request;
}
