// The outside video tool (yt-dlp): fetched, checked against the published SHA-256 list, run once
// to see that it works, updating itself once a day; and its two commands.
#include "media/tool.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "base/fileio.hpp"
#include "base/log.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "media/events.hpp"
#include "media/ffmpeg.hpp"
#include "media/folders.hpp"
#include "media/run.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace media {

namespace {

constexpr auto kVersionLimit = 20s;
constexpr auto kUpdateLimit = 10min;
constexpr auto kDownloadLimit = 10min;
constexpr std::size_t kChecksumListLimit = 1 << 20;

// One digest, built piece by piece and usable once: hex() finalizes the context, so no update()
// may follow it. The pointer frees the context and makes the object uncopyable.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
  void update(std::string_view d) { EVP_DigestUpdate(ctx_.get(), d.data(), d.size()); }
  std::string hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_.get(), md, &n);
    static const char* digits = "0123456789abcdef";
    std::string out;
    // High half of the byte first: 0xa7 becomes "a7", and 32 bytes give the 64 digits
    // checksum_for() looks for.
    for (unsigned i = 0; i < n; ++i) {
      out += digits[md[i] >> 4];
      out += digits[md[i] & 15];
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

// Runs the tool with "--version"; the error says why it does not work.
Result<void> health_check(Context& ctx, const fs::path& tool) {
  RunLimits limits;
  limits.total = kVersionLimit;
  limits.max_output = 64 << 10;
  auto run = run_tool(*ctx.services.processes, *ctx.services.clock, {tool.string(), "--version"}, limits);
  if (!run) return err(run.error());
  // Asked before the exit status, because a child stopped at the limit would otherwise be reported
  // by how it ended, not why.
  if (run->timed_out) return err("\"--version\" did not answer within " + std::to_string(kVersionLimit.count()) + " s");
  if (!run->status.success()) {
    if (!run->status.exited) return err("it was ended by signal " + std::to_string(run->status.signal));
    return err("it ended with exit code " + std::to_string(run->status.code));
  }
  return {};
}

// A failed write is ignored: a missing stamp reads as 0, which is stale, so at worst the update is
// started again.
void write_stamp(const fs::path& stamp, std::uint64_t now) {
  (void)base::fileio::write_file(stamp, std::to_string(now));
}

// Updates in the background while the caller goes on using the present copy. The worker can
// outlive this call, so it captures its own copies and not ctx. Its outcome is not looked at,
// since the next ytdlp() call health-checks the tool anyway.
void start_self_update(Context& ctx, const fs::path& tool) {
  auto processes = ctx.services.processes;
  auto clock = ctx.services.clock;
  const bool started = base::worker::spawn("yt-dlp-update", [processes, clock, tool](std::stop_token stop) {
    RunLimits limits;
    limits.total = kUpdateLimit;
    limits.stop = std::move(stop);
    limits.max_output = 64 << 10;
    (void)run_tool(*processes, *clock, {tool.string(), "-U"}, limits);
  });
  if (!started) base::logging::write("WARN", "yt-dlp self-update not started: no thread");
}

// The release host answers with a redirect to its download host.
constexpr int kRedirects = 5;

app::HttpRequest request_for(const std::string& url, const std::optional<fs::path>& ca_file) {
  app::HttpRequest req;
  req.url = url;
  req.max_redirects = kRedirects;
  req.ca_file = ca_file;
  return req;
}

// The text of a failed request: the status of a refused error page, else the client's text.
std::string request_error(const Result<app::HttpResponse>& resp, int status) {
  if (status >= 400) return "HTTP status " + std::to_string(status);
  return resp ? "HTTP status " + std::to_string(resp->status) : resp.error();
}

Result<std::string> fetch_text(app::Http& http, const std::string& url, std::size_t limit,
                               const std::optional<fs::path>& ca_file) {
  app::HttpRequest req = request_for(url, ca_file);
  req.total_timeout = 60s;
  int status = 0;
  // An error page is not read as the list.
  req.on_headers = [&status](const app::HttpResponse& head) {
    status = head.status;
    return head.status < 400;
  };
  std::string body;
  bool too_long = false;
  req.on_body = [&](std::string_view piece) {
    // Checked before appending, so the body never grows past the limit; exactly `limit` bytes
    // still pass.
    if (body.size() + piece.size() > limit) {
      too_long = true;
      return false;
    }
    body.append(piece);
    return true;
  };
  auto resp = http.send(req);
  if (too_long) return err("the answer is longer than " + std::to_string(limit) + " bytes");
  if (!resp || resp->status >= 400 || status >= 400) return err(request_error(resp, status));
  return body;
}

// Downloads the tool to `part` (created private, so nobody can change it between the check and
// its use) and answers the SHA-256 of what was written.
Result<std::string> download_to(app::Http& http, const std::string& url, const fs::path& part,
                                const std::optional<fs::path>& ca_file) {
  ::unlink(part.c_str());  // a stale part of another owner or mode is not reused
  // O_EXCL and O_NOFOLLOW insist on a newly made file, even if something appears under the name
  // after the unlink; 0600 keeps other users out until the check is done.
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return err(base::fileio::os_error_text(errno));
  Sha256 sha;
  std::string write_error;
  app::HttpRequest req = request_for(url, ca_file);
  req.total_timeout = kDownloadLimit;
  req.low_speed_bytes = 1024;
  req.low_speed_time = 60s;
  int status = 0;
  req.on_headers = [&status](const app::HttpResponse& head) {
    status = head.status;
    return head.status < 400;
  };
  req.on_body = [&](std::string_view piece) {
    sha.update(piece);
    if (!base::fileio::write_all(fd, piece.data(), piece.size())) {
      write_error = base::fileio::os_error_text(errno);
      return false;
    }
    return true;
  };
  auto resp = http.send(req);
  Result<std::string> out = sha.hex();
  // A failed write also ends the transfer, so its reason comes before the request's.
  if (!write_error.empty()) {
    out = err(write_error);
  } else if (!resp || resp->status >= 400 || status >= 400) {
    out = err("Could not download yt-dlp: " + request_error(resp, status));
  } else if (::fsync(fd) != 0) {
    out = err(base::fileio::os_error_text(errno));
  }
  if (::close(fd) != 0 && out) out = err(base::fileio::os_error_text(errno));
  return out;
}

// Fetches the checksum list, downloads beside the tool, compares, makes the file executable and
// only then renames it. The tool's own name therefore never stands for a download that failed the
// comparison, and each failure from the download on removes the part file.
Result<void> install(Context& ctx, const fs::path& tool) {
  const Settings s = settings(ctx.app);
  app::emit(ctx.app, kMediaProgress, MediaProgress{"", std::nullopt, std::string(kFetchingStatus)});
  // The list first: without a checksum to compare with, nothing is downloaded at all.
  auto list = fetch_text(*ctx.services.http, s.checksums_url, kChecksumListLimit, s.ca_file);
  if (!list) return err("Could not verify yt-dlp: its checksum list could not be fetched (" + list.error() + ")");
  auto want = checksum_for(*list, s.tool_asset);
  if (!want) return err("Could not verify yt-dlp: its checksum list has no line for " + s.tool_asset);

  fs::path part = tool;
  // "yt-dlp" has no extension, so this gives "yt-dlp.part" in the same folder, where a rename can
  // replace the tool in one step.
  part.replace_extension("part");
  auto got = download_to(*ctx.services.http, s.tool_url, part, s.ca_file);
  std::error_code ec;
  if (!got) {
    fs::remove(part, ec);
    return err(got.error());
  }
  if (*got != *want) {
    fs::remove(part, ec);
    return err("Could not verify yt-dlp: the download's SHA-256 does not match the published checksum");
  }
  if (::chmod(part.c_str(), 0755) != 0) {
    const auto e = base::fileio::os_error_text(errno);
    fs::remove(part, ec);
    return err(e);
  }
  if (auto r = base::fileio::rename_durable(part, tool); !r) {
    fs::remove(part, ec);
    return err(r.error());
  }
  return {};
}

// Finds a working copy for ytdlp(), which holds the install lock around it. A path remembered as
// broken is refused until its pause is over; a copy that fails its health check is removed and
// fetched anew; a working one is answered at once, with a background update when its stamp is
// stale. The map is keyed by path, so each tools folder has its own pause.
Result<fs::path> ytdlp_locked(Context& ctx, std::map<fs::path, ToolInstall::Broken>& broken) {
  auto tools = tools_dir(ctx.app);
  if (!tools) return err(tools.error());
  const fs::path tool = *tools / "yt-dlp";
  const fs::path stamp = *tools / "yt-dlp.checked";
  const auto steady = ctx.services.clock->steady();

  if (auto it = broken.find(tool); it != broken.end()) {
    const auto left = kBrokenPause - (steady - it->second.at);
    if (left > 0s) {
      // Whole minutes rounded down plus one, so the text never says 0: 30 s left gives 1, 90 s
      // gives 2.
      const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(left).count() + 1;
      return err("The downloaded yt-dlp does not run on this computer (" + it->second.why +
                 "); it is fetched again in " + std::to_string(minutes) + " min at the earliest.");
    }
    broken.erase(it);
  }

  std::error_code ec;
  // symlink_status looks at the name itself, so a dangling link counts as present, fails the check
  // and is removed.
  if (fs::symlink_status(tool, ec).type() != fs::file_type::not_found) {
    if (!health_check(ctx, tool)) fs::remove(tool, ec);
  }
  if (fs::symlink_status(tool, ec).type() == fs::file_type::not_found) {
    if (auto r = install(ctx, tool); !r) return err(r.error());
    // A fresh download counts as updated, so the next self-update waits a full interval.
    write_stamp(stamp, now(*ctx.services.clock));
    // A copy that passed the checksum but cannot run here (wrong build, no loader) would be
    // fetched again by every call; it is remembered instead.
    if (auto health = health_check(ctx, tool); !health) {
      fs::remove(tool, ec);
      // The clock is read again, since the download may have taken minutes and the pause counts
      // from now.
      broken[tool] = ToolInstall::Broken{ctx.services.clock->steady(), health.error()};
      return err("The downloaded yt-dlp does not run on this computer (" + health.error() + ").");
    }
    return tool;
  }

  auto text = base::fileio::read_file(stamp);
  const std::uint64_t t = now(*ctx.services.clock);
  if (stamp_stale(text ? read_stamp(*text) : 0, t)) {
    // Stamped before the update runs, so calls meanwhile do not start a second one; a failed
    // update is tried again only after the interval.
    write_stamp(stamp, t);
    start_self_update(ctx, tool);
  }
  return tool;
}

}  // namespace

Result<fs::path> ytdlp(Context& ctx) {
  const auto install = ctx.areas.share<ToolInstall>();
  // Held through download and check, so two callers never write the same part file at once.
  std::lock_guard lock(install->lock);
  return ytdlp_locked(ctx, install->broken);
}

// Answers 0 for whatever is not a whole number that fits 64 bits, which stamp_stale() then takes
// as long past: "+1700000000" gives 1700000000, while "12x", "-5" and an empty text give 0.
std::uint64_t read_stamp(std::string_view text) {
  text = base::text::trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return v;
}

// The subtraction is unsigned: a stamp 5 s in the future wraps to 2^64-5 and counts as stale, so a
// clock set back cannot hold updates off. A stamp exactly one interval old is still fresh.
bool stamp_stale(std::uint64_t stamp, std::uint64_t now) { return now - stamp > kUpdateInterval; }

std::string sha256_hex(std::string_view data) {
  Sha256 s;
  s.update(data);
  return s.hex();
}

// Looks for a line of 64 hex digits, blanks, an optional "*" and exactly the asset's name; the
// first match wins and its digest is answered in lower case, the form Sha256::hex() writes. Lines
// of another shape are passed over.
std::optional<std::string> checksum_for(std::string_view list, std::string_view asset) {
  std::size_t from = 0;
  while (from < list.size()) {
    auto nl = list.find('\n', from);
    std::string_view line = list.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    from = nl == std::string_view::npos ? list.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto space = line.find(' ');
    if (space != 64) continue;
    std::string digest(line.substr(0, 64));
    bool hex = true;
    for (char& c : digest) {
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
      hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }
    std::string_view name = line.substr(space);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    if (!name.empty() && name.front() == '*') name.remove_prefix(1);  // binary-mode marker
    // The whole name must match: "yt-dlp" does not take the line of "yt-dlp_linux".
    if (hex && name == asset) return digest;
  }
  return std::nullopt;
}

Result<Json> install_ytdlp(Context& ctx) {
  auto r = ytdlp(ctx);
  if (!r) {
    base::logging::write("ERROR", "yt-dlp install failed: " + r.error());
    return err(r.error());
  }
  return Json(nullptr);
}

namespace {

// The outside tools the media pages depend on and whether they are there.
struct MediaTools {
  bool ffmpeg = false;
  std::string thumbnail_host;
  static constexpr const char* kRecord = "MediaTools";
  static constexpr auto fields() {
    using app::commands::field;
    return std::tuple{field("ffmpeg", &MediaTools::ffmpeg), field("thumbnailHost", &MediaTools::thumbnail_host)};
  }
};

}  // namespace

void register_tool_commands(app::commands::Table& t) {
  using app::commands::NoArgs;
  using app::commands::Runs;
  t.record<MediaTools>();
  // Runs in the pool because it can wait minutes for the download.
  t.add("install_ytdlp", Runs::AsyncPool, [](Context& c, const NoArgs&) -> Result<void> {
    if (auto r = install_ytdlp(c); !r) return err(r.error());
    return {};
  });
  // The thumbnail host is a service setting the pages need for the pictures of downloaded videos.
  t.add("media_tools", Runs::Main, [](Context& c, const NoArgs&) {
    return MediaTools{ffmpeg(c.app).has_value(), settings(c.app).thumbnail_host};
  });
}

}  // namespace media
