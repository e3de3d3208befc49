/*
 * Installs speech models: an archive is fetched over HTTP, unpacked into a scratch folder beside
 * the installed models and renamed into place once its files are found complete. ensure_model
 * claims the model's name in the shared Downloads, so one model is not fetched twice at once, and
 * starts a worker that takes the streaming or the whisper path. Both paths describe their download
 * in an Archive and go through fetch_as and then unpack. Progress, errors and the final ready
 * message go out as events, and the claim is given up when the worker ends.
 */
#include "models/downloads.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/service_settings.hpp"
#include "base/fd.hpp"
#include "base/fileio.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "listening/engines/deepgram.hpp"
#include "listening/engines/nemotron.hpp"
#include "listening/engines/segmented.hpp"
#include "listening/engines/sherpa_whisper.hpp"

namespace fs = std::filesystem;

namespace models {

namespace nemotron = listening::engines::nemotron;

// Callers append "/" and a file name, so trailing slashes of a configured address are removed:
// "models//" becomes "models".
std::string release_url(const app::Handle& app) {
  std::string url = app::service_setting(app, "speech_models_url").value_or(std::string(kDefaultReleaseUrl));
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// ---- the transfer -----------------------------------------------------------------------------

namespace {

using base::Fd;

// The stage at which fetch_as failed. download_whisper chooses by it between the transfer's own
// error text and a general message.
enum class Failed { Http, Open, Write };

Json progress(std::uint64_t loaded, std::uint64_t total) {
  return sorted_object(nlohmann::json{{"status", "progress"}, {"loaded", loaded}, {"total", total}});
}

// The two callbacks do the work while send runs: on_headers opens the file, on_body writes and
// counts, and the checks after send decide whether the result is whole. `kind` has a meaning only
// when an error is returned.
Result<std::uint64_t> fetch_as(app::Http& http, const Archive& a, const Hooks& hooks, Failed& kind) {
  Fd out;
  std::optional<std::string> local;  // a failure on our side, which ends the transfer
  std::uint64_t loaded = 0, total = 0;
  int status = 0;
  bool sent = false;
  auto clock = hooks.clock ? hooks.clock : app::system_clock();
  auto timer = clock->steady();

  app::HttpRequest req;
  req.url = a.url;
  req.total_timeout = std::chrono::milliseconds(0);  // a big model takes as long as it takes...
  req.low_speed_bytes = hooks.low_speed_bytes;       // ...unless it stops moving
  req.low_speed_time = hooks.low_speed_time;
  req.max_redirects = 10;  // the release host sends its files from a storage host
  req.stop = hooks.stop;
  req.on_headers = [&](const app::HttpResponse& head) {
    status = head.status;
    // Refused before the file is opened, so an error page is not saved as an archive and an
    // existing file is not truncated.
    if (status >= 400) return false;
    // 0 stands for an unannounced length: the 4 MiB reports are then left out, and the length
    // check at the end has nothing to compare.
    total = head.content_length().value_or(0);
    // O_TRUNC starts from nothing: bytes left by an earlier attempt are not resumed.
    out.reset(::open(a.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) {
      kind = Failed::Open;
      local = base::fileio::os_error_text(errno);
      return false;
    }
    // Restarted here so that the wait for the headers does not count towards the first progress
    // interval.
    timer = clock->steady();
    return true;
  };
  req.on_body = [&](std::string_view piece) {
    if (!base::fileio::write_all(out.get(), piece.data(), piece.size())) {
      kind = Failed::Write;
      local = base::fileio::os_error_text(errno);
      return false;
    }
    loaded += piece.size();
    if (hooks.per_4mib) {
      // Per 4 MiB, but never more than one per `progress_every` after the first.
      const auto now = clock->steady();
      // The remainder is smaller than the piece just when this piece reached or crossed a 4 MiB
      // mark. With pieces of 16384 bytes, going from 4186112 to 4202496 leaves 8192 and reports;
      // the next piece leaves 24576 and does not. A mark that comes too soon after the last report
      // is skipped, not made up for.
      if (total != 0 && loaded % 4194304 < piece.size() && (!sent || now - timer > hooks.progress_every)) {
        sent = true;
        timer = now;
        if (hooks.progress) hooks.progress(progress(loaded, total));
      }
    } else if (const auto now = clock->steady(); now - timer > hooks.progress_every) {
      timer = now;
      if (hooks.progress) hooks.progress(progress(loaded, total));
    }
    return true;
  };
  auto r = http.send(req);
  // Asked before send's own result: a callback that returned false also ends the transfer, and the
  // disk error saved in `local` is the real cause.
  if (local) return err(*local);
  kind = Failed::Http;
  if (status >= 400) return err(a.url + ": HTTP status " + std::to_string(status));
  if (!r) return err(r.error());
  if (!out) return err(a.url + ": no response body");
  // From here on failures are reported as Write, the short transfer below included.
  kind = Failed::Write;
  // Forces the data to the disk before success is reported, so an error in delayed writing shows
  // up here and not during unpacking.
  if (::fsync(out.get()) != 0) return err(base::fileio::os_error_text(errno));
  // A close that fails is a write that failed: the disk refused the last of the archive late.
  if (auto c = out.close(); !c) return err(c.error());
  // A connection that ends early is not an archive: what was announced must have arrived.
  if (total != 0 && loaded != total)
    return err("the transfer ended after " + std::to_string(loaded) + " of " + std::to_string(total) + " bytes");
  return loaded;
}

// ---- unpacking ----------------------------------------------------------------------------------

// An entry path of the archive that stays inside the folder it is unpacked into: relative, no ".."
// component, not empty.
bool inside(std::string_view p) {
  // An empty path would name the target folder itself, and a leading slash makes a path absolute.
  if (p.empty() || p.front() == '/') return false;
  std::size_t at = 0;
  while (at <= p.size()) {
    // Whole components are compared, so "a/../b" is refused and "a..b" is allowed. Without a
    // further slash, find gives npos, min cuts it to the length, and `at` then passes the end and
    // stops the loop.
    const std::size_t end = std::min(p.find('/', at), p.size());
    if (p.substr(at, end - at) == "..") return false;
    at = end + 1;
  }
  return true;
}

// Frees the handle on every return from extract. The handle is null when libarchive cannot
// allocate it, which extract tests before use.
struct ReadArchive {
  archive* a = archive_read_new();
  ~ReadArchive() { archive_read_free(a); }
};
struct WriteDisk {
  archive* a = archive_write_disk_new();
  ~WriteDisk() { archive_write_free(a); }
};

// Copies entry by entry from the archive to the disk, checking names, links and types before
// anything of an entry is written. An error leaves earlier entries behind; unpack removes them
// with its scratch folder.
Result<void> extract(const fs::path& file, const fs::path& into) {
  ReadArchive in;
  WriteDisk out;
  if (!in.a || !out.a) return err("out of memory");
  // Nothing but tar with these two compressions is switched on, so other formats are not
  // recognised even if libarchive could read them.
  archive_read_support_filter_bzip2(in.a);
  archive_read_support_filter_gzip(in.a);
  archive_read_support_format_tar(in.a);
  archive_read_support_format_gnutar(in.a);
  // Belt and braces: every path is checked below and made absolute under `into`, and libarchive
  // is told to refuse ".." and writing through symbolic links as well.
  archive_write_disk_set_options(out.a, ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                            ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_UNLINK);
  if (archive_read_open_filename(in.a, file.c_str(), 8192) != ARCHIVE_OK)
    return err(archive_error_string(in.a) ? archive_error_string(in.a) : "cannot open the archive");
  const std::string root = into.string() + "/";
  for (;;) {
    archive_entry* e = nullptr;
    const int rc = archive_read_next_header(in.a, &e);
    if (rc == ARCHIVE_EOF) break;
    // libarchive's codes fall as severity rises, so this comparison lets warnings pass and stops
    // at failed or fatal ones.
    if (rc < ARCHIVE_WARN) return err(archive_error_string(in.a) ? archive_error_string(in.a) : "unreadable archive");
    const char* raw = archive_entry_pathname(e);
    // An entry without a readable name becomes "", which inside() refuses.
    const std::string path = raw ? raw : "";
    if (!inside(path)) return err("the archive entry \"" + path + "\" would land outside the model folder");
    const auto type = archive_entry_filetype(e);
    // A hard link names another entry counted from the archive's root, so its target is checked
    // and given the same prefix as a path. A symbolic link's target stays relative as it was
    // written.
    if (const char* hard = archive_entry_hardlink(e)) {
      if (!inside(hard)) return err("the archive entry \"" + path + "\" links outside the model folder");
      archive_entry_set_hardlink(e, (root + hard).c_str());
    } else if (type == AE_IFLNK) {
      const char* to = archive_entry_symlink(e);
      // A link is resolved from its own folder: a target with ".." or an absolute one could lead
      // anywhere, so only plain relative targets are allowed.
      if (!to || !inside(to)) return err("the archive entry \"" + path + "\" links outside the model folder");
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return err("the archive entry \"" + path + "\" is not a file or a folder");
    }
    archive_entry_set_pathname(e, (root + path).c_str());
    // The modes stored in the archive are replaced: files lose execute and special bits, and
    // folders stay writable for the entries that follow.
    archive_entry_set_perm(e, type == AE_IFDIR ? 0755 : 0644);
    if (archive_write_header(out.a, e) < ARCHIVE_WARN)
      return err(archive_error_string(out.a) ? archive_error_string(out.a) : "cannot write " + path);
    if (archive_entry_size(e) > 0 && type == AE_IFREG) {
      const void* buf;
      std::size_t size;
      la_int64_t offset;
      for (;;) {
        const int r = archive_read_data_block(in.a, &buf, &size, &offset);
        // Here the end means the end of this entry's data, not of the archive.
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN)
          return err(archive_error_string(in.a) ? archive_error_string(in.a) : "unreadable archive");
        // The offset is passed along because blocks of a sparse file need not follow each other
        // directly.
        if (archive_write_data_block(out.a, buf, size, offset) < ARCHIVE_WARN)
          return err(archive_error_string(out.a) ? archive_error_string(out.a) : "cannot write " + path);
      }
    }
    if (archive_write_finish_entry(out.a) < ARCHIVE_WARN)
      return err(archive_error_string(out.a) ? archive_error_string(out.a) : "cannot write " + path);
  }
  // libarchive finishes postponed work on folders at closing, so this result counts as well;
  // unlike above, even a warning fails.
  if (archive_write_close(out.a) != ARCHIVE_OK)
    return err(archive_error_string(out.a) ? archive_error_string(out.a) : "cannot finish unpacking");
  return {};
}

}  // namespace

// For callers that need the error text but not the stage at which it failed.
Result<std::uint64_t> fetch(app::Http& http, const Archive& archive, const Hooks& hooks) {
  Failed kind = Failed::Http;
  return fetch_as(http, archive, hooks, kind);
}

// The scratch folder lies inside a.models, so the renames stay on one file system and move whole
// folders without copying. a.models must exist already, since create_directory makes a single
// level. Two calls for the same target would share the scratch folder; the claim in ensure_model
// keeps them apart.
Result<fs::path> unpack(const Archive& a) {
  const fs::path tmp = a.models / (".unpack-" + a.target);
  std::error_code ec;
  fs::remove_all(tmp, ec);  // left by an unpack that was cut short
  if (!fs::create_directory(tmp, ec)) return err("cannot create " + tmp.string() + ": " + ec.message());
  // Runs on every way out, success included, when the scratch folder may still hold the replaced
  // model. The error_code form keeps the destructor from throwing.
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(p, e);
    }
  } cleanup{tmp};
  if (auto x = extract(a.file, tmp); !x) return err(x.error());
  const fs::path top = tmp / a.top;
  // symlink_status does not follow links, so a link in place of the top folder is refused. The
  // completeness test comes before the installed folder is touched, so a bad archive leaves that
  // one as it was.
  if (!fs::is_directory(fs::symlink_status(top, ec)) || !a.complete(top)) return err("files missing after unpacking.");
  const fs::path target = a.models / a.target;
  if (fs::exists(fs::symlink_status(target, ec))) {
    // An incomplete folder from an older attempt or version: moved aside, then removed with the rest.
    fs::rename(target, tmp / ".old", ec);
    if (ec) return err("cannot replace " + target.string() + ": " + ec.message());
  }
  // Renaming onto a folder that is not empty fails, which is why the old one had to be moved away
  // first.
  fs::rename(top, target, ec);
  if (ec) return err("cannot move the model into place: " + ec.message());
  return target;
}

// ---- the two kinds of model -------------------------------------------------------------------

Result<fs::path> download_streaming(app::Http& http, const app::Handle& app, const std::string& model,
                                    const Hooks& hooks) {
  // The lookup is also the check of the name: a model without a folder name is unknown and gets no
  // further.
  const auto name = nemotron::folder_name(model);
  if (!name) return err("unknown model");
  const fs::path models = listening::engines::models_dir(app);
  const fs::path folder = models / std::string(*name);
  // A complete model is returned without any network use; an incomplete folder goes on to be
  // fetched again and replaced by unpack.
  if (nemotron::model_ready(folder)) return folder;
  if (auto made = base::fileio::make_dirs(models); !made) return err(made.error());
  // The folder inside the archive and the installed folder share one name here, so it is given
  // twice.
  Archive a{release_url(app) + "/" + std::string(*name) + ".tar.bz2",
            models,
            std::string(*name),
            std::string(*name),
            models / (std::string(*name) + ".tar.bz2"),
            [](const fs::path& p) { return nemotron::model_ready(p); }};
  if (auto got = fetch(http, a, hooks); !got) return err(got.error());
  if (hooks.progress) hooks.progress(Json{{"status", "unpacking"}});
  auto unpacked = unpack(a);
  std::error_code ec;
  // Removed whether or not unpacking worked, so a damaged archive is not kept and the next attempt
  // fetches a new one.
  fs::remove(a.file, ec);
  if (!unpacked) return err("Could not unpack the Nemotron model: " + unpacked.error());
  return *unpacked;
}

Result<fs::path> download_whisper(app::Http& http, const app::Handle& app, const std::string& model,
                                  const Hooks& hooks) {
  // The id becomes part of a path and an address, so it is checked before either is built.
  if (!listening::engines::valid_model_id(model)) return err("bad model path");
  const fs::path models = listening::engines::models_dir(app);
  std::error_code ec;
  // unpack moves a folder to this name only after its files were found complete, so one that
  // exists is taken as installed.
  if (fs::exists(fs::symlink_status(models / model, ec))) return models / model;
  if (hooks.progress) hooks.progress(sorted_object(nlohmann::json{{"status", "downloading"}, {"model", model}}));
  // The archive's folder and the installed one differ here: for "tiny" the archive holds
  // "sherpa-onnx-whisper-tiny", which ends up as "tiny" in the models folder.
  const std::string top = "sherpa-onnx-whisper-" + model;
  Archive a{release_url(app) + "/" + top + ".tar.bz2",
            models,
            top,
            model,
            models / (top + ".tar.bz2.part"),
            [](const fs::path& p) { return listening::engines::sherpa::whisper_files(p).has_value(); }};
  // The caller's hooks are const, so a copy is switched to reports per 4 MiB.
  Hooks h = hooks;
  h.per_4mib = true;
  Failed kind = Failed::Http;
  auto got = fetch_as(http, a, h, kind);
  const std::string failed = "whisper model " + model + " download failed";
  if (!got) {
    // An HTTP failure is shown in its own words. Disk trouble is shown in general terms, with the
    // details of a failed write left to the log.
    if (kind == Failed::Open) return err("cannot write model file");
    base::logging::write("ERROR", failed + ": " + got.error());
    return err(kind == Failed::Http ? got.error() : "download failed");
  }
  const fs::path whole = models / (top + ".tar.bz2");
  // The ".part" ending goes only after a complete transfer. a.file has to follow the rename,
  // because unpack reads the archive from there.
  fs::rename(a.file, whole, ec);
  if (ec) {
    base::logging::write("ERROR", failed + ": " + ec.message());
    return err("download failed");
  }
  a.file = whole;
  auto unpacked = unpack(a);
  fs::remove(whole, ec);
  if (!unpacked) {
    base::logging::write("ERROR", failed + ": Could not unpack the model: " + unpacked.error());
    return err("download failed: Could not unpack the model: " + unpacked.error());
  }
  return *unpacked;
}

// ---- the command --------------------------------------------------------------------------------

bool Downloads::claim(const std::string& model) {
  // insert tells whether the name was new, so testing and marking are one step under the lock and
  // two callers cannot both win.
  std::lock_guard l(lock_);
  return running_.insert(model).second;
}

void Downloads::release(const std::string& model) {
  std::lock_guard l(lock_);
  running_.erase(model);
}

int Downloads::running() const {
  std::lock_guard l(lock_);
  return static_cast<int>(running_.size());
}

// Returns at once for a download; its outcome arrives as events. The deepgram choice has no files
// to fetch, so it answers straight away with a text that depends on whether a key is stored.
void ensure_model(Context& ctx, const std::string& model) {
  app::Handle& app = ctx.app;
  const app::Services& services = ctx.services;
  if (model == "deepgram") {
    app::emit(
        app, kModelReady,
        listening::engines::deepgram::load_key(app, *services.keyring) ? "deepgram" : "deepgram (add the API key)");
    return;
  }
  auto running = ctx.areas.share<Downloads>();
  // A second request for the same model starts nothing and sends no event of its own; the running
  // download's events carry the model's name and serve both.
  if (!running->claim(model)) {
    base::logging::write("INFO", "model " + model + " is already being downloaded");
    return;
  }
  auto http = services.http;
  auto clock = services.clock;
  // The services are copied into the worker because `ctx` belongs to the caller. `app` is captured
  // by reference and must outlive the thread.
  const bool started = base::worker::spawn("model-download", [&app, running, http, clock, model](std::stop_token stop) {
    // Gives the claim back however the worker ends, by return or exception. That happens after the
    // last event was sent, so a request made while that event is being handled can still find the
    // model claimed.
    struct Done {
      Downloads& running;
      std::string model;
      ~Done() { running.release(model); }
    } done{*running, model};
    Hooks hooks;
    // Every payload names its model: two downloads can run at once (one started from Settings, one
    // from the setup dialog), and each listener follows only its own.
    hooks.progress = [&app, model](const Json& p) {
      // Rebuilt as a plain nlohmann::json so the name can be added, then put through sorted_object
      // like the other payloads.
      auto named = nlohmann::json::parse(p.dump());
      named["model"] = model;
      app::emit(app, kModelProgress, ModelProgress{sorted_object(named)});
    };
    hooks.clock = clock;
    hooks.stop = std::move(stop);
    // A name the streaming lookup does not know goes to the whisper path, where valid_model_id
    // judges it.
    const bool streaming = nemotron::folder_name(model).has_value();
    auto r = streaming ? download_streaming(*http, app, model, hooks) : download_whisper(*http, app, model, hooks);
    if (r) {
      app::emit(app, kModelReady, model);
      return;
    }
    // download_whisper words and logs its own failures, so the prefix and the log line are added
    // for streaming models alone.
    const std::string text = streaming ? "download failed: " + r.error() : r.error();
    if (streaming) base::logging::write("ERROR", "Nemotron download failed: " + r.error());
    app::emit(app, kModelProgress,
              ModelProgress{sorted_object(nlohmann::json{{"status", "error"}, {"error", text}, {"model", model}})});
  });
  // Without a thread there is no Done to release the claim, and the model would count as running
  // from then on.
  if (!started) running->release(model);
}

namespace {
struct EnsureArgs {
  std::string model;
  static constexpr auto fields() { return std::tuple{app::commands::field("model", &EnsureArgs::model)}; }
};
}  // namespace

void register_commands(app::commands::Table& t) {
  // `model` names the download each payload belongs to. Every payload the core sends carries it;
  // the type leaves it optional because the pages take a payload without one as their own, which
  // is how their tests script a download.
  t.type("ModelProgress",
         "({ status: 'downloading'; model: string } | { status: 'progress'; loaded: number; total: number }"
         " | { status: 'unpacking' } | { status: 'error'; error: string }) & { model?: string }");
  t.event(kModelProgress);
  t.event(kModelReady);
  // Fits the main thread because the transfer and the unpacking happen on the worker.
  t.add("ensure_model", app::commands::Runs::Main, [](Context& c, const EnsureArgs& a) { ensure_model(c, a.model); });
}

}  // namespace models
