/*
 * Fills the command table with rows whose handlers take JSON arguments, call a plain function and
 * wrap the outcome as a Result. Commands with nothing to tell answer JSON null. The one error
 * passed on to the caller comes from opening the log folder.
 */
#include "app_commands.hpp"

#include "log.hpp"

namespace app_commands {

using commands::Arg;
using commands::Runs;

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
  // The static rows become fresh JSON on each call, so a caller may change its copy freely.
  for (const auto& r : rows) out.push_back(Json{{"id", r.id}, {"name", r.name}, {"kind", r.kind}});
  return out;
}

void open_url(app::Handle& app, const std::string& url) {
  if (url.starts_with("http://") || url.starts_with("https://")) (void)app.open(url);
}

void register_commands(commands::Table& t) {
  t.add({"log_event",
         Runs::Main,
         {{"level", Arg::Text}, {"message", Arg::Text}},
         [](Context&, const Json& a) -> Result<Json> {
           logging::log_event(a["level"].get<std::string>(), a["message"].get<std::string>());
           return Json(nullptr);
         }});
  t.add({"open_log_folder", Runs::Main, {}, [](Context& c, const Json&) -> Result<Json> {
           auto r = logging::open_log_folder(c.app);
           if (!r) return err(r.error());
           return Json(nullptr);
         }});
  t.add({"open_url", Runs::Main, {{"url", Arg::Text}}, [](Context& c, const Json& a) -> Result<Json> {
           open_url(c.app, a["url"].get<std::string>());
           return Json(nullptr);
         }});
  t.add({"media_folders", Runs::Main, {}, [](Context&, const Json&) -> Result<Json> { return media_folders(); }});
}

}  // namespace app_commands
