#include "app/commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "app/app_commands.hpp"
#include "scripture/scripture.hpp"
#include "support/test_app.hpp"

using app::commands::Arg;
using app::commands::Command;
using app::commands::Runs;

namespace {

struct Row {
  const char* name;
  Runs runs;
  std::vector<std::pair<const char*, Arg>> args;
};

// The program's whole command list: name, thread, and arguments in reading order.
const std::vector<Row>& command_list() {
  using enum Arg;
  static const std::vector<Row> rows = {
      {"lookup", Runs::Main, {{"input", Text}, {"translation", OptText}}},
      {"lookup_live", Runs::Main, {{"input", Text}, {"translation", OptText}, {"commit", Bool}}},
      {"set_live_context", Runs::Main, {{"book", Count}, {"chapter", Count}}},
      {"reset_live", Runs::Main, {}},
      {"verse_at", Runs::Main, {{"book", Count}, {"chapter", Count}, {"verse", Count}, {"translation", OptText}}},
      {"verse_range",
       Runs::Main,
       {{"book", Count}, {"chapter", Count}, {"from", Count}, {"to", Count}, {"translation", OptText}}},
      {"bible_structure", Runs::Main, {{"translation", OptText}}},
      {"show_verse", Runs::Main, {{"hit", VerseHit}}},
      {"show_slide", Runs::Main, {{"kind", Text}, {"title", Text}, {"body", Text}, {"sub", Text}, {"replay", OptBool}}},
      {"list_translations", Runs::Main, {}},
      {"import_translation", Runs::Main, {{"content", Text}, {"filename", OptText}}},
      {"update_translation_info",
       Runs::Main,
       {{"id", Text}, {"name", Text}, {"abbrev", Text}, {"edition", Text}, {"copyright", Text}}},
      {"remove_translation", Runs::Main, {{"id", Text}}},
      {"load_library", Runs::Main, {}},
      {"save_library", Runs::Main, {{"json", Text}}},
      {"log_event", Runs::Main, {{"level", Text}, {"message", Text}}},
      {"open_log_folder", Runs::Main, {}},
      {"open_url", Runs::Main, {{"url", Text}}},
      {"media_folders", Runs::Main, {}},
      {"projector_show", Runs::Async, {}},
      {"projector_reopen", Runs::Async, {}},
      {"projector_close", Runs::Main, {}},
      {"projector_play", Runs::Main, {}},
      {"projector_to_display", Runs::Async, {{"index", Count}, {"name", OptText}, {"fill", Bool}}},
      {"projector_toggle_fill", Runs::Async, {}},
      {"list_displays", Runs::Async, {}},
      {"identify_displays", Runs::Async, {}},
      {"identify_close", Runs::Main, {}},
      {"speech_engines", Runs::Main, {}},
      {"list_audio_inputs", Runs::Main, {}},
      {"ensure_model", Runs::Main, {{"model", Text}}},
      {"start_listening",
       Runs::Main,
       {{"device", OptText}, {"model", Text}, {"sessionName", OptText}, {"continueSession", OptText}}},
      {"stop_listening", Runs::Main, {{"summary", OptText}}},
      {"last_session", Runs::Main, {}},
      {"open_session_folder", Runs::Main, {{"dir", OptText}}},
      {"save_session_file", Runs::Main, {{"dir", Text}, {"name", Text}, {"content", Text}}},
      {"llm_settings", Runs::Main, {}},
      {"set_llm_settings",
       Runs::Main,
       {{"enabled", Bool}, {"protocol", Text}, {"baseUrl", Text}, {"model", Text}, {"apiKey", OptText}}},
      {"llm_complete", Runs::AsyncPool, {{"system", Text}, {"user", Text}, {"maxTokens", OptU32}, {"json", OptBool}}},
      {"has_deepgram_key", Runs::Main, {}},
      {"set_deepgram_key", Runs::Main, {{"key", Text}}},
      {"list_media", Runs::Main, {}},
      {"import_media", Runs::Main, {{"paths", Texts}, {"folder", Text}}},
      {"rename_media", Runs::Main, {{"id", Text}, {"title", Text}}},
      {"delete_media", Runs::Main, {{"id", Text}}},
      {"media_tools", Runs::Main, {}},
      {"media_path", Runs::Main, {{"rel", Text}}},
      {"youtube_search", Runs::AsyncPool, {{"query", Text}}},
      {"youtube_preview_url", Runs::AsyncPool, {{"videoId", Text}}},
      {"youtube_download", Runs::Main, {{"videoId", Text}, {"folder", Text}, {"title", Text}, {"channel", Text}}},
      {"install_ytdlp", Runs::AsyncPool, {}},
      {"veyra_catalog", Runs::AsyncPool, {{"refresh", Bool}}},
      {"fetch_audio", Runs::Main, {{"key", Text}, {"url", Text}, {"folder", Text}, {"title", Text}}},
      {"import_songbook", Runs::Main, {{"path", Text}}},
      {"load_songbook", Runs::Main, {}},
      {"list_user_backgrounds", Runs::Main, {}},
      {"import_user_backgrounds", Runs::Main, {{"paths", Texts}}},
      {"delete_user_background", Runs::Main, {{"id", Text}}},
      {"fetch_background", Runs::AsyncPool, {{"id", Text}, {"url", Text}, {"video", Bool}}},
      {"export_service", Runs::Main, {{"path", Text}, {"manifest", Text}, {"media", Texts}, {"bundle", Bool}}},
      {"import_service", Runs::Main, {{"path", Text}}},
  };
  return rows;
}

}  // namespace

TEST(CommandTable, ListHasSixtyOneUniqueNames) {
  std::map<std::string, int> seen;
  for (const auto& r : command_list()) seen[r.name]++;
  EXPECT_EQ(command_list().size(), 61u);
  EXPECT_EQ(seen.size(), 61u);
}

TEST(CommandTable, RegisteredCommandsMatchTheList) {
  const auto table = app::commands::build_table();
  ASSERT_FALSE(table.all().empty());
  std::map<std::string, int> registered;
  for (const auto& c : table.all()) {
    registered[c.name]++;
    const Row* row = nullptr;
    for (const auto& r : command_list())
      if (c.name == r.name) row = &r;
    ASSERT_NE(row, nullptr) << "registered command not in the list: " << c.name;
    EXPECT_EQ(c.runs, row->runs) << c.name;
    ASSERT_EQ(c.args.size(), row->args.size()) << c.name;
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      EXPECT_EQ(c.args[i].key, row->args[i].first) << c.name;
      EXPECT_EQ(c.args[i].kind, row->args[i].second) << c.name << " " << c.args[i].key;
    }
    EXPECT_TRUE(static_cast<bool>(c.body)) << c.name;
  }
  for (const auto& [name, n] : registered) EXPECT_EQ(n, 1) << "registered twice: " << name;
  for (const char* must : {"media_folders", "open_url", "log_event", "open_log_folder"})
    EXPECT_TRUE(registered.count(must)) << must;
}

TEST(CommandTable, NamesMatchExactly) {
  const auto table = app::commands::build_table();
  EXPECT_NE(table.find("media_folders"), nullptr);
  for (const char* near : {"Media_folders", "MEDIA_FOLDERS", "media_folders ", " media_folders", "media-folders", ""})
    EXPECT_EQ(table.find(near), nullptr) << '"' << near << '"';
}

namespace {

using app::commands::field;

template <class T>
struct One {
  T k{};
  static constexpr auto fields() { return std::tuple{field("k", &One::k)}; }
};

Json as_json(const std::string& v) { return v; }
Json as_json(bool v) { return v; }
Json as_json(std::uint64_t v) { return v; }
Json as_json(std::uint32_t v) { return v; }
Json as_json(const std::vector<std::string>& v) { return v; }
Json as_json(const app::commands::VerseHitArg& h) {
  Json ref = nullptr;
  if (h.reference) {
    const auto& r = *h.reference;
    ref = {{"book", r.book},
           {"chapter", r.chapter},
           {"verse", r.verse ? Json(*r.verse) : Json(nullptr)},
           {"end_verse", r.end_verse ? Json(*r.end_verse) : Json(nullptr)}};
  }
  return {{"label", h.label}, {"text", h.text}, {"reference", ref}, {"translation", h.translation}};
}
template <class T>
Json as_json(const std::optional<T>& v) {
  return v ? as_json(*v) : Json(nullptr);
}

template <class T>
Result<Json> decode_as(const Json& raw) {
  auto r = app::commands::decode<One<T>>("probe", raw);
  if (!r) return err(r.error());
  return Json{{"k", as_json(r->k)}};
}

// Decodes `raw` as a command "probe" with one argument "k" of the kind; answers {"k": what the
// body would see}.
Result<Json> decode_one(Arg kind, const Json& raw) {
  switch (kind) {
    case Arg::Text:
      return decode_as<std::string>(raw);
    case Arg::OptText:
      return decode_as<std::optional<std::string>>(raw);
    case Arg::Bool:
      return decode_as<bool>(raw);
    case Arg::OptBool:
      return decode_as<std::optional<bool>>(raw);
    case Arg::Count:
      return decode_as<std::uint64_t>(raw);
    case Arg::OptU32:
      return decode_as<std::optional<std::uint32_t>>(raw);
    case Arg::Texts:
      return decode_as<std::vector<std::string>>(raw);
    case Arg::VerseHit:
      return decode_as<app::commands::VerseHitArg>(raw);
  }
  return err("no such kind");
}

}  // namespace

TEST(ArgumentDecoding, AcceptsAndRefusesByKind) {
  struct Case {
    Arg kind;
    Json value;  // the value under key "k"; discarded() means the key is absent
    bool ok;
    Json decoded;
  } cases[] = {
      {Arg::Text, "abc", true, "abc"},
      {Arg::Text, "", true, ""},
      {Arg::Text, 7, false, {}},
      {Arg::Text, nullptr, false, {}},
      {Arg::Text, Json(Json::value_t::discarded), false, {}},
      {Arg::OptText, nullptr, true, nullptr},
      {Arg::OptText, Json(Json::value_t::discarded), true, nullptr},
      {Arg::OptText, 7, false, {}},
      {Arg::OptText, "kjv", true, "kjv"},
      {Arg::Bool, true, true, true},
      {Arg::Bool, "true", false, {}},
      {Arg::Bool, 1, false, {}},
      {Arg::Bool, nullptr, false, {}},
      {Arg::OptBool, nullptr, true, nullptr},
      {Arg::OptBool, false, true, false},
      {Arg::OptBool, 0, false, {}},
      {Arg::Count, 0, true, 0},
      {Arg::Count, 18446744073709551615ull, true, 18446744073709551615ull},
      {Arg::Count, -1, false, {}},
      {Arg::Count, 1.5, false, {}},
      {Arg::Count, 2.0, false, {}},
      {Arg::Count, "3", false, {}},
      {Arg::Count, nullptr, false, {}},
      {Arg::OptU32, Json(Json::value_t::discarded), true, nullptr},
      {Arg::OptU32, 4294967295ull, true, 4294967295ull},
      {Arg::OptU32, 4294967296ull, false, {}},
      {Arg::OptU32, -5, false, {}},
      {Arg::Texts, Json::array({"a", "b"}), true, Json::array({"a", "b"})},
      {Arg::Texts, Json::array(), true, Json::array()},
      {Arg::Texts, Json::array({"a", 1}), false, {}},
      {Arg::Texts, "a", false, {}},
      {Arg::Texts, nullptr, false, {}},
  };
  for (const auto& c : cases) {
    Json raw = Json::object();
    if (!c.value.is_discarded()) raw["k"] = c.value;
    auto r = decode_one(c.kind, raw);
    EXPECT_EQ(r.ok(), c.ok) << raw.dump() << " kind " << static_cast<int>(c.kind);
    if (r.ok() && c.ok) {
      EXPECT_EQ((*r)["k"], c.decoded) << raw.dump();
    } else if (!r.ok()) {
      EXPECT_NE(r.error().find("probe"), std::string::npos) << r.error();
      EXPECT_NE(r.error().find("`k`"), std::string::npos) << r.error();
    }
  }
}

TEST(ArgumentDecoding, VerseHitShape) {
  const Json good = {{"label", "John 3:16"},
                     {"text", "For God so loved"},
                     {"reference", {{"book", 42}, {"chapter", 3}, {"verse", 16}, {"end_verse", nullptr}}},
                     {"translation", "KJV"}};
  Json null_ref = good;
  null_ref["reference"] = nullptr;
  Json no_ref = good;
  no_ref.erase("reference");
  Json bad_label = good;
  bad_label["label"] = 3;
  Json neg_book = good;
  neg_book["reference"]["book"] = -1;
  Json no_verse_key = good;
  no_verse_key["reference"].erase("verse");
  struct Case {
    Json hit;
    bool ok;
  } cases[] = {{good, true},      {null_ref, true}, {no_ref, false},        {bad_label, false},
               {neg_book, false}, {"hit", false},   {Json::array(), false}, {no_verse_key, true}};
  for (const auto& c : cases) EXPECT_EQ(decode_one(Arg::VerseHit, {{"k", c.hit}}).ok(), c.ok) << c.hit.dump();
  // What the body sees is what was sent.
  auto decoded = decode_one(Arg::VerseHit, {{"k", good}});
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ((*decoded)["k"], good);
}

namespace {

struct AB {
  std::uint64_t a = 0;
  std::string b;
  static constexpr auto fields() { return std::tuple{field("a", &AB::a), field("b", &AB::b)}; }
};

struct SessionArgs {
  std::optional<std::string> session_name;
  std::string model;
  static constexpr auto fields() {
    return std::tuple{field("sessionName", &SessionArgs::session_name), field("model", &SessionArgs::model)};
  }
};

}  // namespace

TEST(ArgumentDecoding, FirstFailingKeyInDeclaredOrderWins) {
  auto r = app::commands::decode<AB>("probe", {{"b", 5}, {"a", "x"}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("`a`"), std::string::npos) << r.error();
  r = app::commands::decode<AB>("probe", {{"b", 5}, {"a", 1}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("`b`"), std::string::npos) << r.error();
  r = app::commands::decode<AB>("probe", {{"b", "x"}, {"a", 1}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->a, 1u);
  EXPECT_EQ(r->b, "x");
}

TEST(ArgumentDecoding, KeysAreCaseSensitiveAndExtraKeysIgnored) {
  auto r = app::commands::decode<SessionArgs>("probe", {{"session_name", "x"}, {"model", "tiny.en"}, {"other", 1}});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->session_name.has_value());
  EXPECT_EQ(r->model, "tiny.en");
  EXPECT_FALSE(app::commands::decode<SessionArgs>("probe", {{"Model", "tiny.en"}}).ok());
  // Arguments that are not an object at all are simply missing keys.
  EXPECT_FALSE(app::commands::decode<SessionArgs>("probe", Json::array()).ok());
}

namespace {

struct DispatchFixture : ::testing::Test {
  testing_support::FakeApp app;
  Context ctx{app, nullptr, nullptr};
};

}  // namespace

TEST_F(DispatchFixture, MainCommandsAnswerOnTheCommandThread) {
  app::commands::Dispatcher d(app::commands::build_table(), ctx);
  std::optional<Result<Json>> got;
  std::thread::id ran_on;
  EXPECT_TRUE(d.invoke("media_folders", Json::object(), [&](Result<Json> r) {
    ran_on = std::this_thread::get_id();
    got.emplace(std::move(r));
  }));
  d.drain();
  ASSERT_TRUE(got.has_value());
  EXPECT_NE(ran_on, std::this_thread::get_id());
  ASSERT_TRUE(got->ok());
  EXPECT_EQ(got->value(), app::app_commands::media_folders());
  EXPECT_FALSE(d.invoke("no_such_command", Json::object(), [](Result<Json>) { FAIL(); }));
  EXPECT_EQ(app::commands::not_found_message("x"), "command x not found");
}

TEST_F(DispatchFixture, ArgumentFailureRejectsWithoutRunningBody) {
  app::commands::Table t;
  int ran = 0;
  t.add("needs_count", Runs::Main, "null", [&](Context&, const One<std::uint64_t>&) -> Result<Json> {
    ++ran;
    return Json(nullptr);
  });
  app::commands::Dispatcher d(std::move(t), ctx);
  std::optional<Result<Json>> got;
  d.invoke("needs_count", {{"k", -1}}, [&](Result<Json> r) { got.emplace(std::move(r)); });
  d.drain();
  ASSERT_TRUE(got && !got->ok());
  EXPECT_EQ(ran, 0);
}

TEST(CommandTable, KeysWithoutAnArgumentStructAreRefused) {
  // A body handed its raw arguments would read keys nobody checked.
  app::commands::Table t;
  EXPECT_THROW(
      t.add({"raw", Runs::Main, {{"n", Arg::Count}}, [](Context&, const Json&) -> Result<Json> { return Json(); }}),
      std::logic_error);
  EXPECT_EQ(t.all().size(), 0u);
}

TEST(CommandTable, TypeScriptOfArgumentsResultsAndEvents) {
  struct Args {
    std::string input;
    std::optional<std::string> translation;
    std::uint64_t n = 0;
    std::vector<std::string> paths;
    std::optional<std::uint32_t> max_tokens;
    app::commands::VerseHitArg hit;
    static constexpr auto fields() {
      return std::tuple{
          field("input", &Args::input), field("translation", &Args::translation), field("n", &Args::n),
          field("paths", &Args::paths), field("maxTokens", &Args::max_tokens),    field("hit", &Args::hit)};
    }
  };
  app::commands::Table t;
  t.type("Slide", "{ kind: string }");
  t.add("probe", Runs::Main, "Slide[]", [](Context&, const Args&) -> Result<Json> { return Json(); });
  t.add({"bare", Runs::Main, {}, [](Context&, const Json&) -> Result<Json> { return Json(); }});
  t.event("stt-alive", "null");
  t.event("output-ready", "null", app::commands::Sender::Page);
  const std::string ts = app::commands::typescript(t);
  for (const char* line : {
           "export type Slide = { kind: string };\n",
           "  probe: { input: string; translation?: string | null; n: number; paths: string[]; maxTokens?: number | "
           "null; hit: VerseHit };\n",
           "  bare: Record<string, never>;\n",
           "  probe: Slide[];\n",
           "  bare: unknown;\n",
           "export interface CoreEvents {\n  'stt-alive': null;\n}\n",
           "export interface PageEvents {\n  'output-ready': null;\n}\n",
       })
    EXPECT_NE(ts.find(line), std::string::npos) << line << "\n---\n" << ts;
}

TEST_F(DispatchFixture, BodyErrorsAndExceptionsBecomeRejections) {
  app::commands::Table t;
  t.add({"fails", Runs::Main, {}, [](Context&, const Json&) -> Result<Json> { return err("not JSON: x"); }});
  t.add({"throws", Runs::Main, {}, [](Context&, const Json&) -> Result<Json> { throw std::runtime_error("boom"); }});
  app::commands::Dispatcher d(std::move(t), ctx);
  std::vector<Result<Json>> got;
  d.invoke("fails", {}, [&](Result<Json> r) { got.push_back(std::move(r)); });
  d.invoke("throws", {}, [&](Result<Json> r) { got.push_back(std::move(r)); });
  d.drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].error(), "not JSON: x");
  EXPECT_FALSE(got[1].ok());
  EXPECT_NE(got[1].error().find("boom"), std::string::npos);
}

TEST_F(DispatchFixture, MainCommandsRunOneAtATimeInCallOrderWithoutHoldingTheCaller) {
  // The first call blocks until the test lets it go. The caller must get control back at once
  // (the GTK thread keeps painting), later calls must wait behind it, never overlap, and answer
  // in the order they were made, with async commands free to run meanwhile.
  app::commands::Table t;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  int inside = 0, most_inside = 0;
  std::vector<int> order;
  auto enter = [&] {
    std::lock_guard l(m);
    most_inside = std::max(most_inside, ++inside);
  };
  auto leave = [&](int n) {
    std::lock_guard l(m);
    --inside;
    order.push_back(n);
  };
  t.add({"slow", Runs::Main, {}, [&](Context&, const Json&) -> Result<Json> {
           enter();
           {
             std::unique_lock l(m);
             cv.wait_for(l, std::chrono::seconds(10), [&] { return release; });
           }
           leave(0);
           return Json(0);
         }});
  t.add("quick", Runs::Main, "number", [&](Context&, const One<std::uint64_t>& a) -> Result<Json> {
    enter();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    leave(static_cast<int>(a.k));
    return Json(a.k);
  });
  t.add({"side", Runs::Async, {}, [](Context&, const Json&) -> Result<Json> { return Json("side"); }});
  app::commands::Dispatcher d(std::move(t), ctx);
  std::mutex rm;
  std::condition_variable rcv;
  std::vector<Json> replies;
  auto collect = [&](Result<Json> r) {
    {
      std::lock_guard l(rm);
      replies.push_back(r.ok() ? r.value() : Json(r.error()));
    }
    rcv.notify_all();
  };
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.invoke("slow", {}, collect));
  for (int n = 1; n <= 20; ++n) ASSERT_TRUE(d.invoke("quick", {{"k", n}}, collect));
  ASSERT_TRUE(d.invoke("side", {}, collect));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1)) << "the caller was held";
  {
    // The async command answers while the slow main command still holds the command thread.
    std::unique_lock l(rm);
    ASSERT_TRUE(rcv.wait_for(l, std::chrono::seconds(5), [&] { return !replies.empty(); }));
    EXPECT_EQ(replies, std::vector<Json>{Json("side")});
  }
  {
    std::lock_guard l(m);
    release = true;
  }
  cv.notify_all();
  d.drain();
  ASSERT_EQ(replies.size(), 22u);
  for (int n = 0; n <= 20; ++n) EXPECT_EQ(replies[n + 1], Json(n));
  std::vector<int> want(21);
  for (int n = 0; n <= 20; ++n) want[n] = n;
  EXPECT_EQ(order, want);
  EXPECT_EQ(most_inside, 1);
}

TEST_F(DispatchFixture, ShutdownDropsCallsNotStartedAndLetsTheRunningOneFinish) {
  app::commands::Table t;
  std::atomic<int> ran{0};
  std::promise<void> started;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  t.add({"hold", Runs::Main, {}, [&](Context&, const Json&) -> Result<Json> {
           started.set_value();
           std::unique_lock l(m);
           cv.wait_for(l, std::chrono::seconds(10), [&] { return release; });
           ++ran;
           return Json(nullptr);
         }});
  t.add({"later", Runs::Main, {}, [&](Context&, const Json&) -> Result<Json> {
           ++ran;
           return Json(nullptr);
         }});
  app::commands::Dispatcher d(std::move(t), ctx);
  std::atomic<int> answered{0};
  d.invoke("hold", {}, [&](Result<Json>) { ++answered; });
  for (int i = 0; i < 5; ++i) d.invoke("later", {}, [&](Result<Json>) { ++answered; });
  started.get_future().wait();
  d.shutdown();
  {
    std::lock_guard l(m);
    release = true;
  }
  cv.notify_all();
  d.drain();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(answered.load(), 1);
  EXPECT_TRUE(d.invoke("later", {}, [&](Result<Json>) { ++answered; }));
  d.drain();
  EXPECT_EQ(ran.load(), 1) << "a call after shutdown ran";
}

TEST_F(DispatchFixture, AsyncCommandsRunConcurrentlyOffTheCallingThread) {
  // Two calls that each wait for the other: they can only both finish if they run at once.
  app::commands::Table t;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  const auto caller = std::this_thread::get_id();
  struct Query {
    std::string query;
    static constexpr auto fields() { return std::tuple{field("query", &Query::query)}; }
  };
  auto body = [&](Context&, const Query& a) -> Result<Json> {
    std::unique_lock l(m);
    ++arrived;
    cv.notify_all();
    bool both = cv.wait_for(l, std::chrono::seconds(5), [&] { return arrived >= 2; });
    return Json{{"q", a.query}, {"both", both}, {"off_main", std::this_thread::get_id() != caller}};
  };
  t.add("youtube_search", Runs::AsyncPool, "string", body);
  t.add({"projector_show", Runs::Async, {}, [&](Context&, const Json&) -> Result<Json> {
           return Json(std::this_thread::get_id() != caller);
         }});
  app::commands::Dispatcher d(std::move(t), ctx);
  std::mutex rm;
  std::vector<Json> replies;
  auto collect = [&](Result<Json> r) {
    std::lock_guard l(rm);
    replies.push_back(r.ok() ? r.value() : Json(r.error()));
  };
  EXPECT_TRUE(d.invoke("youtube_search", {{"query", "one"}}, collect));
  EXPECT_TRUE(d.invoke("youtube_search", {{"query", "two"}}, collect));
  EXPECT_TRUE(d.invoke("projector_show", {}, collect));
  d.drain();
  ASSERT_EQ(replies.size(), 3u);
  std::set<std::string> queries;
  for (const auto& r : replies) {
    if (r.is_boolean()) {
      EXPECT_TRUE(r.get<bool>());
      continue;
    }
    EXPECT_TRUE(r["both"].get<bool>());
    EXPECT_TRUE(r["off_main"].get<bool>());
    queries.insert(r["q"].get<std::string>());
  }
  EXPECT_EQ(queries, (std::set<std::string>{"one", "two"}));
}

TEST_F(DispatchFixture, SmallShellCommands) {
  const auto table = app::commands::build_table();
  auto folders = testing_support::call(ctx, table, "media_folders", {});
  ASSERT_TRUE(folders.ok());
  ASSERT_EQ(folders->size(), 5u);
  const std::string want = R"j({"id":"song-video","name":"Song video (no lyrics)","kind":"video"})j";
  EXPECT_EQ((*folders)[1].dump(), want);
  EXPECT_EQ((*folders)[4]["id"], "instrumental-lyrics");

  struct Case {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://example.org/a", true}, {"http://x", true}, {"HTTPS://example.org", false}, {"mailto:a@b.c", false},
      {"file:///etc/passwd", false},   {"", false},        {"javascript:alert(1)", false}, {"/usr/bin/xterm", false}};
  for (const auto& c : cases) {
    const auto before = app.opened().size();
    auto r = testing_support::call(ctx, table, "open_url", {{"url", c.url}});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(app.opened().size() - before, c.opened ? 1u : 0u) << c.url;
  }
}

TEST(ArgumentDecoding, RefusalTextsAreExact) {
  // The pages show these texts and the e2e suite matches them: they are part of the interface.
  struct Case {
    Arg kind;
    const char* raw;  // the whole argument object, as a page sends it
    const char* message;
  } cases[] = {
      {Arg::Text, R"({})", "invalid args `k` for command `probe`: command probe missing required key k"},
      {Arg::Text, R"({"k":null})", "invalid args `k` for command `probe`: command probe missing required key k"},
      {Arg::Text, R"({"k":7})",
       "invalid args `k` for command `probe`: invalid type: unsigned integer, expected a string"},
      {Arg::OptText, R"({"k":-7})", "invalid args `k` for command `probe`: invalid type: integer, expected a string"},
      {Arg::Bool, R"({"k":"true"})", "invalid args `k` for command `probe`: invalid type: string, expected a boolean"},
      {Arg::OptBool, R"({"k":0})",
       "invalid args `k` for command `probe`: invalid type: unsigned integer, expected a boolean"},
      {Arg::Count, R"({"k":-1})", "invalid args `k` for command `probe`: invalid type: integer, expected u64"},
      {Arg::Count, R"({"k":1.5})",
       "invalid args `k` for command `probe`: invalid type: floating point number, expected u64"},
      {Arg::OptU32, R"({"k":4294967296})",
       "invalid args `k` for command `probe`: invalid value: 4294967296, expected u32"},
      {Arg::OptU32, R"({"k":"5"})", "invalid args `k` for command `probe`: invalid value: \"5\", expected u32"},
      {Arg::Texts, R"({"k":"a"})", "invalid args `k` for command `probe`: invalid type: string, expected a sequence"},
      {Arg::Texts, R"({"k":["a",1]})",
       "invalid args `k` for command `probe`: invalid type: unsigned integer, expected a string"},
      {Arg::VerseHit, R"({"k":"x"})",
       "invalid args `k` for command `probe`: invalid type: string, expected struct VerseHit"},
      {Arg::VerseHit, R"({"k":{"text":"b","translation":"c","reference":null}})",
       "invalid args `k` for command `probe`: missing field `label`"},
      {Arg::VerseHit, R"({"k":{"label":1,"text":"b","translation":"c","reference":null}})",
       "invalid args `k` for command `probe`: invalid type: unsigned integer, expected a string"},
      {Arg::VerseHit, R"({"k":{"label":"a","text":"b","translation":"c"}})",
       "invalid args `k` for command `probe`: missing field `reference`"},
      {Arg::VerseHit, R"({"k":{"label":"a","text":"b","translation":"c","reference":[]}})",
       "invalid args `k` for command `probe`: invalid type: array, expected struct BibleRef"},
      {Arg::VerseHit, R"({"k":{"label":"a","text":"b","translation":"c","reference":{"book":1}}})",
       "invalid args `k` for command `probe`: missing field `chapter`"},
      {Arg::VerseHit, R"({"k":{"label":"a","text":"b","translation":"c","reference":{"book":-1,"chapter":1}}})",
       "invalid args `k` for command `probe`: invalid type: integer, expected an unsigned integer"},
      {Arg::VerseHit,
       R"({"k":{"label":"a","text":"b","translation":"c","reference":{"book":1,"chapter":1,"end_verse":"2"}}})",
       "invalid args `k` for command `probe`: invalid type: string, expected an unsigned integer"},
  };
  for (const auto& c : cases) {
    auto r = decode_one(c.kind, Json::parse(c.raw));
    ASSERT_FALSE(r.ok()) << c.raw;
    EXPECT_EQ(r.error(), c.message) << c.raw;
  }
}

namespace {

// The keys of a declared record type, "{ a: string; b: X | null }" -> {a, b}, in order.
std::vector<std::string> ts_keys(std::string_view ts) {
  std::vector<std::string> keys;
  if (ts.size() < 2 || ts.front() != '{') return keys;
  int depth = 0;
  std::string current;
  bool in_key = true;
  for (char ch : ts.substr(1, ts.size() - 2)) {
    if (ch == '{' || ch == '[' || ch == '(') ++depth;
    if (ch == '}' || ch == ']' || ch == ')') --depth;
    if (depth == 0 && ch == ';') {
      in_key = true;
      current.clear();
      continue;
    }
    if (in_key && ch == ':') {
      in_key = false;
      keys.push_back(current);
      continue;
    }
    if (in_key && ch != ' ') current += ch;
  }
  return keys;
}

std::vector<std::string> json_keys(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

}  // namespace

TEST_F(DispatchFixture, AnswersHaveTheKeysOfTheirDeclaredTypes) {
  // The pages trust the generated types: a key written by the core but not declared (or the other
  // way round) would be a field the pages cannot see or one they read as undefined.
  const auto table = app::commands::build_table();
  auto live = std::make_shared<scripture::LiveCell>();
  Context with_live{app, nullptr, live};
  auto declared = [&](std::string_view name) {
    for (const auto& t : table.types())
      if (t.name == name) return ts_keys(t.ts);
    ADD_FAILURE() << "type not declared: " << name;
    return std::vector<std::string>{};
  };
  auto first = [&](std::string_view command, const Json& args) {
    auto r = testing_support::call(with_live, table, command, args);
    EXPECT_TRUE(r.ok() && r->is_array() && !r->empty()) << command;
    return r.ok() && r->is_array() && !r->empty() ? (*r)[0] : Json::object();
  };
  const Json hit = first("lookup", {{"input", "John 3:16"}});
  EXPECT_EQ(json_keys(hit), declared("VerseHit"));
  EXPECT_EQ(json_keys(hit["reference"]), declared("BibleRef"));
  EXPECT_EQ(json_keys(first("bible_structure", Json::object())), declared("BookShape"));
  EXPECT_EQ(json_keys(first("list_translations", Json::object())), declared("TranslationMeta"));
  EXPECT_EQ(json_keys(first("media_folders", Json::object())), declared("Folder"));
  auto slide = testing_support::call(with_live, table, "show_slide",
                                     {{"kind", "text"}, {"title", "t"}, {"body", "b"}, {"sub", "s"}});
  ASSERT_TRUE(slide.ok());
  EXPECT_EQ(json_keys(*slide), declared("Slide"));
  EXPECT_EQ(ts_keys("{ a: { b: number; c: string }; d?: string[] }"), (std::vector<std::string>{"a", "d?"}));
}
