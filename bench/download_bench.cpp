// Download throughput and peak memory of a 200 MB model archive on loopback: a real HTTP server
// on 127.0.0.1 streams the archive from a file through the real HTTP client into the models
// folder, then the archive is unpacked. The process's peak resident memory (VmHWM, reset before
// each phase) shows whether memory stays flat: it must not grow with the archive's size.
// Prints figures; takes the size in MB as its argument (default 200).
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "models/downloads.hpp"
#include "net/http.hpp"
#include "support/loopback_http.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;

namespace {

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key) + 1));
  return -1;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

const std::string kFolder = "sherpa-onnx-nemotron-3.5-asr-streaming-0.6b-160ms-int8-2026-06-11";

// A tar.bz2 archive holding a model whose encoder is `mb` MB of zeros (so the bzip2 stage is
// cheap and the unpack still writes every byte), padded after the archive's end to `mb` MB of
// transfer: tar readers stop at the end-of-archive blocks.
void write_archive(const fs::path& file, std::size_t mb) {
  archive* a = archive_write_new();
  archive_write_add_filter_bzip2(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_filename(a, file.c_str());
  auto add = [&](const std::string& path, std::size_t size) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path.c_str());
    archive_entry_set_filetype(e, size == std::size_t(-1) ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, 0644);
    if (size != std::size_t(-1)) archive_entry_set_size(e, static_cast<la_int64_t>(size));
    archive_write_header(a, e);
    static const std::string block(1 << 20, '\0');
    for (std::size_t done = 0; size != std::size_t(-1) && done < size; done += block.size())
      archive_write_data(a, block.data(), std::min(block.size(), size - done));
    archive_entry_free(e);
  };
  add(kFolder, std::size_t(-1));
  add(kFolder + "/encoder.int8.onnx", mb << 20);
  for (const char* f : {"/decoder.int8.onnx", "/joiner.int8.onnx", "/tokens.txt"}) add(kFolder + f, 16);
  archive_write_close(a);
  archive_write_free(a);
  // The compressed archive is tiny; pad the transfer to the full size with bytes after its end.
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (size < (mb << 20)) fs::resize_file(file, mb << 20);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? std::stoul(argv[1]) : 200;
  testing_support::FakeApp app;
  testing_support::TempDir served;
  const fs::path archive_file = served.path() / (kFolder + ".tar.bz2");
  write_archive(archive_file, mb);
  const auto bytes = fs::file_size(archive_file);

  testing_support::LoopbackHttp server;
  server.server().Get("/releases/(.*)", [&](const httplib::Request&, httplib::Response& res) {
    auto fd = std::make_shared<int>(::open(archive_file.c_str(), O_RDONLY | O_CLOEXEC));
    res.set_content_provider(
        bytes, "application/octet-stream",
        [fd](size_t offset, size_t length, httplib::DataSink& sink) {
          static thread_local std::string buf(1 << 16, '\0');
          const auto n = ::pread(*fd, buf.data(), std::min(length, buf.size()), static_cast<off_t>(offset));
          if (n <= 0) return false;
          return sink.write(buf.data(), static_cast<std::size_t>(n));
        },
        [fd](bool) { ::close(*fd); });
  });
  server.start();
  fs::create_directories(app.data);
  std::ofstream(app.data / "services.json") << R"({"speech_models_url": ")" << server.url("/releases/") << R"("})";

  auto http = net::curl_http();
  const fs::path models = app.data / "models";
  fs::create_directories(models);
  models::Archive a{server.url("/releases/") + kFolder + ".tar.bz2",
                    models,
                    kFolder,
                    kFolder,
                    models / (kFolder + ".tar.bz2"),
                    [](const fs::path& p) { return fs::exists(p / "tokens.txt"); }};
  int progress_events = 0;
  models::Hooks hooks;
  hooks.progress = [&](const Json&) { ++progress_events; };

  const long rss_before = status_kb("VmRSS:");
  reset_peak();
  auto t0 = std::chrono::steady_clock::now();
  auto got = models::fetch(*http, a, hooks);
  auto t1 = std::chrono::steady_clock::now();
  const long peak_fetch = status_kb("VmHWM:");
  if (!got) {
    std::cerr << "fetch failed: " << got.error() << "\n";
    return 1;
  }
  reset_peak();
  auto t2 = std::chrono::steady_clock::now();
  auto unpacked = models::unpack(a);
  auto t3 = std::chrono::steady_clock::now();
  const long peak_unpack = status_kb("VmHWM:");
  if (!unpacked) {
    std::cerr << "unpack failed: " << unpacked.error() << "\n";
    return 1;
  }
  const double fetch_s = std::chrono::duration<double>(t1 - t0).count();
  const double unpack_s = std::chrono::duration<double>(t3 - t2).count();
  std::printf("archive                 %zu MB (%llu bytes)\n", mb, static_cast<unsigned long long>(bytes));
  std::printf("fetch                   %.2f s, %.0f MB/s, %d progress events (%.1f per s)\n", fetch_s,
              static_cast<double>(bytes) / (1 << 20) / fetch_s, progress_events, progress_events / fetch_s);
  std::printf("unpack                  %.2f s, %.0f MB/s written\n", unpack_s, static_cast<double>(mb) / unpack_s);
  std::printf("resident before         %ld KiB\n", rss_before);
  std::printf("peak during fetch       %ld KiB (+%ld KiB)\n", peak_fetch, peak_fetch - rss_before);
  std::printf("peak during unpack      %ld KiB (+%ld KiB)\n", peak_unpack, peak_unpack - rss_before);
  return 0;
}
