#include "recording/commands.hpp"

#include <system_error>

#include "base/fileio.hpp"
#include "recording/compress.hpp"
#include "recording/session.hpp"

namespace fs = std::filesystem;

namespace recording {

namespace {

struct DirArg {
  std::optional<std::string> dir;
  static constexpr auto fields() { return std::tuple{app::commands::field("dir", &DirArg::dir)}; }
};

struct ReadArgs {
  std::string dir;
  static constexpr auto fields() { return std::tuple{app::commands::field("dir", &ReadArgs::dir)}; }
};

// A two-hour sermon's line logs are a few megabytes; anything far larger is not one of ours.
constexpr std::size_t kLineLogLimit = 64u << 20;

void read_member(const Json& line, const char* key, std::string& out) {
  auto it = line.find(key);
  if (it != line.end() && it->is_string()) out = it->get<std::string>();
}

void read_member(const Json& line, const char* key, double& out) {
  auto it = line.find(key);
  if (it != line.end() && it->is_number()) out = it->get<double>();
}

// The lines of a line log that parse as JSON objects, in order, each read as a `Line` (a key that
// is missing or holds another type reads as empty: time 0, no text); a torn last line (the program
// ended while writing it) and any broken line are left out, as in "transcript.txt". None when the
// folder has no such log.
template <class Line>
std::optional<std::vector<Line>> line_log(const fs::path& file) {
  std::vector<Line> out;
  auto text = base::fileio::read_file(file, nullptr, kLineLogLimit);
  if (!text) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    return out;
  }
  std::size_t pos = 0;
  while (pos < text->size()) {
    std::size_t end = text->find('\n', pos);
    if (end == std::string::npos) end = text->size();
    auto v = Json::parse(std::string_view(*text).substr(pos, end - pos), nullptr, false);
    if (v.is_object()) {
      Line line{};
      std::apply([&](const auto&... f) { (read_member(v, f.key, line.*(f.member)), ...); }, Line::fields());
      out.push_back(std::move(line));
    }
    pos = end + 1;
  }
  return out;
}

// The same, a log the folder does not have giving no lines.
template <class Line>
std::vector<Line> lines_of(const fs::path& file) {
  return line_log<Line>(file).value_or(std::vector<Line>{});
}

// The length of the audio a continued recording appends after: what the WAV holds while there is
// one, else what "session.json" noted when the recording was compressed.
double continued_base(const fs::path& dir) {
  std::error_code ec;
  const auto len = fs::file_size(dir / "audio.wav", ec);
  if (!ec) return static_cast<double>(len > 44 ? (len - 44) / 2 : 0) / 16000.0;
  return session::audio_seconds_of(dir);
}

}  // namespace

namespace {

// One line of each of a recording folder's line logs, its keys in the order the logs hold them.
struct TranscriptLogLine {
  double t = 0;  // seconds into the recording
  std::string text;
  static constexpr const char* kRecord = "TranscriptLogLine";
  static constexpr auto fields() {
    using app::commands::field;
    using R = TranscriptLogLine;
    return std::tuple{field("t", &R::t), field("text", &R::text)};
  }
};

struct SlideLogLine {
  std::string body, kind, sub;
  double t = 0;
  std::string title;
  static constexpr const char* kRecord = "SlideLogLine";
  static constexpr auto fields() {
    using app::commands::field;
    using R = SlideLogLine;
    return std::tuple{field("body", &R::body), field("kind", &R::kind), field("sub", &R::sub), field("t", &R::t),
                      field("title", &R::title)};
  }
};

struct VerseLogLine {
  std::string label;
  double t = 0;
  std::string text, translation;
  static constexpr const char* kRecord = "VerseLogLine";
  static constexpr auto fields() {
    using app::commands::field;
    using R = VerseLogLine;
    return std::tuple{field("label", &R::label), field("t", &R::t), field("text", &R::text),
                      field("translation", &R::translation)};
  }
};

// A recording folder's line logs and its time base. `verses` is none for a folder recorded
// before the verses shown had a log of their own.
struct SessionContents {
  std::vector<TranscriptLogLine> transcript;
  std::vector<SlideLogLine> slides;
  std::optional<std::vector<VerseLogLine>> verses;
  double audio_s = 0;
  static constexpr const char* kRecord = "SessionContents";
  static constexpr auto fields() {
    using app::commands::field;
    using R = SessionContents;
    return std::tuple{field("transcript", &R::transcript), field("slides", &R::slides), field("verses", &R::verses),
                      field("audio_s", &R::audio_s)};
  }
};

struct VerseArgs {
  std::string label, translation, text;
  static constexpr auto fields() {
    using app::commands::field;
    return std::tuple{field("label", &VerseArgs::label), field("translation", &VerseArgs::translation),
                      field("text", &VerseArgs::text)};
  }
};

// The newest recording as the pages see it.
struct LastSession {
  std::string dir, name;
  std::uint64_t age_s = 0;
  double audio_s = 0;
  static constexpr const char* kRecord = "LastSession";
  static constexpr auto fields() {
    using app::commands::field;
    using R = LastSession;
    return std::tuple{field("dir", &R::dir), field("name", &R::name), field("age_s", &R::age_s),
                      field("audio_s", &R::audio_s)};
  }
};

}  // namespace

void register_commands(app::commands::Table& t) {
  using app::commands::NoArgs;
  using app::commands::Runs;
  t.record<LastSession>();
  t.add("last_session", Runs::Main, [](Context& c, const NoArgs&) -> std::optional<LastSession> {
    auto root = sessions_root(c.app);
    if (!root) return std::nullopt;
    auto last = session::latest(*root, c.services.clock->now());
    if (!last) return std::nullopt;
    return LastSession{session::path_text(*root / last->name), session::path_text(last->name), last->age_s,
                       last->audio_s};
  });
  // What a recording folder already holds, so that a console continuing it (after a restart, or
  // from last_session) starts from the earlier part's transcript and slides and its time base.
  t.record<TranscriptLogLine>();
  t.record<SlideLogLine>();
  t.record<VerseLogLine>();
  t.record<SessionContents>();
  t.add("read_session", Runs::Main, [](Context& c, const ReadArgs& a) -> Result<SessionContents> {
    auto root = sessions_root(c.app);
    if (!root) return err("no app data folder");
    auto dir = session::session_child(*root, a.dir);
    if (!dir) return err("not a session folder");
    return SessionContents{lines_of<TranscriptLogLine>(*dir / "transcript.jsonl"),
                           lines_of<SlideLogLine>(*dir / "slides.jsonl"), line_log<VerseLogLine>(*dir / "verses.jsonl"),
                           continued_base(*dir)};
  });
  // A verse the console lists as shown; kept with the open recording (nothing when none is open).
  t.add("record_verse", Runs::Main,
        [](Context&, const VerseArgs& a) { session::verse(a.label, a.translation, a.text); });
  t.add("open_session_folder", Runs::Main, [](Context& c, const DirArg& a) -> Result<void> {
    auto root = sessions_root(c.app);
    if (!root) return err("no app data folder");
    std::error_code ec;
    fs::create_directories(*root, ec);
    fs::path target = *root;
    if (a.dir) {
      auto child = session::session_child(*root, *a.dir);
      if (!child) return err("not a session folder");
      target = *child;
    }
    return c.app.open(target.string());
  });
}

}  // namespace recording
