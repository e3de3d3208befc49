/*
 * Downloads song tracks into the media library one after another. fetch_audio checks a request and
 * posts it to a single worker, where run calls handle to look for an existing entry, download the
 * file and add it to the index, then reports the outcome as an event. download first turns a
 * file-sharing page into its real link, then streams the body through a buffer into a part file,
 * which gets its final name only once it is complete and closed.
 */
#include "songs/tracks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

#include "app/context.hpp"
#include "base/fileio.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "media/events.hpp"
#include "media/store.hpp"
#include "songs/catalog.hpp"

namespace fs = std::filesystem;
using base::fileio::os_error_text;

namespace songs {

namespace {

// The one queue of track downloads. Made on first use and kept for the life of the process; the
// worker registry stops it at shutdown.
base::worker::Pool& queue() {
  static base::worker::Pool pool("tracks", 1);
  return pool;
}

// Held by the worker for the whole of a request (check, download, entry), before the media-index
// lock, never after it.
std::mutex& download_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

// A known extension in the address wins over the media type: "/a/Song.MP3?x=1" gives "mp3". Only
// without one does the type decide, and a type that is neither MP4 nor text falls back to "mp3".
std::optional<std::string> extension_for(std::string_view url, std::string_view media_type) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  const auto dot = path.rfind('.');
  const std::string ext = base::text::ascii_lower(dot == std::string_view::npos ? path : path.substr(dot + 1));
  for (const char* known : {"mp3", "m4a", "aac", "wav", "ogg", "opus", "flac"})
    if (ext == known) return ext;
  if (media_type.find("mp4") != std::string_view::npos || media_type.find("m4a") != std::string_view::npos)
    return "m4a";
  if (media_type.starts_with("text/")) return std::nullopt;
  return "mp3";
}

Result<std::string> sharing_link(std::string_view page) {
  const auto at = page.find("href=\"https://download");
  if (at == std::string_view::npos) return err("MediaFire did not offer the file (it may have been removed).");
  // Skips the six characters of href=" so that the link starts at "https".
  const std::size_t start = at + 6;
  const auto end = page.find('"', start);
  if (end == std::string_view::npos) return err("MediaFire page not understood");
  std::string link(page.substr(start, end - start));
  // Stepping past each decoded "&" keeps the result from being decoded twice: "&amp;amp;" becomes
  // "&amp;".
  for (std::size_t p = 0; (p = link.find("&amp;", p)) != std::string::npos; p++) link.replace(p, 5, "&");
  return link;
}

namespace {

Result<std::string> resolve_sharing_page(app::Http& http, const std::string& given, const Config& settings) {
  std::string page_url = given;
  // The page is requested over https even when the address was given as http. given itself stays
  // unchanged as the reference for redirects and for the link found.
  if (const auto p = page_url.find("http://"); p != std::string::npos) page_url.replace(p, 7, "https://");
  std::string page;
  bool too_large = false;
  GetOptions o;
  o.given = given;
  o.settings = settings;
  o.on_body = [&](std::string_view piece) {
    // Tested before appending, so the page held in memory never exceeds kMaxSharingPage.
    if (page.size() + piece.size() > kMaxSharingPage) {
      too_large = true;
      return false;
    }
    page.append(piece);
    return true;
  };
  auto r = get(http, page_url, o);
  // Comes before r, since stopping the transfer also makes get fail, with a less useful message.
  if (too_large) return err("MediaFire page not understood");
  if (!r) return err(r.error());
  auto link = sharing_link(page);
  if (!link) return link;
  // The page comes from elsewhere: it may not send the core to this computer or its network.
  if (!derived_allowed(given, *link)) return err("the file-sharing page pointed to an address that is not allowed");
  return link;
}

// Owns the descriptor of the part file. The destructor closes it on early exits but does not
// delete the file; removing it is left to download.
class PartFile {
 public:
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  Result<void> open(const fs::path& p) {
    fd_ = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return err(os_error_text(errno));
    return {};
  }
  bool is_open() const { return fd_ >= 0; }
  Result<void> write(const char* data, std::size_t n) {
    if (!base::fileio::write_all(fd_, data, n)) return err(os_error_text(errno));
    return {};
  }
  Result<void> close() {
    if (fd_ < 0) return {};
    // A write error may first show up at close, so the result is checked. fd_ is cleared either
    // way, because the descriptor must not be closed a second time.
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return err(os_error_text(errno));
    return {};
  }

 private:
  int fd_ = -1;
};

}  // namespace

Result<std::string> download(app::Handle& app, app::Http& http, const std::string& url, const fs::path& folder,
                             const std::string& id, const std::string& key, const Config& base) {
  const Config settings = config(app, base);
  // From here url stays the address as requested, while address is the one fetched; they differ
  // for a sharing page.
  std::string address = url;
  if (address.find(settings.sharing_host + "/file/") != std::string::npos) {
    auto link = resolve_sharing_page(http, url, settings);
    if (!link) return err(link.error());
    address = std::move(*link);
  }

  const fs::path part = folder / (id + ".part");
  std::string name;
  std::optional<std::string> refused;  // why the body was refused before any of it was written
  std::optional<std::string> write_error;
  PartFile file;
  std::uint64_t length = 0, received = 0;
  // Empty at first, so that a first value of 0 percent is also sent.
  std::optional<std::uint64_t> last_percent;
  std::string buffer;
  buffer.reserve(kReadSize);

  // Whole reads of 64 KiB go to the file, each followed by its progress.
  auto flush = [&](std::size_t n) {
    if (write_error) return false;
    if (auto w = file.write(buffer.data(), n); !w) {
      write_error = w.error();
      return false;
    }
    buffer.erase(0, n);
    received += n;
    // A response without a content length leaves length at 0, and no progress is sent.
    if (length > 0) {
      // Whole percent, rounded down: 65536 of 1000000 bytes gives 6. An event goes out only when
      // this number changes, so a large file does not send one for each block.
      const std::uint64_t percent = received * 100 / length;
      if (percent != last_percent) {
        last_percent = percent;
        app::emit(app, media::kMediaProgress, media::MediaProgress{key, static_cast<double>(percent), std::nullopt});
      }
    }
    return true;
  };

  GetOptions o;
  o.long_transfer = true;
  // Redirects are judged against the address requested, not against the link found on a sharing
  // page.
  o.given = url;
  o.settings = settings;
  o.on_headers = [&](const app::HttpResponse& head) {
    length = head.content_length().value_or(0);
    // A missing content type counts as text, so such a response is accepted only if the address
    // has a known extension.
    std::string type = head.header("content-type").value_or("text/plain");
    type = type.substr(0, type.find(';'));
    auto ext = extension_for(address, type);
    if (!ext) {
      refused = "the link gave a web page, not a sound file";
      return false;
    }
    // Folder and part file are made only once the headers are accepted, so a refused response
    // leaves nothing on disk.
    if (auto d = base::fileio::make_dirs(folder); !d) {
      refused = d.error();
      return false;
    }
    if (auto f = file.open(part); !f) {
      refused = f.error();
      return false;
    }
    name = id + "." + *ext;
    return true;
  };
  o.on_body = [&](std::string_view piece) {
    while (!piece.empty()) {
      // Fills the buffer exactly to kReadSize: with 60000 bytes held and a piece of 10000, 5536
      // are taken and flushed, and the other 4464 start the next block.
      const std::size_t take = std::min(piece.size(), kReadSize - buffer.size());
      buffer.append(piece.substr(0, take));
      piece.remove_prefix(take);
      if (buffer.size() == kReadSize && !flush(kReadSize)) return false;
    }
    return true;
  };
  auto r = get(http, address, o);
  // Whatever fails from here on, no unfinished track is left behind (a full disk would otherwise
  // keep every torn one). `name` is set once the part file is ours.
  auto failed = [&](std::string why) -> Result<std::string> {
    (void)file.close();
    if (!name.empty()) ::unlink(part.c_str());
    return err(std::move(why));
  };
  // refused and write_error come before r: they hold the reason a callback stopped the transfer,
  // while r only knows that it failed.
  if (refused) return failed(*refused);
  if (write_error) return failed(*write_error);
  if (!r) return failed(r.error());
  // Writes the last, partly filled block. flush returns false only with write_error set, so
  // reading it here is valid.
  if (!buffer.empty() && !flush(buffer.size())) return failed(*write_error);
  if (auto c = file.close(); !c) return failed(c.error());
  // Tested after the final flush, when received covers the whole body. 9999 bytes are refused,
  // 10000 are kept.
  if (received < kSmallestTrack) return failed("the download was empty");
  if (auto m = base::fileio::rename_durable(part, folder / name); !m) return failed(m.error());
  return name;
}

namespace {

// What a queued download needs after fetch_audio has returned. The services are shared and stay
// alive with the request; app is a plain pointer, so the handle must outlive the queued work.
struct Request {
  app::Handle* app;
  std::shared_ptr<app::Http> http;
  std::shared_ptr<app::Clock> clock;
  std::string key, url, folder, title, kind;
  Config base;
};

// An entry counts only while its file exists, so a track whose file was deleted is downloaded
// again. The index lock is released on return and is not held during the download.
bool already_there(const fs::path& media, const std::string& url) {
  std::lock_guard lock(media::index_lock());
  for (const auto& m : media::load(media).items) {
    if (!m.source_url || *m.source_url != url) continue;
    // The folder and file name come from the stored index, so they are checked before a path is
    // built from them.
    if (!media::folder_ok(m.folder) || !media::plain_file_name(m.file)) continue;
    std::error_code ec;
    if (fs::exists(media / m.folder / m.file, ec)) return true;
  }
  return false;
}

Result<void> handle(const Request& q) {
  std::lock_guard lock(download_lock());
  auto media = media::media_dir(*q.app);
  if (!media) return err(media.error());
  // A track already present is a success: run still sends the done event, without an error.
  if (already_there(*media, q.url)) return {};
  const std::string id = media::new_id(*q.clock);
  auto file = download(*q.app, *q.http, q.url, *media / q.folder, id, q.key, q.base);
  if (!file) return err(file.error());
  media::MediaItem item;
  item.id = id;
  item.folder = q.folder;
  item.kind = q.kind;
  item.title = std::string(base::text::take_chars(base::text::trim(q.title), 200));
  item.file = *file;
  // Keeps the address as requested, not the resolved link, because already_there compares later
  // requests with it.
  item.source_url = q.url;
  item.added = media::now(*q.clock);
  if (auto added = media::add(*media, std::move(item)); !added) return err(added.error());
  return {};
}

// Sends one done event whether handle succeeded or failed, so a caller waiting on its key gets an
// answer. A failure is also logged.
void run(const Request& q) {
  auto outcome = handle(q);
  if (!outcome) base::logging::write("ERROR", "track download failed (" + q.url + "): " + outcome.error());
  std::optional<std::string> error;
  if (!outcome) error = outcome.error();
  app::emit(*q.app, media::kMediaDone, media::MediaDone{error, q.key, outcome.ok()});
}

}  // namespace

Result<void> fetch_audio(Context& ctx, const std::string& key, const std::string& url, const std::string& folder,
                         const std::string& title) {
  // The folder becomes part of a path in handle, so an unknown one is refused before anything is
  // queued.
  if (!media::folder_ok(folder)) return err("unknown folder");
  if (!url.starts_with("https://") && !url.starts_with("http://")) return err("not a web address");
  Request q{&ctx.app, ctx.services.http,          ctx.services.clock, key, url, folder,
            title,    media::folder_kind(folder), base_config(ctx)};
  // post returns false once the queue takes no more work; the caller then gets the error here and
  // no done event follows.
  if (!queue().post([q = std::move(q)] { run(q); })) return err("The program is closing; the track was not queued.");
  return {};
}

void wait_for_tracks() { queue().wait_idle(); }

}  // namespace songs
