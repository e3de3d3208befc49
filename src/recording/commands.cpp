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

// The lines of a line log that parse as JSON objects, in order; a torn last line (the program
// ended while writing it) and any broken line are left out, as in "transcript.txt". With
// `missing`, what a folder without that log gives.
Json line_log(const fs::path& file, Json missing = Json::array()) {
  Json out = Json::array();
  auto text = base::fileio::read_file(file, nullptr, kLineLogLimit);
  if (!text) {
    std::error_code ec;
    return fs::exists(file, ec) ? out : missing;
  }
  std::size_t pos = 0;
  while (pos < text->size()) {
    std::size_t end = text->find('\n', pos);
    if (end == std::string::npos) end = text->size();
    auto v = Json::parse(std::string_view(*text).substr(pos, end - pos), nullptr, false);
    if (v.is_object()) out.push_back(std::move(v));
    pos = end + 1;
  }
  return out;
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

// A recording folder's line logs, as they were written, and its time base. `verses` is null for
// a folder recorded before the verses shown had a log of their own.
struct SessionContents {
  Json transcript, slides, verses;
  double audio_s = 0;
  static constexpr const char* kRecord = "SessionContents";
  static constexpr auto fields() {
    using app::commands::field;
    using R = SessionContents;
    return std::tuple{
        field("transcript", &R::transcript, "{ t: number; text: string }[]"),
        field("slides", &R::slides, "{ t: number; kind: string; title: string; body: string; sub: string }[]"),
        field("verses", &R::verses, "{ t: number; label: string; translation: string; text: string }[] | null"),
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
  t.record<SessionContents>();
  t.add("read_session", Runs::Main, [](Context& c, const ReadArgs& a) -> Result<SessionContents> {
    auto root = sessions_root(c.app);
    if (!root) return err("no app data folder");
    auto dir = session::session_child(*root, a.dir);
    if (!dir) return err("not a session folder");
    return SessionContents{line_log(*dir / "transcript.jsonl"), line_log(*dir / "slides.jsonl"),
                           line_log(*dir / "verses.jsonl", Json(nullptr)), continued_base(*dir)};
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
