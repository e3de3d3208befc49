#include "bundles/bundle.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <memory>
#include <set>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;
using base::fileio::os_error_text;

namespace bundle {

namespace {

constexpr std::string_view kNoService = "This bundle has no service in it.";
constexpr std::string_view kNotService = "This is not an Orvane service file.";
constexpr std::size_t kChunk = 1 << 16;
// All media of one bundle together: a bundle carries one look's backgrounds, so anything near
// this is an archive made to fill the disk.
constexpr std::uint64_t kMaxMediaTotal = 4ull * 1024 * 1024 * 1024;

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

fs::path backgrounds_dir(const fs::path& data) { return data / "backgrounds"; }

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string zip_code_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  bool close() {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
};

bool readable_file(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.get() >= 0;
}

// The temporary name of an extracted file: its last extension replaced by "part", so a half
// written background never carries a picture's or a video's extension.
fs::path part_of(const fs::path& target) {
  fs::path part = target;
  part.replace_extension("part");
  if (part == target) part = base::fileio::part_sibling(target);
  return part;
}

enum class Copy { Done, TooLarge };

// Streams one entry into `part`; the caller moves it into place. A cut or failed copy leaves no
// part file behind.
Result<Copy> extract(zip_file_t* entry, const fs::path& part, std::uint64_t limit) {
  Fd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return err(os_error_text(errno));
  auto fail = [&](std::string text) -> Result<Copy> {
    fd.close();
    ::unlink(part.c_str());
    return err(std::move(text));
  };
  std::array<char, kChunk> buf;
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry, buf.data(), buf.size());
    if (n < 0) return fail(zip_file_strerror(entry));
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > limit) {
      fd.close();
      ::unlink(part.c_str());
      return Copy::TooLarge;
    }
    if (!base::fileio::write_all(fd.get(), buf.data(), static_cast<std::size_t>(n))) return fail(os_error_text(errno));
  }
  if (::fsync(fd.get()) != 0) return fail(os_error_text(errno));
  if (!fd.close()) return fail(os_error_text(errno));
  return Copy::Done;
}

// Moves `part` to `target` only when nothing is there: a background another download put in
// place meanwhile is kept, as one that was there before.
Result<void> place(const fs::path& part, const fs::path& target) {
  if (::link(part.c_str(), target.c_str()) != 0 && errno != EEXIST) {
    const int e = errno;
    ::unlink(part.c_str());
    return err(os_error_text(e));
  }
  ::unlink(part.c_str());
  return {};
}

// The manifest entry, read with a cap while it inflates: a bomb fails after `limit` bytes.
Result<std::string> read_manifest(zip_file_t* entry, std::uint64_t limit) {
  std::string out;
  std::array<char, kChunk> buf;
  for (;;) {
    const zip_int64_t n = zip_fread(entry, buf.data(), buf.size());
    if (n < 0) return err(zip_file_strerror(entry));
    if (n == 0) break;
    if (out.size() + static_cast<std::uint64_t>(n) > limit)
      return err("The service in this bundle is larger than " + std::to_string(limit >> 20) + " MiB.");
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
  if (!base::text::valid_utf8(out)) return err("The service in this bundle is not UTF-8 text.");
  return out;
}

Result<std::string> import_bundle(const app::Handle& app, const fs::path& path, const Limits& limits) {
  auto data = app.data_dir();
  if (!data) return err(data.error());
  int code = 0;
  Zip za(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!za) return err(zip_code_text(code));
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count <= 0) return err(std::string(kNoService));

  const fs::path folder = backgrounds_dir(*data);
  std::optional<std::string> manifest;
  std::uint64_t media_total = 0;
  for (zip_int64_t i = 0; i < count; i++) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(za.get(), index, ZIP_FL_ENC_RAW);
    if (!raw) return err(zip_strerror(za.get()));
    const std::string_view name = raw;
    const bool is_manifest = name == "service.json";
    std::optional<MediaRef> ref;
    if (!is_manifest) {
      if (!name.starts_with("media/")) continue;
      ref = safe_media(name.substr(6));
      if (!ref) continue;  // zip-slip and every other name that is not one background file
      if (auto r = base::fileio::make_dirs(folder); !r) return err(r.error());
      std::error_code ec;
      if (fs::exists(fs::symlink_status(folder / ref->file, ec))) continue;
    }
    ZipFile entry(zip_fopen_index(za.get(), index, 0));
    if (!entry) return err(zip_strerror(za.get()));
    if (is_manifest) {
      auto text = read_manifest(entry.get(), limits.manifest);
      if (!text) return err(text.error());
      manifest = std::move(*text);
      continue;
    }
    const fs::path target = folder / ref->file;
    const fs::path part = part_of(target);
    const std::uint64_t room = media_total < kMaxMediaTotal ? kMaxMediaTotal - media_total : 0;
    auto copied = extract(entry.get(), part, std::min(limits.media_entry, room));
    if (!copied) return err(copied.error());
    if (*copied == Copy::TooLarge) {
      base::logging::write("WARN", "bundle import: " + std::string(name) + " is over its size limit and was left out");
      continue;
    }
    std::error_code ec;
    media_total += fs::file_size(part, ec);
    if (auto r = place(part, target); !r) return err(r.error());
  }
  if (!manifest) return err(std::string(kNoService));
  return std::move(*manifest);
}

// A file that is not a bundle: the manifest alone, UTF-8 JSON, read with the same cap.
Result<std::string> import_plain(const fs::path& path, const Limits& limits) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return err(os_error_text(errno));
  std::string text;
  std::array<char, kChunk> buf;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > limits.manifest) return err(std::string(kNotService));
    text.append(buf.data(), static_cast<std::size_t>(n));
  }
  if (!base::text::valid_utf8(text) || !Json::accept(text)) return err(std::string(kNotService));
  return text;
}

}  // namespace

std::optional<MediaRef> safe_media(std::string_view rel) {
  const auto slash = rel.find('/');
  if (slash == std::string_view::npos || rel.substr(0, slash) != "backgrounds") return std::nullopt;
  const std::string_view file = rel.substr(slash + 1);
  if (file.empty() || file.size() > 120 || file.front() == '.') return std::nullopt;
  for (char c : file)
    if (!name_char(c)) return std::nullopt;
  return MediaRef{"backgrounds", std::string(file)};
}

Result<std::string> media_path(const app::Handle& app, std::string_view rel) {
  auto ref = safe_media(rel);
  if (!ref) return err("not a media path");
  auto data = app.data_dir();
  if (!data) return err(data.error());
  const fs::path p = backgrounds_dir(*data) / ref->file;
  std::error_code ec;
  const auto st = fs::status(p, ec);
  if (ec || !fs::exists(st)) return err(std::string(rel) + " is not on this computer");
  return base::text::to_valid_utf8(p.native());
}

Result<void> export_service(const app::Handle& app, const fs::path& path, std::string_view manifest,
                            const std::vector<std::string>& media, bool as_bundle) {
  try {
    const Json parsed = Json::parse(manifest);
  } catch (const std::exception& e) {
    return err(std::string("not JSON: ") + e.what());
  }
  if (!as_bundle) return base::fileio::write_file(path, manifest);

  auto data = app.data_dir();
  if (!data) return err(data.error());
  const fs::path part = base::fileio::part_sibling(path);
  int code = 0;
  Zip za(zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!za) return err(zip_code_text(code));

  // The zip writer reads its sources when it is closed: the manifest's bytes must live until then,
  // and media files are streamed from disk at that point, never held in memory.
  const std::string text(manifest);
  auto add = [&](const std::string& name, zip_source_t* src, bool deflate) -> Result<void> {
    if (!src) return err(zip_strerror(za.get()));
    const zip_int64_t idx = zip_file_add(za.get(), name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      zip_source_free(src);
      return err(zip_strerror(za.get()));
    }
    const auto i = static_cast<zip_uint64_t>(idx);
    if (zip_set_file_compression(za.get(), i, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, deflate ? 6 : 0) != 0 ||
        zip_file_set_dostime(za.get(), i, 0, (0 << 9) | (1 << 5) | 1, 0) != 0 ||
        zip_file_set_external_attributes(za.get(), i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0)
      return err(zip_strerror(za.get()));
    return {};
  };
  if (auto r = add("service.json", zip_source_buffer(za.get(), text.data(), text.size(), 0), true); !r) return r;

  std::set<std::string> written;
  for (const auto& rel : media) {
    auto ref = safe_media(rel);
    if (!ref || written.contains(ref->file)) continue;
    const fs::path file = backgrounds_dir(*data) / ref->file;
    if (!readable_file(file)) continue;
    if (auto r = add("media/backgrounds/" + ref->file, zip_source_file(za.get(), file.c_str(), 0, -1), false); !r)
      return r;
    written.insert(ref->file);
  }
  if (zip_close(za.get()) != 0) return err(zip_strerror(za.get()));
  za.release();  // closed: nothing left to discard
  return base::fileio::rename_durable(part, path);
}

Result<std::string> import_service(const app::Handle& app, const fs::path& path, Limits limits) {
  std::array<char, 2> head{};
  {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return err(os_error_text(errno));
    if (::read(fd.get(), head.data(), head.size()) != 2) head = {};
  }
  if (head[0] == 'P' && head[1] == 'K') return import_bundle(app, path, limits);
  return import_plain(path, limits);
}

namespace {

struct ExportArgs {
  std::string path, manifest;
  std::vector<std::string> media;
  bool bundle = false;
  static constexpr auto fields() {
    using app::commands::field;
    return std::tuple{field("path", &ExportArgs::path), field("manifest", &ExportArgs::manifest),
                      field("media", &ExportArgs::media), field("bundle", &ExportArgs::bundle)};
  }
};
struct PathArg {
  std::string path;
  static constexpr auto fields() { return std::tuple{app::commands::field("path", &PathArg::path)}; }
};
struct RelArg {
  std::string rel;
  static constexpr auto fields() { return std::tuple{app::commands::field("rel", &RelArg::rel)}; }
};

}  // namespace

void register_commands(app::commands::Table& t) {
  using app::commands::Runs;
  t.add("export_service", Runs::Main, "null", [](Context& c, const ExportArgs& a) -> Result<Json> {
    if (auto r = export_service(c.app, a.path, a.manifest, a.media, a.bundle); !r) return err(r.error());
    return Json(nullptr);
  });
  t.add("import_service", Runs::Main, "string", [](Context& c, const PathArg& a) -> Result<Json> {
    auto r = import_service(c.app, a.path);
    if (!r) return err(r.error());
    return Json(std::move(*r));
  });
  t.add("media_path", Runs::Main, "string", [](Context& c, const RelArg& a) -> Result<Json> {
    auto r = media_path(c.app, a.rel);
    if (!r) return err(r.error());
    return Json(std::move(*r));
  });
}

}  // namespace bundle
