#include "recording/compress.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "base/fd.hpp"
#include "base/fileio.hpp"
#include "base/paths.hpp"
#include "recording/session.hpp"

namespace fs = std::filesystem;

namespace recording::session {

namespace {

using base::Fd;
using base::fileio::os_error_text;

constexpr const char* kReopenFailed = "Could not reopen the recording to continue it.";
constexpr const char* kUnreadable = "unreadable recording";
// A converter output this small holds no audio worth keeping the recording for.
constexpr std::uintmax_t kSmallestCompressed = 1000;

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Runs the converter to its end within `limit` (and while no stop is asked for); a child that
// overstays is killed and reaped. Answers whether it exited with status 0, or the start's error.
Result<bool> run(const Converter& c, std::vector<std::string> args, std::chrono::milliseconds limit,
                 const std::stop_token& stop) {
  args.insert(args.begin(), c.program.string());
  auto child = c.processes->start(args);
  if (!child) return err(child.error());
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || stop.stop_requested()) {
      (*child)->kill();
      (void)(*child)->wait_for(std::chrono::seconds(5));
      return false;
    }
    if (auto st = (*child)->wait_for(std::min(left, std::chrono::milliseconds(100)))) return st->success();
  }
}

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool read_exact(int fd, void* buf, std::size_t len, std::uint64_t at) {
  auto* out = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < len) {
    const ssize_t n = ::pread(fd, out + done, len - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Moves `len` bytes within one file from `from` to `to` (the ranges may overlap), a block at a
// time, so an hour of audio never has to be in memory at once.
Result<void> move_bytes(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t len) {
  if (from == to || len == 0) return {};
  constexpr std::uint64_t kBlock = 1 << 20;
  std::vector<unsigned char> buf(static_cast<std::size_t>(std::min(len, kBlock)));
  auto one = [&](std::uint64_t off, std::uint64_t n) -> Result<void> {
    if (!read_exact(fd, buf.data(), n, from + off)) return err(kUnreadable);
    const std::uint64_t at = to + off;
    if (!base::fileio::pwrite_all(fd, buf.data(), n, static_cast<long long>(at))) return err(os_error_text(errno));
    return {};
  };
  if (to < from) {
    for (std::uint64_t off = 0; off < len; off += kBlock)
      if (auto r = one(off, std::min(kBlock, len - off)); !r) return r;
  } else {
    for (std::uint64_t end = len; end > 0;) {
      const std::uint64_t n = std::min(kBlock, end);
      end -= n;
      if (auto r = one(end, n); !r) return r;
    }
  }
  return {};
}

// The sample count "session.json" recorded when the recording was closed, when it holds one.
std::optional<std::uint32_t> recorded_samples(const fs::path& dir) {
  auto text = base::fileio::read_file(dir / "session.json");
  if (!text) return std::nullopt;
  auto v = nlohmann::json::parse(*text, nullptr, false);
  if (!v.is_object()) return std::nullopt;
  auto it = v.find("audio_s");
  if (it == v.end() || !it->is_number()) return std::nullopt;
  const double n = std::round(it->get<double>() * 16000.0);
  if (!(n >= 0) || n > static_cast<double>(kMaxWavSamples)) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

}  // namespace

// How long a recording is. While its "audio.wav" is there (listening, a program that ended
// without a stop, no converter) the file itself says; "session.json" only once the WAV has been
// compressed away, when it is the one record of the length.
double audio_seconds_of(const fs::path& dir) {
  std::error_code ec;
  const auto len = fs::file_size(dir / "audio.wav", ec);
  if (!ec) return static_cast<double>(len > 44 ? len - 44 : 0) / 2.0 / 16000.0;
  auto text = base::fileio::read_file(dir / "session.json");
  if (!text) return 0;
  auto v = nlohmann::json::parse(*text, nullptr, false);
  if (!v.is_object()) return 0;
  auto it = v.find("audio_s");
  return it != v.end() && it->is_number() ? it->get<double>() : 0;
}

Converter converter_for(const app::Handle& app, std::shared_ptr<app::Processes> processes) {
  std::optional<fs::path> tools;
  if (auto d = app.data_dir()) tools = *d / "tools";
  auto program = base::paths::find_ffmpeg(tools);
  if (!program || !processes) return {};
  return Converter{std::move(processes), *program};
}

std::chrono::milliseconds conversion_limit(double audio_s) {
  // ffmpeg codes an hour of 16 kHz mono in seconds; the limit only catches a converter that hangs,
  // while the next recording waits for it.
  if (!(audio_s > 0)) audio_s = 0;
  return std::chrono::milliseconds(120000) + std::chrono::milliseconds(static_cast<std::int64_t>(audio_s * 100.0));
}

Result<void> compress(const fs::path& dir, const Converter& converter, const std::stop_token& stop) {
  if (!converter) return err("no media converter");
  const fs::path wav = dir / "audio.wav";
  const fs::path part = dir / "audio.part.m4a";
  std::error_code ec;
  const auto wav_len = fs::file_size(wav, ec);
  if (ec) return err(base::fileio::error_text(ec));
  const double seconds = static_cast<double>(wav_len > 44 ? wav_len - 44 : 0) / 32000.0;
  auto ran = run(converter,
                 {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.string(), "-vn", "-c:a", "aac",
                  "-b:a", "48000", "-f", "mp4", part.string()},
                 conversion_limit(seconds), stop);
  if (!ran) return err(ran.error());
  const auto size = fs::file_size(part, ec);
  if (!*ran || ec || size < kSmallestCompressed) {
    remove_quietly(part);
    return err("the audio could not be compressed");
  }
  {
    // The compressed file must be on disk before the only other copy of the audio goes.
    Fd f(::open(part.c_str(), O_RDONLY | O_CLOEXEC));
    if (!f || ::fsync(f.get()) != 0) return err(os_error_text(errno));
  }
  if (auto r = base::fileio::rename_durable(part, dir / "audio.m4a"); !r) return r;
  if (!fs::remove(wav, ec) || ec) return err(ec ? base::fileio::error_text(ec) : "audio.wav was already gone");
  return {};
}

Result<WavData> find_wav_data(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(os_error_text(errno));
  const auto len = static_cast<std::uint64_t>(st.st_size);
  if (len < 20) return err(kUnreadable);
  std::uint64_t p = 12;
  for (;;) {
    unsigned char head[8];
    if (p + 8 > len || !read_exact(fd, head, 8, p)) return err(kUnreadable);
    const std::uint32_t s = le32(head + 4);
    if (std::memcmp(head, "data", 4) == 0) {
      const std::uint64_t d = p + 8;
      return WavData{d, std::min<std::uint64_t>(len, d + s) - d};
    }
    if (std::memcmp(head, "fmt ", 4) == 0) {
      // Samples of another shape cannot be appended to with ours.
      unsigned char fmt[16];
      if (s < 16 || !read_exact(fd, fmt, 16, p + 8)) return err(kUnreadable);
      const unsigned tag = fmt[0] | fmt[1] << 8, channels = fmt[2] | fmt[3] << 8, bits = fmt[14] | fmt[15] << 8;
      if ((tag != 1 && tag != 0xFFFE) || channels != 1 || le32(fmt + 4) != 16000 || bits != 16) return err(kUnreadable);
    }
    p += 8 + static_cast<std::uint64_t>(s) + (s % 2);
  }
}

Result<std::uint32_t> reopen(const fs::path& dir, const Converter& converter) {
  if (!converter) return err("The recording was compressed, and ffmpeg, which could reopen it, was not found.");
  const fs::path m4a = dir / "audio.m4a";
  // The decoded audio is made into our layout under a name of its own and only then becomes
  // "audio.wav": a failure part way never leaves a torn "audio.wav" for a later run to append to,
  // and "audio.m4a" stays until its audio is safe.
  const fs::path part = dir / "audio.part.wav";
  remove_quietly(part);
  std::error_code ec;
  const auto m4a_len = fs::file_size(m4a, ec);
  // 48 kbit/s is 6000 bytes a second.
  const double seconds = ec ? 0 : static_cast<double>(m4a_len) / 6000.0;
  auto ran = run(converter,
                 {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", m4a.string(), "-vn", "-ac", "1", "-ar",
                  "16000", "-c:a", "pcm_s16le", "-f", "wav", part.string()},
                 conversion_limit(seconds), {});
  if (!ran) return err(ran.error());
  if (!*ran) {
    remove_quietly(part);
    return err(kReopenFailed);
  }
  auto fail = [&](std::string text) -> Result<std::uint32_t> {
    remove_quietly(part);
    return err(std::move(text));
  };
  Fd fd(::open(part.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  auto data = find_wav_data(fd.get());
  if (!data) return fail(data.error());
  const std::uint64_t decoded = std::min<std::uint64_t>(data->bytes / 2, kMaxWavSamples);
  const std::uint32_t n = recorded_samples(dir).value_or(static_cast<std::uint32_t>(decoded));
  const std::uint64_t keep = std::min<std::uint64_t>(decoded, n);
  if (auto r = move_bytes(fd.get(), data->offset, 44, 2 * keep); !r) return fail(r.error());
  // Past the decoded audio the file grows with zero bytes: silence up to the recorded length.
  if (::ftruncate(fd.get(), static_cast<off_t>(44 + 2 * static_cast<std::uint64_t>(n))) != 0)
    return fail(os_error_text(errno));
  if (auto h = write_header(fd.get(), n); !h) return fail(h.error());
  if (::fsync(fd.get()) != 0) return fail(os_error_text(errno));
  if (auto c = fd.close(); !c) return fail(c.error());
  if (auto r = base::fileio::rename_durable(part, dir / "audio.wav"); !r) return fail(r.error());
  remove_quietly(m4a);
  return n;
}

std::optional<Latest> latest(const fs::path& root, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return std::nullopt;
  std::optional<fs::path> best;
  fs::file_time_type best_time{};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    // A compression or a reopening may be running in this folder: each puts its new file in place
    // before it removes the old one, so looking at the WAV, the compressed file, then the WAV again
    // always finds one of them, however the looks and the renaming interleave.
    std::error_code e2;
    fs::file_time_type t{};
    for (const char* name : {"audio.wav", "audio.m4a", "audio.wav"}) {
      e2.clear();
      t = fs::last_write_time(entry / name, e2);
      if (!e2) break;
    }
    if (e2) continue;
    if (!best || t > best_time) {
      best = entry;
      best_time = t;
    }
  }
  if (!best) return std::nullopt;
  const auto modified = std::chrono::file_clock::to_sys(best_time);
  const auto age = now > modified ? std::chrono::duration_cast<std::chrono::seconds>(now - modified).count() : 0;
  return Latest{*best, best->filename().string(), static_cast<std::uint64_t>(age), audio_seconds_of(*best)};
}

}  // namespace recording::session
