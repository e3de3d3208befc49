// Fuzzes service import: arbitrary bytes as the file a user picked (a bundle when they begin "PK",
// a plain service file otherwise), imported into a throwaway data folder with small limits. Nothing
// outside the data folder changes (the picked file included); a failed import leaves the data
// folder exactly as it was; a successful one only adds files under "backgrounds/" and never
// changes one that was there.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "bundles/bundle.hpp"
#include "scratch.hpp"

namespace fs = std::filesystem;
using fuzzscratch::fail;

namespace {

class DataFolder : public app::Handle {
 public:
  fs::path data;
  Result<fs::path> data_dir() const override { return data; }
  void emit(std::string_view, const Json&) override {}
  Result<void> open(const std::string&) override { return {}; }
};

fs::path g_root;  // the throwaway tree: "data/" (the data folder) and "in/service" (the picked file)
DataFolder g_app;
std::map<std::string, std::string> g_initial;  // the data folder as each input finds it

void put(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write", p.string());
}

// Every entry under `root` by its relative path: "dir", "link -> target" or the file's size and
// a hash of its bytes.
std::map<std::string, std::string> listing(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).string();
    const auto st = it->symlink_status();
    if (fs::is_symlink(st)) {
      out[rel] = "link -> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      out[rel] = "dir";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      out[rel] = std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
    }
  }
  if (ec) fail("cannot list", root.string());
  return out;
}

// The data folder as an import finds it: a background already there, which must stay as it is.
void reset_data() {
  std::error_code ec;
  fs::remove_all(g_app.data, ec);
  fs::create_directories(g_app.data / "backgrounds");
  put(g_app.data / "backgrounds" / "kept.jpg", "already here");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = fuzzscratch::make("bundle");
  g_app.data = g_root / "data";
  fs::create_directories(g_root / "in");
  reset_data();
  g_initial = listing(g_app.data);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path picked = g_root / "in" / "service";
  put(picked, std::string_view(reinterpret_cast<const char*>(data), size));
  const auto outside_before = listing(g_root / "in");

  // Small caps, so that one input cannot keep the fuzzer busy inflating.
  const bundles::Limits limits{.manifest = 64 * 1024, .media_entry = 64 * 1024, .media_total = 256 * 1024};
  const auto result = bundles::import_service(g_app, picked, limits);

  if (listing(g_root / "in") != outside_before) fail("the picked file or its folder changed");
  const auto root_after = listing(g_root);
  for (const auto& [rel, what] : root_after)
    if (rel != "data" && !rel.starts_with("data/") && rel != "in" && !rel.starts_with("in/"))
      fail("written outside the data folder:", rel);

  const auto after = listing(g_app.data);
  if (!result) {
    if (after != g_initial) {
      for (const auto& [rel, what] : after)
        if (!g_initial.contains(rel) || g_initial.at(rel) != what)
          std::fprintf(stderr, "new or changed: %s\n", rel.c_str());
      for (const auto& [rel, what] : g_initial)
        if (!after.contains(rel)) std::fprintf(stderr, "gone: %s\n", rel.c_str());
      fail("a failed import changed the data folder:", result.error());
    }
    return 0;
  }
  for (const auto& [rel, what] : g_initial) {
    auto it = after.find(rel);
    if (it == after.end() || it->second != what) fail("an import changed or removed what was there:", rel);
  }
  bool added = false;
  for (const auto& [rel, what] : after) {
    if (g_initial.contains(rel)) continue;
    if (!rel.starts_with("backgrounds/") || what == "dir" || what.starts_with("link"))
      fail("an import left something other than a background:", rel);
    added = true;
  }
  if (added) reset_data();
  return 0;
}
