#include "app/app_commands.hpp"

#include "base/log.hpp"

namespace app::app_commands {

using app::commands::Arg;
using app::commands::Runs;

Json media_folders() {
  static const struct {
    const char *id, *name, *kind;
  } rows[] = {
      {"general-video", "General video", "video"},
      {"song-video", "Song video (no lyrics)", "video"},
      {"song-audio", "Song audio", "audio"},
      {"instrumental-audio", "Instrumental audio", "audio"},
      {"instrumental-lyrics", "Instrumental with lyrics", "video"},
  };
  Json out = Json::array();
  for (const auto& r : rows) out.push_back(Json{{"id", r.id}, {"name", r.name}, {"kind", r.kind}});
  return out;
}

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
  t.add({"log_event",
         Runs::Main,
         {{"level", Arg::Text}, {"message", Arg::Text}},
         [](Context&, const Json& a) -> Result<Json> {
           base::logging::log_event(a["level"].get<std::string>(), a["message"].get<std::string>());
           return Json(nullptr);
         }});
  t.add({"open_log_folder", Runs::Main, {}, [](Context& c, const Json&) -> Result<Json> {
           auto r = open_log_folder(c.app);
           if (!r) return err(r.error());
           return Json(nullptr);
         }});
  t.add({"open_url", Runs::Main, {{"url", Arg::Text}}, [](Context& c, const Json& a) -> Result<Json> {
           open_url(c.app, a["url"].get<std::string>());
           return Json(nullptr);
         }});
  t.add({"media_folders", Runs::Main, {}, [](Context&, const Json&) -> Result<Json> { return media_folders(); }});
}

}  // namespace app::app_commands
