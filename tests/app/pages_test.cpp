#include "app/pages.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>

namespace {

// A table of fixture files stored exactly as the pages build stores them.
struct Fixture {
  std::deque<std::string> raw, packed;
  std::vector<app::pages::Entry> entries;

  void add(std::string_view path, std::string content) {
    std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                      content.size(), reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    raw.push_back(std::move(content));
    packed.push_back(std::move(out));
    paths.emplace_back(path);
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

TEST(AssetTable, AMissingFileWithAnExtensionIsNotFound) {
  Fixture f = site();
  app::pages::AssetTable t(f.entries);
  for (const char* request : {"/verse-index.bin", "/verse-index.json", "/backgrounds/manifest.json",
                              "/assets/main-ABC.js",  // keys are case-sensitive
                              "/assets/slides-x.css", "/missing.html", "/docs/index.htm", "/assets/main-abc.js.map"})
    EXPECT_EQ(t.resolve(request), nullptr) << request;
}

TEST(AssetTable, NothingWithoutAnIndex) {
  Fixture f;
  f.add("output.html", "x");
  app::pages::AssetTable t(f.entries);
  EXPECT_EQ(t.resolve("/missing"), nullptr);
  EXPECT_NE(t.resolve("/output"), nullptr);
}

TEST(AssetTable, DecompressesEveryFileByteForByte) {
  Fixture f = site();
  std::string binary;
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
  std::string cut(bad.brotli.substr(0, bad.brotli.size() / 2));
  bad.brotli = cut;
  EXPECT_FALSE(app::pages::decompress(bad).ok());
  app::pages::Entry wrong_size = f.entries[0];
  wrong_size.size += 1;
  EXPECT_FALSE(app::pages::decompress(wrong_size).ok());
}

}  // namespace
