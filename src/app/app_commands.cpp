#include "app/app_commands.hpp"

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
  // The pages' own events, carried between windows by the shell. The output look belongs to the
  // pages; the core never reads it.
  t.event("output-theme", "Record<string, unknown>", app::commands::Sender::Page);
  t.event("video-sync", "{ src: string; t: number; playing: boolean }", app::commands::Sender::Page);
  t.event("output-ready", "null", app::commands::Sender::Page);
  t.event("projector-key", "string", app::commands::Sender::Page);

  t.add("log_event", Runs::Main, "null", [](Context&, const LogArgs& a) -> Result<Json> {
    base::logging::log_event(a.level, a.message);
    return Json(nullptr);
  });
  t.add("open_log_folder", Runs::Main, "null", [](Context& c, const NoArgs&) -> Result<Json> {
    auto r = open_log_folder(c.app);
    if (!r) return err(r.error());
    return Json(nullptr);
  });
  t.add("open_url", Runs::Main, "null", [](Context& c, const UrlArg& a) -> Result<Json> {
    open_url(c.app, a.url);
    return Json(nullptr);
  });
}

}  // namespace app::app_commands
