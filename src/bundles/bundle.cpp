#include "bundles/bundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "base/fd.hpp"
#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "bundles/export_folder.hpp"
#include "media/backgrounds.hpp"
#include "media/folders.hpp"

namespace fs = std::filesystem;
using base::Fd;
using base::fileio::os_error_text;

namespace bundles {

namespace {

constexpr std::string_view kNoService = "This bundle has no service in it.";
constexpr std::string_view kNotService = "This is not an Orvane service file.";
constexpr std::size_t kChunk = 1 << 16;
// The folder of the data folder an import unpacks into ("<prefix>XXXXXX").
constexpr std::string_view kStagingPrefix = ".bundle-import-";

std::string manifest_too_large(std::uint64_t limit) {
  return "The service in this bundle is larger than " + std::to_string(limit >> 20) + " MiB.";
}
std::string service_too_large(std::uint64_t limit) {
  return "This service file is larger than " + std::to_string(limit >> 20) + " MiB.";
}
std::string media_too_large(std::uint64_t limit) {
  return "The backgrounds in this bundle are larger than " + std::to_string(limit >> 20) + " MiB together.";
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// 1 to 120 bytes of name_char that do not begin with ".": never a folder step or a hidden file.
bool safe_file_name(std::string_view file) {
  if (file.empty() || file.size() > 120 || file.front() == '.') return false;
  for (char c : file)
    if (!name_char(c)) return false;
  return true;
}

fs::path backgrounds_dir(const fs::path& data) { return data / "backgrounds"; }

// What a bundle carries and unpacks: a background file (a picture or video by its extension),
// never a name the backgrounds folder keeps for itself (its list, a file being written) nor
// anything else, such as another archive.
std::optional<MediaRef> bundle_media(std::string_view rel) {
  auto ref = safe_media(rel);
  if (!ref || !media::backgrounds::kind_of_name(ref->file) || media::backgrounds::kept_name(ref->file))
    return std::nullopt;
  return ref;
}

// The first bytes of an archive or a compressed stream: an entry named like a picture or video
// that holds one is another archive inside the bundle, never a background.
bool archive_head(std::string_view head) {
  static constexpr std::string_view kHeads[] = {{"PK\x03\x04", 4},
                                                {"PK\x05\x06", 4},
                                                {"PK\x07\x08", 4},
                                                {"\x1f\x8b", 2},
                                                {"BZh", 3},
                                                {"\xfd"
                                                 "7zXZ\0",
                                                 6},
                                                {"7z\xbc\xaf\x27\x1c", 6},
                                                {"Rar!\x1a\x07", 6},
                                                {"\x28\xb5\x2f\xfd", 4}};
  for (auto h : kHeads)
    if (head.starts_with(h)) return true;
  return head.size() >= 262 && head.substr(257, 5) == "ustar";
}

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

bool readable_file(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.get() >= 0;
}

enum class Copy { Done, TooLarge, Archive };

// Streams one entry into `part`, adding every inflated byte to `inflated` whether it is kept or
// not. A cut or failed copy leaves no part file behind.
Result<Copy> extract(zip_file_t* entry, const fs::path& part, std::uint64_t limit, std::uint64_t& inflated) {
  Fd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return err(os_error_text(errno));
  auto drop = [&] {
    fd.reset();
    ::unlink(part.c_str());
  };
  std::array<char, kChunk> buf;
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry, buf.data(), buf.size());
    if (n < 0) {
      drop();
      return err(zip_file_strerror(entry));
    }
    if (n == 0) break;
    if (total == 0 && archive_head(std::string_view(buf.data(), static_cast<std::size_t>(n)))) {
      inflated += static_cast<std::uint64_t>(n);
      drop();
      return Copy::Archive;
    }
    total += static_cast<std::uint64_t>(n);
    inflated += static_cast<std::uint64_t>(n);
    if (total > limit) {
      drop();
      return Copy::TooLarge;
    }
    if (!base::fileio::write_all(fd.get(), buf.data(), static_cast<std::size_t>(n))) {
      const int e = errno;
      drop();
      return err(os_error_text(e));
    }
  }
  if (::fsync(fd.get()) != 0) {
    const int e = errno;
    drop();
    return err(os_error_text(e));
  }
  if (auto c = fd.close(); !c) {
    drop();
    return err(c.error());
  }
  return Copy::Done;
}

// The manifest entry, read with a cap while it inflates: a bomb fails after `limit` bytes.
Result<std::string> read_manifest(zip_file_t* entry, std::uint64_t limit, std::uint64_t& inflated) {
  std::string out;
  std::array<char, kChunk> buf;
  for (;;) {
    const zip_int64_t n = zip_fread(entry, buf.data(), buf.size());
    if (n < 0) return err(zip_file_strerror(entry));
    if (n == 0) break;
    inflated += static_cast<std::uint64_t>(n);
    if (out.size() + static_cast<std::uint64_t>(n) > limit) return err(manifest_too_large(limit));
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
  if (!base::text::valid_utf8(out)) return err("The service in this bundle is not UTF-8 text.");
  if (!Json::accept(out)) return err(std::string(kNotService));
  return out;
}

// A folder of this run's own, made under a fresh name in `in` (mkdtemp never takes a name that is
// there), so that everything in it is this run's; removed with everything in it when it goes. An
// import unpacks into one in the data folder, so a failed import leaves the data folder as it
// was; a crash leaves it behind under a name of its own, which the next import removes. (An
// export writes in an ExportFolder beside its destination instead.)
class OwnFolder {
 public:
  static Result<OwnFolder> make(const fs::path& in, std::string_view prefix) {
    std::string name = ((in.empty() ? fs::path(".") : in) / (std::string(prefix) + "XXXXXX")).native();
    if (!::mkdtemp(name.data())) return err(os_error_text(errno));
    return OwnFolder(fs::path(std::move(name)));
  }
  OwnFolder(OwnFolder&& o) noexcept : dir_(std::exchange(o.dir_, {})) {}
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  OwnFolder& operator=(OwnFolder&&) = delete;
  ~OwnFolder() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

 private:
  explicit OwnFolder(fs::path dir) : dir_(std::move(dir)) {}
  fs::path dir_;
};

// Folders an import was unpacking into when the program stopped; only called while no import runs.
void remove_stale_staging(const fs::path& data) {
  std::error_code ec;
  for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    std::error_code sec;
    if (name.starts_with(kStagingPrefix) && it->symlink_status(sec).type() == fs::file_type::directory)
      fs::remove_all(it->path(), sec);
  }
}

struct Planned {
  zip_uint64_t index;
  std::string name;  // as the archive names it, for the log
  std::string file;  // the background's file name
};

Result<std::string> import_bundle(const app::Handle& app, const fs::path& path, const Limits& limits) {
  auto data = app.data_dir();
  if (!data) return err(data.error());
  int code = 0;
  // The consistency check refuses a central directory whose entries do not match their local
  // headers (so no two entries share one stream) and duplicate names.
  Zip za(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!za) return err(zip_code_text(code));
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count <= 0) return err(std::string(kNoService));
  if (static_cast<std::uint64_t>(count) > kMaxBundleEntries)
    return err("This bundle has more than " + std::to_string(kMaxBundleEntries) + " entries.");

  // Everything is decided from the central directory before a byte is inflated.
  const fs::path folder = backgrounds_dir(*data);
  std::optional<zip_uint64_t> manifest_index;
  std::vector<Planned> planned;
  std::set<std::string> names;
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; i++) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    if (zip_stat_index(za.get(), index, ZIP_FL_ENC_RAW, &st) != 0) return err(zip_strerror(za.get()));
    if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) return err(zip_code_text(ZIP_ER_INCONS));
    const std::string_view name = st.name;
    if (name == "service.json") {
      if (st.size > limits.manifest) return err(manifest_too_large(limits.manifest));
      manifest_index = index;
      continue;
    }
    if (!name.starts_with("media/")) continue;
    auto ref = bundle_media(name.substr(6));
    if (!ref) continue;  // zip-slip and every other name that is not one background file
    std::error_code ec;
    if (fs::exists(fs::symlink_status(folder / ref->file, ec))) continue;
    if (st.size > limits.media_entry) {
      base::logging::write("WARN", "bundle import: " + std::string(name) + " is over its size limit and was left out");
      continue;
    }
    if (!names.insert(ref->file).second) continue;
    declared += st.size;
    if (declared > limits.media_total) return err(media_too_large(limits.media_total));
    planned.push_back({index, std::string(name), ref->file});
  }
  if (!manifest_index) return err(std::string(kNoService));

  // Every inflated byte counts against the budget, kept or not: an entry that inflates past what
  // it declared is cut there and still costs what it took.
  std::uint64_t inflated = 0;
  std::string manifest;
  {
    ZipFile entry(zip_fopen_index(za.get(), *manifest_index, 0));
    if (!entry) return err(zip_strerror(za.get()));
    auto text = read_manifest(entry.get(), limits.manifest, inflated);
    if (!text) return err(text.error());
    manifest = std::move(*text);
  }
  if (planned.empty()) return manifest;

  if (auto r = base::fileio::make_dirs(*data); !r) return err(r.error());
  auto staging = OwnFolder::make(*data, kStagingPrefix);
  if (!staging) return err(staging.error());
  std::vector<const Planned*> unpacked;
  for (const auto& p : planned) {
    const std::uint64_t room = limits.media_total > inflated ? limits.media_total - inflated : 0;
    ZipFile entry(zip_fopen_index(za.get(), p.index, 0));
    if (!entry) return err(zip_strerror(za.get()));
    auto copied = extract(entry.get(), staging->dir() / p.file, std::min(limits.media_entry, room), inflated);
    if (!copied) return err(copied.error());
    if (*copied == Copy::Archive) {
      base::logging::write("WARN",
                           "bundle import: " + p.name + " holds an archive, not a background, and was left out");
      continue;
    }
    if (*copied == Copy::TooLarge) {
      if (inflated > limits.media_total) return err(media_too_large(limits.media_total));
      base::logging::write("WARN", "bundle import: " + p.name + " is over its size limit and was left out");
      continue;
    }
    unpacked.push_back(&p);
  }

  // Into place, never over a background already there (another download may have put one in
  // place meanwhile); a failure takes back what this import placed.
  if (auto r = base::fileio::make_dirs(folder); !r) return err(r.error());
  std::vector<fs::path> placed;
  for (const Planned* p : unpacked) {
    const fs::path from = staging->dir() / p->file, target = folder / p->file;
    if (::link(from.c_str(), target.c_str()) == 0) {
      placed.push_back(target);
    } else if (errno != EEXIST) {
      const int e = errno;
      for (const auto& t : placed) ::unlink(t.c_str());
      return err(os_error_text(e));
    }
  }
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return manifest;
}

// A file that is not a bundle: the manifest alone, UTF-8 JSON, read with the same cap. Its size is
// checked before a byte is read (a film picked by mistake), and again while it is read (a file
// that grows meanwhile).
Result<std::string> import_plain(const fs::path& path, const Limits& limits) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return err(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limits.manifest)
    return err(service_too_large(limits.manifest));
  std::string text;
  std::array<char, kChunk> buf;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > limits.manifest) return err(service_too_large(limits.manifest));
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
  if (!safe_file_name(file)) return std::nullopt;
  return MediaRef{"backgrounds", std::string(file)};
}

std::optional<fs::path> stored_media(std::string_view rel) {
  if (auto ref = safe_media(rel)) return fs::path(ref->folder) / ref->file;
  constexpr std::string_view kMedia = "media/";
  if (!rel.starts_with(kMedia)) return std::nullopt;
  const std::string_view rest = rel.substr(kMedia.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view folder = rest.substr(0, slash), file = rest.substr(slash + 1);
  bool known = false;
  for (const auto& f : media::media_folders())
    if (f.id == folder) known = true;
  if (!known || !safe_file_name(file)) return std::nullopt;
  return fs::path("media") / std::string(folder) / std::string(file);
}

Result<std::string> media_path(const app::Handle& app, std::string_view rel) {
  auto under = stored_media(rel);
  if (!under) return err("not a media path");
  auto data = app.data_dir();
  if (!data) return err(data.error());
  const fs::path p = *data / *under;
  std::error_code ec;
  const auto st = fs::status(p, ec);
  if (ec || !fs::exists(st)) return err(std::string(rel) + " is not on this computer");
  return base::text::to_valid_utf8(p.native());
}

Result<void> export_service(const app::Handle& app, const fs::path& path, std::string_view manifest,
                            const std::vector<std::string>& media, bool as_bundle) {
  // Never a file that no import takes back.
  if (manifest.size() > kMaxManifest)
    return err("This service is larger than " + std::to_string(kMaxManifest >> 20) +
               " MiB, more than a service file may hold.");
  try {
    const Json parsed = Json::parse(manifest);
  } catch (const std::exception& e) {
    return err(std::string("not JSON: ") + e.what());
  }
  // The export writes in a folder of its own beside `path` (the zip writer's own temporary
  // "<name>.XXXXXX" too) and moves the file over `path` once whole, so nothing else of the
  // destination's folder is ever touched. Folders that earlier exports left when the program was
  // killed go first: no export runs now.
  auto data = app.data_dir();
  std::optional<fs::path> records;
  if (data) {
    records = *data;
    (void)remove_export_leftovers(*data);
  }
  auto own = ExportFolder::make(path.parent_path(), records);
  if (!own) return err(own.error());
  // Whatever fails below, the file already at `path` is kept; the export's folder goes with
  // everything in it.
  if (!as_bundle) return base::fileio::replace_file(path, own->dir() / "service.part", manifest);

  if (!data) return err(data.error());
  int code = 0;
  const fs::path part = own->dir() / "bundle";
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
    auto ref = bundle_media(rel);
    if (!ref || written.contains(ref->file)) continue;
    const fs::path file = backgrounds_dir(*data) / ref->file;
    if (!readable_file(file)) continue;
    if (auto r = add("media/backgrounds/" + ref->file, zip_source_file(za.get(), file.c_str(), 0, -1), false); !r)
      return r;
    written.insert(ref->file);
  }
  if (zip_close(za.get()) != 0) return err(zip_strerror(za.get()));
  (void)za.release();  // closed: nothing left to discard
  return base::fileio::rename_durable(part, path);
}

Result<std::string> import_service(const app::Handle& app, const fs::path& path, Limits limits) {
  std::array<char, 2> head{};
  {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return err(os_error_text(errno));
    if (::read(fd.get(), head.data(), head.size()) != 2) head = {};
  }
  if (head[0] != 'P' || head[1] != 'K') return import_plain(path, limits);
  // One import at a time: it runs off the command thread, and a second one would share the data
  // folder's unpacking folders and backgrounds with it.
  static std::mutex one_import;
  std::lock_guard lock(one_import);
  if (auto data = app.data_dir()) remove_stale_staging(*data);
  return import_bundle(app, path, limits);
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
  t.add("export_service", Runs::Main,
        [](Context& c, const ExportArgs& a) { return export_service(c.app, a.path, a.manifest, a.media, a.bundle); });
  // A bundle may take seconds to unpack: never on the command thread, where live lookups wait.
  t.add("import_service", Runs::AsyncPool, [](Context& c, const PathArg& a) { return import_service(c.app, a.path); });
  t.add("media_path", Runs::Main, [](Context& c, const RelArg& a) { return media_path(c.app, a.rel); });
}

}  // namespace bundles
