/*
 * Keeps a folder of background files together with a JSON list of the imported ones, and answers
 * commands over both. A command on the imported files gets the folder from dir and the entries
 * from load; one that changes them writes back through save, and with_paths turns stored entries
 * into reply entries. Stock files are not put in the list: the file under its target name is the
 * record, so fetch_background looks on disk before it downloads. Imports and downloads both write
 * to a ".part" file, sync it and then rename it, so the final name appears after the bytes are
 * stored.
 */
#include "media/backgrounds.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "base/docstore.hpp"
#include "base/fd.hpp"
#include "base/fileio.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "media/store.hpp"
#include "media/tool.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace media::backgrounds {

namespace {

using base::Fd;

// Expects the extension in lower case and without its dot, as lower_extension gives it; a null
// pointer means that a background cannot have it.
const char* kind_of(const std::string& ext) {
  for (const char* i : {"jpg", "png", "gif", "jpeg", "webp"})
    if (ext == i) return "image";
  for (const char* v : {"mp4", "m4v", "mov", "webm"})
    if (ext == v) return "video";
  return nullptr;
}

// Reads errno, so it must be called straight after the failed call, before another call can
// overwrite the value.
std::string os_error() { return base::fileio::os_error_text(errno); }

// Copies at most `size` bytes of `from` (an open regular file of that size) into a new `to`,
// through the kernel (copy_file_range, else a fixed buffer): the file is never held in memory.
Result<void> copy_open_file(int from, const fs::path& to, std::uint64_t size) {
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0) return err(os_error());
  std::uint64_t done = 0;
  bool kernel = true;
  std::vector<char> buf;
  while (done < size) {
    // One step moves at most 8 MiB: a file of 20 MiB asks for 8, 8 and then 4, and a shorter step
    // just leads to another round.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 8u << 20));
    ssize_t n = -1;
    if (kernel) {
      // With null offsets the kernel uses and advances the position of both files, so the read and
      // write fallback can take over in the middle of a copy without seeking.
      n = ::copy_file_range(from, nullptr, out.get(), nullptr, want, 0);
      // These errors mean that the kernel cannot do this pair of files this way, not that the copy
      // failed; the same stretch is tried again through the buffer, since `done` has not moved.
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernel = false;
        continue;
      }
    } else {
      if (buf.empty()) buf.resize(1 << 20);
      n = ::read(from, buf.data(), std::min(want, buf.size()));
      if (n > 0 && !base::fileio::write_all(out.get(), buf.data(), static_cast<std::size_t>(n))) return err(os_error());
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(os_error());
    if (n == 0) break;  // the file got shorter while it was copied: what is there is kept
    done += static_cast<std::uint64_t>(n);
  }
  // The bytes must reach the disk before the caller renames the file, or a crash could leave the
  // final name on missing contents. The result of close is passed on because it can still report a
  // write error.
  if (::fsync(out.get()) != 0) return err(os_error());
  return out.close();
}

// Holds the target in `fetches` for as long as it lives, once no other fetch holds it.
struct FetchSlot {
  // The constructor blocks until the target is free. The destructor releases it on every way out
  // of fetch_background, failed downloads included; a target left held would make the next fetch
  // of it wait forever.
  FetchSlot(Fetches& f, fs::path t) : fetches(f), target(std::move(t)) { fetches.hold(target); }
  ~FetchSlot() { fetches.let_go(target); }
  Fetches& fetches;
  fs::path target;
};

// An answer without a type is refused. The test is on the lower-case prefix, so "Image/JPEG" and
// "video/mp4; x=1" pass and "text/html" does not.
bool media_type_ok(const std::optional<std::string>& type) {
  if (!type) return false;
  std::string t = *type;
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t.starts_with("image/") || t.starts_with("video/");
}

Result<void> download(const std::string& url, const fs::path& target, app::Http& http, const Settings& s) {
  fs::path part = target;
  part.replace_extension("part");
  Fd out(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0) return err(os_error());

  app::HttpRequest req;
  req.url = url;
  req.total_timeout = 10min;
  req.low_speed_bytes = 1024;
  req.low_speed_time = 30s;
  req.ca_file = s.ca_file;
  req.max_redirects = 5;
  // Every hop must itself be an allowed source: https, one of the two hosts.
  req.allow_redirect = [&s](const std::string& to) { return source_ok(to, s); };
  // The callbacks below hold references to locals of this function, so the request must not be
  // used after it returns. Each one that stops the transfer leaves its reason in `refusal` or
  // `write_error`.
  std::string refusal;
  req.on_headers = [&](const app::HttpResponse& head) {
    if (head.status >= 400) {
      refusal = "HTTP status " + std::to_string(head.status);
    } else if (!media_type_ok(head.header("content-type"))) {
      refusal = "The stock host did not answer with a picture or a video (" +
                head.header("content-type").value_or("no content type") + ").";
    } else if (auto len = head.content_length(); len && *len > kMaxStock) {
      refusal = "The background is larger than 60 MiB.";
    }
    return refusal.empty();
  };
  std::uint64_t written = 0;
  std::string write_error;
  req.on_body = [&](std::string_view piece) {
    // Counts what really arrives, whatever length was declared. With 62914000 bytes written, a
    // piece of 560 just fits the limit of 62914560 and one of 561 is refused before it is written.
    if (written + piece.size() > kMaxStock) {
      refusal = "The background is larger than 60 MiB.";
      return false;
    }
    if (!base::fileio::write_all(out.get(), piece.data(), piece.size())) {
      // The text is taken here because errno may have changed by the time send returns.
      write_error = os_error();
      return false;
    }
    written += piece.size();
    return true;
  };
  auto resp = http.send(req);
  Result<void> r;
  // The callbacks' own reasons come before the client's error, so the reply names the cause and
  // not merely a broken transfer. The sync stands last in the chain and runs only when everything
  // before it passed.
  if (!write_error.empty()) {
    r = err(write_error);
  } else if (!refusal.empty()) {
    r = err(refusal);
  } else if (!resp) {
    r = err(resp.error());
  } else if (resp->status >= 400) {
    r = err("HTTP status " + std::to_string(resp->status));
  } else if (::fsync(out.get()) != 0) {
    r = err(os_error());
  }
  // The file is closed on failure too, but an error from close counts only when there is no
  // earlier one to report. The rename must come after this, once all the checks have passed.
  if (auto c = out.close(); !c && r) r = c;
  if (r) r = base::fileio::rename_durable(part, target);
  if (!r) {
    // A cut or refused file never stays, neither as the target nor as its ".part".
    std::error_code ec;
    fs::remove(part, ec);
  }
  return r;
}

}  // namespace

// The wait and the insert happen under one lock, so of two threads waiting for the same target
// only one gets it and the other goes on waiting.
void Fetches::hold(const fs::path& target) {
  std::unique_lock l(lock_);
  done_.wait(l, [&] { return !fetching_.count(target); });
  fetching_.insert(target);
}

void Fetches::let_go(const fs::path& target) {
  {
    std::lock_guard l(lock_);
    fetching_.erase(target);
  }
  // Waiters for different targets share this one condition variable. Waking a single thread could
  // pick one whose target is still held, and the thread that could go on would sleep on.
  done_.notify_all();
}

Json to_json(const std::vector<UserBackground>& list) { return app::commands::json_of(list); }

// Works on a copy with the paths emptied, since a path depends on where the folder is and
// with_paths makes it anew. The strict handler throws on invalid UTF-8, which save turns into an
// error.
std::string write_list(const std::vector<UserBackground>& list) {
  std::vector<UserBackground> stored = list;
  for (auto& b : stored) b.path.clear();
  return to_json(stored).dump(2, ' ', false, Json::error_handler_t::strict);
}

// One bad entry fails the whole list, so that entries are not dropped silently. Only the presence
// of the four texts is checked here; file names are tested by with_paths and
// delete_user_background before they are used.
Result<std::vector<UserBackground>> read_list(std::string_view text) {
  auto parsed = base::docstore::read_json(text, base::docstore::Shape::array);
  if (!parsed) return err(parsed.error());
  const Json& doc = *parsed;
  std::vector<UserBackground> out;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const Json& o = doc[i];
    UserBackground b;
    for (auto [key, member] : {std::pair{"id", &UserBackground::id}, std::pair{"kind", &UserBackground::kind},
                               std::pair{"title", &UserBackground::title}, std::pair{"file", &UserBackground::file}}) {
      auto it = o.is_object() ? o.find(key) : o.end();
      // Entries are counted from 1 in the message: a second entry without a title gives: entry 2:
      // no text "title".
      if (!o.is_object() || it == o.end() || !it->is_string())
        return err("entry " + std::to_string(i + 1) + ": no text \"" + key + "\"");
      b.*member = it->get<std::string>();
    }
    out.push_back(std::move(b));
  }
  return out;
}

Result<fs::path> dir(const app::Handle& app) {
  auto data = app.data_dir();
  if (!data) return err(data.error());
  fs::path d = *data / "backgrounds";
  if (auto r = base::fileio::make_dirs(d); !r) return err(r.error());
  return d;
}

Loaded load(const fs::path& folder) {
  auto loaded = base::docstore::load(folder / "user.json", read_list, std::vector<UserBackground>{},
                                     {"The list of your own backgrounds", "the list starts afresh"});
  return {std::move(loaded.value), std::move(loaded.notice), std::move(loaded.aside)};
}

// The text is complete before the store is touched, so a title that cannot be written as JSON
// leaves the stored list as it was.
Result<void> save(const fs::path& folder, const std::vector<UserBackground>& list) {
  std::string text;
  try {
    text = write_list(list);
  } catch (const Json::exception& e) {
    return err(e.what());
  }
  return base::docstore::save(folder / "user.json", text);
}

// Leaves entries out of the reply only; the stored list keeps them, so an entry shows again once
// its file is back.
std::vector<UserBackground> with_paths(const fs::path& folder, const std::vector<UserBackground>& list) {
  std::vector<UserBackground> out;
  for (const auto& b : list) {
    // The list is a file that can be edited by hand: a name such as "../a.jpg" is dropped before
    // it is joined to the folder.
    if (!plain_file_name(b.file)) continue;
    const fs::path p = folder / b.file;
    std::error_code ec;
    if (!fs::exists(fs::status(p, ec))) continue;
    UserBackground filled = b;
    filled.path = base::text::to_valid_utf8(p.native());
    out.push_back(std::move(filled));
  }
  return out;
}

// The length separates files imported within the same millisecond, as the list grows by one with
// each: 255 ms with 3 entries gives "ff0003", and the next file "ff0004".
std::string own_id(std::uint64_t unix_ms, std::size_t list_length) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%llx%04zx", static_cast<unsigned long long>(unix_ms), list_length);
  return buf;
}

// "Clip.MP4" gives "video", and a name without an extension gives none. The view points at a
// string literal, so it stays valid after the call.
std::optional<std::string_view> kind_of_name(std::string_view file) {
  const std::string ext = lower_extension(fs::path(file));
  const char* kind = ext.empty() ? nullptr : kind_of(ext);
  if (!kind) return std::nullopt;
  return std::string_view(kind);
}

// The part before the first dot decides: "user.json" gives "user" and is kept, "user-ff0003.jpg"
// gives "user-ff0003" and is not. A bare "user" counts as well.
bool kept_name(std::string_view file) { return file.substr(0, file.find('.')) == "user" || file.ends_with(".part"); }

// The slash after the host is essential: without it, a longer host name that merely begins with an
// allowed one would pass. A port or a user name in the address fails the test too.
bool source_ok(std::string_view url, const Settings& s) {
  for (const auto& host : {s.picture_host, s.video_host})
    if (url.starts_with("https://" + host + "/")) return true;
  return false;
}

// The id becomes a file name, so dots and slashes must stay out: "../a" could otherwise leave the
// folder. Explicit ranges keep the test independent of the locale.
bool stock_id_ok(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

Result<std::vector<UserBackground>> list_user_backgrounds(Context& ctx) {
  auto folder = dir(ctx.app);
  if (!folder) return err(folder.error());
  Loaded loaded = load(*folder);
  // The unreadable list has already been moved aside by load, so the error is told once and the
  // next call finds an empty list.
  if (loaded.notice) return err(*loaded.notice);
  return with_paths(*folder, loaded.items);
}

Result<std::vector<UserBackground>> import_user_backgrounds(Context& ctx, const std::vector<std::string>& paths) {
  auto folder = dir(ctx.app);
  if (!folder) return err(folder.error());
  Loaded loaded = load(*folder);
  auto& list = loaded.items;
  for (const auto& raw : paths) {
    const fs::path src(raw);
    const std::string ext = lower_extension(src);
    const char* kind = ext.empty() ? nullptr : kind_of(ext);
    if (!kind) continue;
    // The size is checked on the open file itself, so what is copied is what was checked.
    Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));  // a fifo named like a video never blocks
    if (in.get() < 0) continue;
    struct stat st {};
    // Folders, pipes and devices are passed over like unsupported extensions, without an error. A
    // file of exactly 1073741824 bytes is still taken.
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxOwn)
      continue;

    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ctx.services.clock->now().time_since_epoch());
    const std::string id = own_id(ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count()), list.size());
    // Only the id and the checked extension go into the name, as in "user-ff0003.mp4"; the
    // source's own name survives as the title, where odd characters do no harm.
    const std::string file = "user-" + id + "." + ext;
    const fs::path part = *folder / (file + ".part");
    // A copy that fails (a full disk) leaves nothing of itself behind.
    Result<void> copied = copy_open_file(in.get(), part, static_cast<std::uint64_t>(st.st_size));
    if (copied) copied = base::fileio::rename_durable(part, *folder / file);
    if (!copied) {
      (void)::unlink(part.c_str());
      return err(copied.error());
    }
    const std::string stem = src.stem().native();
    // The entry is added after the rename, so it never names a file that was not stored. The path
    // stays empty until with_paths fills it.
    list.push_back({id, kind, base::text::to_valid_utf8(stem), file, ""});
  }
  if (auto r = save(*folder, list); !r) return err(r.error());
  // The new entries are saved before the notice is returned, so this error reply does not mean
  // that the import was lost.
  if (loaded.notice) return err(*loaded.notice);
  return with_paths(*folder, list);
}

Result<std::vector<UserBackground>> delete_user_background(Context& ctx, const std::string& id) {
  auto folder = dir(ctx.app);
  if (!folder) return err(folder.error());
  Loaded loaded = load(*folder);
  if (loaded.notice) return err(*loaded.notice);
  auto& list = loaded.items;
  for (const auto& b : list) {
    if (b.id != id) continue;
    // Only files with the prefix that import gives are removed. An entry edited to name
    // "user.json" or a stock file loses its place in the list, but that file stays.
    if (b.file.starts_with("user-") && plain_file_name(b.file)) {
      std::error_code ec;
      fs::remove(*folder / b.file, ec);
    }
    break;
  }
  std::erase_if(list, [&](const UserBackground& b) { return b.id == id; });
  if (auto r = save(*folder, list); !r) return err(r.error());
  return with_paths(*folder, list);
}

// The address and the id are checked first, even for a file already stored. The look at the disk
// before the slot spares a wait; the one after it is needed because another fetch may have
// finished meanwhile.
Result<std::string> fetch_background(Context& ctx, const std::string& id, const std::string& url, bool video) {
  const Settings s = settings(ctx.app);
  if (!source_ok(url, s)) return err("not an allowed background source");
  if (!stock_id_ok(id)) return err("bad background id");
  auto folder = dir(ctx.app);
  if (!folder) return err(folder.error());
  const fs::path target = *folder / (id + (video ? ".mp4" : ".jpg"));
  auto answer = [&]() -> std::string { return base::text::to_valid_utf8(target.native()); };
  std::error_code ec;
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) return answer();
  FetchSlot slot(ctx.areas.get<Fetches>(), target);
  // A fetch of the same id that ran while this one waited has stored the file.
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) return answer();
  if (auto r = download(url, target, *ctx.services.http, s); !r) return err(r.error());
  return answer();
}

namespace {
using app::commands::field;
struct PathsArg {
  std::vector<std::string> paths;
  static constexpr auto fields() { return std::tuple{field("paths", &PathsArg::paths)}; }
};
struct IdArg {
  std::string id;
  static constexpr auto fields() { return std::tuple{field("id", &IdArg::id)}; }
};
struct FetchArgs {
  std::string id, url;
  bool video = false;
  static constexpr auto fields() {
    return std::tuple{field("id", &FetchArgs::id), field("url", &FetchArgs::url), field("video", &FetchArgs::video)};
  }
};
}  // namespace

// The fetch goes to the pool because it can wait for another fetch and then download for up to ten
// minutes.
void register_commands(app::commands::Table& t) {
  using app::commands::NoArgs;
  using app::commands::Runs;
  t.record<UserBackground>();
  t.add("list_user_backgrounds", Runs::Main, [](Context& c, const NoArgs&) { return list_user_backgrounds(c); });
  t.add("import_user_backgrounds", Runs::Main,
        [](Context& c, const PathsArg& a) { return import_user_backgrounds(c, a.paths); });
  t.add("delete_user_background", Runs::Main,
        [](Context& c, const IdArg& a) { return delete_user_background(c, a.id); });
  t.add("fetch_background", Runs::AsyncPool,
        [](Context& c, const FetchArgs& a) { return fetch_background(c, a.id, a.url, a.video); });
}

}  // namespace media::backgrounds
