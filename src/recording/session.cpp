#include "recording/session.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stop_token>
#include <system_error>
#include <variant>

#include "base/channel.hpp"
#include "base/fd.hpp"
#include "base/fileio.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "listening/pcm.hpp"
#include "recording/events.hpp"

namespace fs = std::filesystem;
using LineJson = nlohmann::json;  // plain json: keys in ascending byte order, as the line logs need

namespace recording::session {

namespace {

using Steady = std::chrono::steady_clock;

using base::Fd;
using base::fileio::os_error_text;

// ---- what the writer is sent ----------------------------------------------------------------

struct AudioMsg {
  std::vector<float> samples;
};
struct LineMsg {
  std::string stream;  // "transcript", "slides" or "verses"
  LineJson value;
};
// The writer's answer to a stop: set once the closing files are on disk.
struct Ack {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};
struct StopMsg {
  std::optional<std::string> summary;
  std::shared_ptr<Ack> ack;
  std::uint64_t issued = 0;  // the console-file count when the stop was made
};
using Msg = std::variant<AudioMsg, LineMsg, StopMsg>;

using Channel = base::channel::State<Msg>;
using Sender = base::channel::Sender<Msg>;
using base::channel::receive;
using base::channel::Recv;

// ---- the open recording --------------------------------------------------------------------

struct Session {
  Sender sender;
  std::shared_ptr<app::Clock> clock;
  fs::path dir;
  Steady::time_point started;
  double time_base = 0;
  std::uint64_t start_clock = 0;
};

// The recording's process-wide state, in its one owner: there is one recording for the program
// (the listening state's), whichever command or worker feeds it.
struct Recorder {
  // COMPRESSING, the audio-compression lock: guards nothing but itself; orders consecutive
  // recordings so a new one waits until the previous one's audio is compressed.
  std::mutex compressing;
  // SESSION, the recording lock: guards only the open recording. Taken after COMPRESSING.
  std::mutex session_mutex;
  std::optional<Session> session;

  // The folders (canonical) whose writer has not ended yet. A leaf lock: a start that continues
  // one of them lets go of COMPRESSING while it waits, since that writer needs it to finish.
  std::mutex writers_m;
  std::condition_variable writers_cv;
  std::multiset<fs::path> writing;

  // The console's own "summary.md" files: the count when each folder's was last written. A stop
  // issued before that count never writes its summary over it. A leaf lock, held while either
  // side writes the file.
  std::mutex console_m;
  std::uint64_t console_count = 0;
  std::map<fs::path, std::uint64_t> console_summary;
};

// Never destroyed: a writer or a compression still ending when the process exits (one past the
// end's bound, or a test that returns while one winds down) must not find the recorder gone.
Recorder& recorder() {
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): process-wide: the one recording
  static Recorder* r = new Recorder;
  return *r;
}

double hundredths(double x) { return std::round(100.0 * x) / 100.0; }

fs::path canonical_or_self(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

// A recording's summary from its stop, unless the console has saved its own since that stop.
void write_stop_summary(const fs::path& dir, const std::string& summary, std::uint64_t issued) {
  Recorder& rec = recorder();
  std::lock_guard l(rec.console_m);
  auto it = rec.console_summary.find(canonical_or_self(dir));
  if (it != rec.console_summary.end() && it->second > issued) return;
  (void)base::fileio::replace_file(dir / "summary.md", summary);
}

// ---- small file helpers ------------------------------------------------------------------------

// Fills `buf` from offset `at`; false on an error or a file shorter than expected.
bool read_at(int fd, std::string& buf, off_t at) {
  std::size_t done = 0;
  while (done < buf.size()) {
    const ssize_t n = ::pread(fd, buf.data() + done, buf.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the last line of a line log whole again after a crash tore it. A last line without its
// line feed is kept (and given one) only when it is a complete JSON value in valid UTF-8;
// anything else, a half-written multi-byte character included, is cut off, so the log stays
// readable line by line whatever bytes the crash left.
void repair_tail(const fs::path& p) {
  Fd fd(::open(p.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_size == 0) return;
  const off_t size = st.st_size;
  // Search backwards for the last line feed, a block at a time.
  std::string tail;
  off_t keep = 0;  // length of the whole lines
  constexpr off_t kBlock = 64 * 1024;
  for (off_t end = size; end > 0;) {
    const off_t from = end > kBlock ? end - kBlock : 0;
    std::string block(static_cast<std::size_t>(end - from), '\0');
    if (!read_at(fd.get(), block, from)) return;
    const auto nl = block.rfind('\n');
    if (nl != std::string::npos) {
      keep = from + static_cast<off_t>(nl) + 1;
      tail = block.substr(nl + 1) + tail;
      break;
    }
    tail = block + tail;
    end = from;
  }
  if (tail.empty()) return;
  if (base::text::valid_utf8(tail) && !LineJson::parse(tail, nullptr, false).is_discarded()) {
    (void)base::fileio::pwrite_all(fd.get(), "\n", 1, size);
  } else {
    (void)::ftruncate(fd.get(), keep);
  }
}

// A line log opened for appending, its torn last line (if any) repaired or dropped first, so the
// lines added now stay lines of their own.
Fd open_line_log(const fs::path& p) {
  repair_tail(p);
  return Fd(::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
}

// ---- the recording writer ------------------------------------------------------------------------

class Writer {
 public:
  Writer(Fd audio, std::uint32_t count, fs::path dir, Reporter report, std::shared_ptr<app::Clock> clock,
         Converter converter)
      : audio_(std::move(audio)),
        count_(count),
        dir_(std::move(dir)),
        report_(std::move(report)),
        clock_(std::move(clock)),
        converter_(std::move(converter)) {}

  void run(Channel& ch, const std::stop_token& stop) {
    stop_ = stop;
    transcript_ = open_line_log(dir_ / "transcript.jsonl");
    slides_ = open_line_log(dir_ / "slides.jsonl");
    verses_ = open_line_log(dir_ / "verses.jsonl");
    last_patch_ = clock_->steady();
    for (;;) {
      if (stop.stop_requested()) {
        // The program is ending. The recording is not closed (it is continued later): what was
        // already sent is written, the header and the noted length are made true, and the files
        // stay as they are.
        Msg msg;
        while (receive(ch, msg, *clock_, std::chrono::milliseconds(0), {}) == Recv::Message)
          if (!handle(msg)) return;
        patch();
        return;
      }
      Msg msg;
      Recv r = receive(ch, msg, *clock_, std::chrono::seconds(1), stop);
      if (r == Recv::Closed) {
        patch();
        (void)write_transcript_txt(dir_);
        return;
      }
      if (r == Recv::Message && !handle(msg)) return;
      if (clock_->steady() - last_patch_ > std::chrono::seconds(5)) {
        last_patch_ = clock_->steady();
        patch();
      }
    }
  }

 private:
  // False once the recording is closed.
  bool handle(const Msg& msg) {
    if (auto* a = std::get_if<AudioMsg>(&msg)) {
      write_audio(a->samples);
    } else if (auto* l = std::get_if<LineMsg>(&msg)) {
      write_line(l->stream == "transcript" ? transcript_ : l->stream == "verses" ? verses_ : slides_, l->value);
    } else if (auto* s = std::get_if<StopMsg>(&msg)) {
      close(*s);
      return false;
    }
    return true;
  }

  void tell(const std::string& text) {
    if (told_) return;
    told_ = true;
    base::logging::write("ERROR", "recording " + path_text(dir_) + ": " + text);
    if (report_) report_(text);
  }

  void write_audio(const std::vector<float>& block) {
    if (!audio_ || block.empty()) return;
    std::size_t n = block.size();
    if (count_ >= kMaxWavSamples) return;  // told when the limit was reached
    bool at_limit = false;
    if (n > kMaxWavSamples - count_) {
      n = kMaxWavSamples - count_;
      at_limit = true;
    }
    pcm_.resize(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      auto v = static_cast<std::uint16_t>(listening::to_pcm16(block[i]));
      pcm_[2 * i] = static_cast<unsigned char>(v & 0xff);
      pcm_[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
    const off_t end = 44 + 2 * static_cast<off_t>(count_);
    if (!base::fileio::pwrite_all(audio_.get(), pcm_.data(), pcm_.size(), end)) {
      const int e = errno;
      // Put the file back to its last whole block, so what follows (and a later continuation)
      // lines up with the header's count.
      (void)::ftruncate(audio_.get(), end);
      tell("Could not write the recording's audio: " + os_error_text(e));
      return;
    }
    count_ += static_cast<std::uint32_t>(n);
    if (at_limit)
      tell("The recording has reached the longest length a WAV file can hold; later audio is not recorded.");
  }

  void write_line(Fd& fd, const LineJson& value) {
    if (!fd) return;
    std::string line = value.dump(-1, ' ', false, LineJson::error_handler_t::replace) + "\n";
    struct stat st {};
    const bool sized = ::fstat(fd.get(), &st) == 0;
    // One write per line keeps the log whole up to its last line; a short write is taken back.
    if (!base::fileio::write_all(fd.get(), line.data(), line.size()) && sized) (void)::ftruncate(fd.get(), st.st_size);
  }

  void patch_header() {
    if (audio_) (void)write_header(audio_.get(), count_);
  }

  // "session.json" notes the length of the audio as the header does, so a recording whose
  // program ended without a stop (or was killed) never tells an older length than its file holds.
  void note_length() {
    if (noted_ == count_) return;
    LineJson info = {{"audio_s", static_cast<double>(count_) / 16000.0}};
    if (base::fileio::replace_file(dir_ / "session.json", info.dump())) noted_ = count_;
  }

  // The length is noted before the header is patched: whenever the header claims a length,
  // "session.json" claims at least as much (and never more than was written).
  void patch() {
    note_length();
    patch_header();
  }

  void close(const StopMsg& stop) {
    patch_header();
    audio_.reset();
    transcript_.reset();
    (void)write_transcript_txt(dir_);
    if (stop.summary) write_stop_summary(dir_, *stop.summary, stop.issued);
    noted_.reset();  // written whatever an earlier patch noted, as the closing file
    note_length();
    std::lock_guard compressing(recorder().compressing);
    if (stop.ack) {
      {
        std::lock_guard l(stop.ack->m);
        stop.ack->done = true;
      }
      stop.ack->cv.notify_all();
    }
    (void)compress(dir_, converter_, stop_);
  }

  Fd audio_;
  std::uint32_t count_;
  fs::path dir_;
  Reporter report_;
  std::shared_ptr<app::Clock> clock_;
  Converter converter_;
  std::stop_token stop_;
  bool told_ = false;
  Fd transcript_, slides_, verses_;
  std::optional<std::uint32_t> noted_;  // the count "session.json" holds from this writer
  Steady::time_point last_patch_;
  std::vector<unsigned char> pcm_;
};

// Opens an earlier recording's "audio.wav" for appending after its last whole sample. The append
// point comes from the file's length, not its header, so audio written after the last header
// patch of a run that ended abruptly is kept.
Result<std::pair<Fd, std::uint32_t>> prepare_append(const fs::path& dir, const Converter& converter) {
  const fs::path wav = dir / "audio.wav";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(wav, ec)) && fs::exists(fs::symlink_status(dir / "audio.m4a", ec))) {
    if (auto n = reopen(dir, converter); !n) return err(n.error());
  }
  Fd fd(::open(wav.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return err(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  const std::uint64_t len = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t whole = len > 44 ? (len - 44) / 2 : 0;
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(whole, kMaxWavSamples));
  const off_t end = 44 + 2 * static_cast<off_t>(n);
  // A lone odd byte (or audio past the WAV limit) goes, and the header is made true at once, so
  // the file is a valid WAV even if this run ends before its first header patch.
  if (static_cast<std::uint64_t>(end) < len && ::ftruncate(fd.get(), end) != 0) return err(os_error_text(errno));
  if (auto h = write_header(fd.get(), n); !h) return err(h.error());
  return std::pair{std::move(fd), n};
}

}  // namespace

// ---- public operations ------------------------------------------------------------------------

std::string path_text(const fs::path& p) { return base::text::to_valid_utf8(p.native()); }

std::string safe_name(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (out.size() == 64) break;
    auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '_' || c == '-')
      out.push_back(c);
  }
  return out.empty() ? "session" : out;
}

std::optional<fs::path> session_child(const fs::path& root, const fs::path& candidate) {
  std::error_code ec;
  fs::path r = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path c = fs::canonical(candidate, ec);
  if (ec) return std::nullopt;
  if (!c.has_parent_path() || c.parent_path() == c || c.parent_path() != r) return std::nullopt;
  if (!fs::is_directory(c, ec)) return std::nullopt;
  return c;
}

Result<void> write_transcript_txt(const fs::path& dir) {
  std::ifstream in(dir / "transcript.jsonl", std::ios::binary);
  if (!in) return {};
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return err("could not read transcript.jsonl");
  std::string text = buf.str();

  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    std::string_view line(text.data() + at, (nl == std::string::npos ? text.size() : nl) - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line that is not valid UTF-8 (torn by a crash in an older recording) is left out like any
    // other line that is not JSON, instead of costing the whole transcript.
    if (!base::text::valid_utf8(line)) continue;
    LineJson v = LineJson::parse(line, nullptr, false);
    if (v.is_discarded()) continue;
    std::uint64_t secs = 0;
    if (v.is_object()) {
      auto t = v.find("t");
      if (t != v.end()) {
        if (t->is_number_unsigned()) {
          secs = t->get<std::uint64_t>();
        } else if (t->is_number_integer()) {
          secs = 0;  // negative
        } else if (t->is_number_float()) {
          double d = t->get<double>();
          if (!(d > 0))
            secs = 0;
          else if (d >= 18446744073709551615.0)
            secs = std::numeric_limits<std::uint64_t>::max();
          else
            secs = static_cast<std::uint64_t>(d);
        }
      }
    }
    std::string said;
    if (v.is_object()) {
      auto s = v.find("text");
      if (s != v.end() && s->is_string()) said = s->get<std::string>();
    }
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "[%02llu:%02llu:%02llu] ", static_cast<unsigned long long>(secs / 3600),
                  static_cast<unsigned long long>((secs / 60) % 60), static_cast<unsigned long long>(secs % 60));
    out += stamp;
    out += said;
    out += '\n';
  }
  return base::fileio::replace_file(dir / "transcript.txt", out);
}

std::mutex& compression_lock() { return recorder().compressing; }

void wait_written(const std::optional<fs::path>& dir) {
  Recorder& rec = recorder();
  const std::optional<fs::path> key = dir ? std::optional(canonical_or_self(*dir)) : std::nullopt;
  std::unique_lock w(rec.writers_m);
  rec.writers_cv.wait(w, [&] { return key ? !rec.writing.contains(*key) : rec.writing.empty(); });
}

Result<void> write_console_file(const fs::path& dir, const std::string& name, const std::string& content) {
  Recorder& rec = recorder();
  std::lock_guard l(rec.console_m);
  if (auto r = base::fileio::replace_file(dir / name, content); !r) return r;
  if (name == "summary.md") rec.console_summary[canonical_or_self(dir)] = ++rec.console_count;
  return {};
}

std::optional<fs::path> stop(const std::optional<std::string>& summary) {
  std::optional<Session> s;
  {
    std::lock_guard l(recorder().session_mutex);
    s = std::move(recorder().session);
    recorder().session.reset();
  }
  if (!s) return std::nullopt;
  auto ack = std::make_shared<Ack>();
  std::uint64_t issued = 0;
  {
    std::lock_guard l(recorder().console_m);
    issued = recorder().console_count;
  }
  if (s->sender.send(StopMsg{summary, ack, issued})) {
    std::unique_lock l(ack->m);
    (void)s->clock->wait_for(l, ack->cv, std::chrono::seconds(3), [&] { return ack->done; });
  }
  fs::path dir = s->dir;
  s.reset();  // closes the channel behind the stop message
  return dir;
}

Result<fs::path> start(const fs::path& root, const std::string& name, std::uint64_t clock,
                       const std::optional<std::string>& continue_dir, Reporter report,
                       std::shared_ptr<app::Clock> time, Converter converter) {
  if (!time) time = app::system_clock();
  (void)stop(std::nullopt);
  Recorder& rec = recorder();
  std::unique_lock compressing(rec.compressing);

  std::optional<fs::path> dir;
  std::error_code ec;
  if (continue_dir) {
    if (auto c = session_child(root, *continue_dir)) {
      // An earlier writer of this folder may still be closing it (its stop gave up waiting) and
      // would compress away the audio appended now: it is let finish first. It needs COMPRESSING
      // to do so.
      for (;;) {
        std::unique_lock w(rec.writers_m);
        if (!rec.writing.contains(*c)) break;
        compressing.unlock();
        rec.writers_cv.wait(w, [&] { return !rec.writing.contains(*c); });
        w.unlock();
        compressing.lock();
      }
      if (fs::exists(fs::symlink_status(*c / "audio.wav", ec)) || fs::exists(fs::symlink_status(*c / "audio.m4a", ec)))
        dir = *c;
    }
  }
  bool continuing = dir.has_value();
  if (!dir) {
    const std::string s = safe_name(name);
    fs::path candidate = root / s;
    for (int k = 2; fs::exists(fs::symlink_status(candidate, ec)); ++k)
      candidate = root / (s + "_" + std::to_string(k));
    dir = candidate;
  }
  fs::create_directories(*dir, ec);
  if (ec) return err(base::fileio::error_text(ec));

  Fd audio;
  std::uint32_t n = 0;
  if (continuing) {
    auto prepared = prepare_append(*dir, converter);
    if (!prepared) return err(prepared.error());
    audio = std::move(prepared->first);
    n = prepared->second;
  } else {
    audio = Fd(::open((*dir / "audio.wav").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!audio) return err(os_error_text(errno));
    if (auto h = write_header(audio.get(), 0); !h) return err(h.error());
  }

  auto ch = std::make_shared<Channel>();
  auto writer = std::make_shared<Writer>(std::move(audio), n, *dir, std::move(report), time, std::move(converter));
  const fs::path key = canonical_or_self(*dir);
  auto done_writing = [key] {
    Recorder& r = recorder();
    {
      std::lock_guard w(r.writers_m);
      r.writing.erase(r.writing.find(key));
    }
    r.writers_cv.notify_all();
  };
  {
    std::lock_guard w(rec.writers_m);
    rec.writing.insert(key);
  }
  bool spawned = base::worker::spawn("session-writer", [ch, writer, done_writing](const std::stop_token& stop) {
    writer->run(*ch, stop);
    {
      std::lock_guard l(ch->m);
      ch->receiver_gone = true;
      ch->queue.clear();
    }
    done_writing();
  });
  if (!spawned) {
    done_writing();
    return err("could not start the recording writer");
  }

  Session next{Sender(ch), time, *dir, time->steady(), static_cast<double>(n) / 16000.0, clock};
  std::optional<Session> dropped;
  {
    std::lock_guard l(recorder().session_mutex);
    dropped = std::move(recorder().session);
    recorder().session = std::move(next);
  }
  return *dir;
}

void audio(const std::vector<float>& block) {
  Recorder& rec = recorder();
  std::lock_guard l(rec.session_mutex);
  if (!rec.session) return;
  (void)rec.session->sender.send(AudioMsg{block});
}

void transcript(std::uint64_t position, const std::string& text) {
  Recorder& rec = recorder();
  std::lock_guard l(rec.session_mutex);
  if (!rec.session) return;
  const std::uint64_t since = position > rec.session->start_clock ? position - rec.session->start_clock : 0;
  const double t = hundredths(rec.session->time_base + static_cast<double>(since) / 16000.0);
  (void)rec.session->sender.send(LineMsg{"transcript", LineJson{{"t", t}, {"text", text}}});
}

namespace {

// Seconds into the open recording now, on the monotonic clock (slides and verses shown).
double elapsed_time(const Session& s) {
  const double elapsed = std::chrono::duration<double>(s.clock->steady() - s.started).count();
  return hundredths(s.time_base + elapsed);
}

}  // namespace

void slide(const std::string& kind, const std::string& title, const std::string& body, const std::string& sub) {
  Recorder& rec = recorder();
  std::lock_guard l(rec.session_mutex);
  if (!rec.session) return;
  const double t = elapsed_time(*rec.session);
  (void)rec.session->sender.send(
      LineMsg{"slides", LineJson{{"body", body}, {"kind", kind}, {"sub", sub}, {"t", t}, {"title", title}}});
}

app::recording_feed::Subscriber& subscriber() {
  struct Session final : app::recording_feed::Subscriber {
    void audio(const std::vector<float>& block) override { session::audio(block); }
    void transcript(std::uint64_t position, const std::string& text) override { session::transcript(position, text); }
    void slide(const std::string& kind, const std::string& title, const std::string& body,
               const std::string& sub) override {
      session::slide(kind, title, body, sub);
    }
  };
  static Session one;
  return one;
}

void verse(const std::string& label, const std::string& translation, const std::string& text) {
  Recorder& rec = recorder();
  std::lock_guard l(rec.session_mutex);
  if (!rec.session) return;
  const double t = elapsed_time(*rec.session);
  (void)rec.session->sender.send(
      LineMsg{"verses", LineJson{{"label", label}, {"t", t}, {"text", text}, {"translation", translation}}});
}

std::optional<fs::path> open_dir() {
  Recorder& rec = recorder();
  std::lock_guard l(rec.session_mutex);
  if (!rec.session) return std::nullopt;
  return rec.session->dir;
}

}  // namespace recording::session

namespace recording {

std::optional<fs::path> sessions_root(const app::Handle& app) {
  auto d = app.data_dir();
  if (!d) return std::nullopt;
  return *d / "sessions";
}

void begin_session(app::Handle& app, std::shared_ptr<app::Clock> time, std::shared_ptr<app::Processes> processes,
                   std::uint64_t clock, const SessionReq& req) {
  auto root = sessions_root(app);
  if (!root) return;
  std::error_code ec;
  fs::create_directories(*root, ec);
  auto dir = recording::session::start(
      *root, req.name, clock, req.continue_session,
      [&app](const std::string& text) { app::emit(app, kListenStatus, text); }, std::move(time),
      recording::session::converter_for(app, std::move(processes)));
  if (dir)
    app::emit(app, kSessionDir, recording::session::path_text(*dir));
  else
    app::emit(app, kListenStatus, "Listening, but could not record the session: " + dir.error());
}

}  // namespace recording
