#include "app/app_commands.hpp"

#include <map>

#include "app/events.hpp"
#include "base/log.hpp"

namespace app::app_commands {

using app::commands::field;
using app::commands::NoArgs;
using app::commands::Runs;

namespace {

struct LogArgs {
  std::string level, message;
  static constexpr auto fields() {
    return std::tuple{field("level", &LogArgs::level), field("message", &LogArgs::message)};
  }
};

// The output's video position, sent by the output page to the console.
struct VideoSync {
  std::string src;
  double t = 0;
  bool playing = false;
  static constexpr auto fields() {
    return std::tuple{field("src", &VideoSync::src), field("t", &VideoSync::t), field("playing", &VideoSync::playing)};
  }
};

// A video the output page could not play: its address and why, in words.
struct VideoFailed {
  std::string src, reason;
  static constexpr auto fields() {
    return std::tuple{field("src", &VideoFailed::src), field("reason", &VideoFailed::reason)};
  }
};

// The pages' own events, carried between windows by the shell. The output look belongs to the
// pages; the core never reads it.
constexpr app::Event<std::map<std::string, Json>> kOutputTheme{"output-theme"};
constexpr app::Event<VideoSync> kVideoSync{"video-sync"};
constexpr app::Event<app::NoPayload> kOutputReady{"output-ready"};
constexpr app::Event<std::string> kProjectorKey{"projector-key"};
// What the output page could not show (it keeps what it showed before), for the console to say.
constexpr app::Event<std::string> kSlideRefused{"slide-refused"};
constexpr app::Event<VideoFailed> kVideoFailed{"video-failed"};

struct UrlArg {
  std::string url;
  static constexpr auto fields() { return std::tuple{field("url", &UrlArg::url)}; }
};

}  // namespace

void open_url(app::Handle& app, const std::string& url) {
  if (url.starts_with("http://") || url.starts_with("https://")) (void)app.open(url);
}

void init_log(const app::Handle& app) {
  auto dir = app.data_dir();
  base::logging::init_at(dir ? std::optional<std::filesystem::path>(*dir) : std::nullopt);
}

Result<void> open_log_folder(app::Handle& app) {
  auto dir = app.data_dir();
  if (!dir) return err(dir.error());
  const std::filesystem::path logs = *dir / "logs";
  std::error_code ec;
  std::filesystem::create_directories(logs, ec);
  return app.open(logs.string());
}

void register_commands(app::commands::Table& t) {
  using app::commands::Sender;
  t.event(kOutputTheme, Sender::Page);
  t.event(kVideoSync, Sender::Page);
  t.event(kOutputReady, Sender::Page);
  t.event(kProjectorKey, Sender::Page);
  t.event(kSlideRefused, Sender::Page);
  t.event(kVideoFailed, Sender::Page);

  t.add("log_event", Runs::Main, [](Context&, const LogArgs& a) { base::logging::log_event(a.level, a.message); });
  t.add("open_log_folder", Runs::Main, [](Context& c, const NoArgs&) { return open_log_folder(c.app); });
  t.add("open_url", Runs::Main, [](Context& c, const UrlArg& a) { open_url(c.app, a.url); });
}

}  // namespace app::app_commands
