// Peak memory of exporting and importing a service bundle whose background is 1 GiB: both must
// stream the background, so the peak stays near the program's own size however large it is.
// Usage: bundle_memory export|import DATA_DIR BUNDLE. Prints one JSON line.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bundles/bundle.hpp"

namespace fs = std::filesystem;

namespace {

class Folder : public app::Handle {
 public:
  explicit Folder(fs::path data) : data_(std::move(data)) {}
  Result<fs::path> data_dir() const override { return data_; }
  void emit(std::string_view, const Json&) override {}
  Result<void> open(const std::string&) override { return {}; }

 private:
  fs::path data_;
};

long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bundle_memory export|import DATA_DIR BUNDLE\n");
    return 2;
  }
  const std::string mode = argv[1];
  Folder app(argv[2]);
  const fs::path bundle = argv[3];
  const long before = peak_kib();
  const auto t0 = std::chrono::steady_clock::now();
  std::string error;
  if (mode == "export") {
    auto r =
        bundles::export_service(app, bundle, R"({"look":{"bg":"backgrounds/big.mp4"}})", {"backgrounds/big.mp4"}, true);
    if (!r) error = r.error();
  } else {
    // The import limit of a media entry is raised so the whole GiB streams through.
    auto r = bundles::import_service(app, bundle, {.manifest = bundles::kMaxManifest, .media_entry = 2ull << 30});
    if (!r) error = r.error();
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("{\"mode\":\"%s\",\"ok\":%s,\"seconds\":%.2f,\"peak_rss_mib_before\":%.1f,\"peak_rss_mib\":%.1f%s%s%s}\n",
              mode.c_str(), error.empty() ? "true" : "false", secs, before / 1024.0, peak_kib() / 1024.0,
              error.empty() ? "" : ",\"error\":\"", error.c_str(), error.empty() ? "" : "\"");
  return error.empty() ? 0 : 1;
}
