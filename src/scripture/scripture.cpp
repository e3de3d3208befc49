#include "scripture/scripture.hpp"

#include <quelt/engine.hpp>
#include <quelt/json.hpp>

#include "recording/session.hpp"

namespace scripture {

using app::commands::Arg;
using app::commands::Runs;

namespace {

quelt::TrId tr_arg(const Json& a) {
  const Json& t = a["translation"];
  if (t.is_null()) return std::nullopt;
  return std::string_view(t.get_ref<const std::string&>());
}

std::uint64_t count(const Json& a, const char* key) { return a[key].get<std::uint64_t>(); }

template <class T>
Json to_array(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& i : items) out.push_back(Json(i));
  return out;
}

LiveCell& live_of(Context& c) {
  if (!c.live) throw std::logic_error("live lookup state missing");
  return *c.live;
}

}  // namespace

void init_engine(const std::optional<std::filesystem::path>& translations_dir) { quelt::init_engine(translations_dir); }

Json show(app::Handle& app, const std::string& kind, const std::string& title, const std::string& body,
          const std::string& sub) {
  Json slide = {{"kind", kind}, {"title", title}, {"body", body}, {"sub", sub}};
  // Broadcast first: the wall changes even when recording is slow or off.
  app.emit("slide", slide);
  recording::session::slide(kind, title, body, sub);
  return slide;
}

void register_commands(app::commands::Table& t) {
  t.add({"lookup",
         Runs::Main,
         {{"input", Arg::Text}, {"translation", Arg::OptText}},
         [](Context&, const Json& a) -> Result<Json> {
           return to_array(quelt::engine().lookup(a["input"].get_ref<const std::string&>(), tr_arg(a)));
         }});
  t.add({"lookup_live",
         Runs::Main,
         {{"input", Arg::Text}, {"translation", Arg::OptText}, {"commit", Arg::Bool}},
         [](Context& c, const Json& a) -> Result<Json> {
           const double now = c.services.clock->unix_seconds();
           auto& cell = live_of(c);
           std::lock_guard lock(cell.m);
           return to_array(
               cell.live.lookup(a["input"].get_ref<const std::string&>(), tr_arg(a), a["commit"].get<bool>(), now));
         }});
  t.add({"set_live_context",
         Runs::Main,
         {{"book", Arg::Count}, {"chapter", Arg::Count}},
         [](Context& c, const Json& a) -> Result<Json> {
           const double now = c.services.clock->unix_seconds();
           auto& cell = live_of(c);
           std::lock_guard lock(cell.m);
           cell.live.set_context(count(a, "book"), count(a, "chapter"), now);
           return Json(nullptr);
         }});
  t.add({"reset_live", Runs::Main, {}, [](Context& c, const Json&) -> Result<Json> {
           auto& cell = live_of(c);
           std::lock_guard lock(cell.m);
           cell.live.reset();
           return Json(nullptr);
         }});
  t.add({"verse_at",
         Runs::Main,
         {{"book", Arg::Count}, {"chapter", Arg::Count}, {"verse", Arg::Count}, {"translation", Arg::OptText}},
         [](Context&, const Json& a) -> Result<Json> {
           auto hit = quelt::engine().verse_at(tr_arg(a), count(a, "book"), count(a, "chapter"), count(a, "verse"));
           return hit ? Json(*hit) : Json(nullptr);
         }});
  t.add({"verse_range",
         Runs::Main,
         {{"book", Arg::Count},
          {"chapter", Arg::Count},
          {"from", Arg::Count},
          {"to", Arg::Count},
          {"translation", Arg::OptText}},
         [](Context&, const Json& a) -> Result<Json> {
           return to_array(quelt::engine().verse_range(tr_arg(a), count(a, "book"), count(a, "chapter"),
                                                       count(a, "from"), count(a, "to")));
         }});
  t.add({"bible_structure", Runs::Main, {{"translation", Arg::OptText}}, [](Context&, const Json& a) -> Result<Json> {
           return to_array(quelt::engine().structure(tr_arg(a)));
         }});
  t.add({"show_verse", Runs::Main, {{"hit", Arg::VerseHit}}, [](Context& c, const Json& a) -> Result<Json> {
           const Json& h = a["hit"];
           return show(c.app, "verse", h["label"].get<std::string>(), h["text"].get<std::string>(),
                       h["translation"].get<std::string>());
         }});
  t.add({"show_slide",
         Runs::Main,
         {{"kind", Arg::Text}, {"title", Arg::Text}, {"body", Arg::Text}, {"sub", Arg::Text}},
         [](Context& c, const Json& a) -> Result<Json> {
           return show(c.app, a["kind"].get<std::string>(), a["title"].get<std::string>(), a["body"].get<std::string>(),
                       a["sub"].get<std::string>());
         }});
}

}  // namespace scripture
