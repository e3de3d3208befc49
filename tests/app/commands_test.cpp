/*
 * Exercises the command table, the argument decoder, the dispatcher and the type descriptions that
 * the pages rely on. The contract tests hold startup::build_table against the committed contract
 * and the generated TypeScript. The decoding tests go through decode_one, which picks a C++ type
 * for an argument kind and writes the decoded value back as JSON. The dispatcher tests use small
 * tables whose bodies and replies capture the test's locals by reference, so drain has to return
 * before those locals go away. The record tests compare a type's declared keys with the keys its
 * writer gives.
 */
#include "app/commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "app/app_commands.hpp"
#include "media/folders.hpp"
#include "output/slides.hpp"
#include "scripture/records.hpp"
#include "scripture/scripture.hpp"
#include "startup/command_table.hpp"
#include "support/test_app.hpp"

using app::commands::Arg;
using app::commands::Runs;

// A change of case, a space at either end or a hyphen for the underscore makes another name: find
// answers null instead of the nearest match.
TEST(CommandTable, NamesMatchExactly) {
  const auto table = startup::build_table();
  EXPECT_NE(table.find("media_folders"), nullptr);
  for (const char* near : {"Media_folders", "MEDIA_FOLDERS", "media_folders ", " media_folders", "media-folders", ""})
    EXPECT_EQ(table.find(near), nullptr) << '"' << near << '"';
}

namespace {

using app::commands::field;

// An argument struct with the single key "k", which lets the decoder be tried on one bare type at
// a time. fields() ties the JSON key to the member.
template <class T>
struct One {
  T k{};
  static constexpr auto fields() { return std::tuple{field("k", &One::k)}; }
};

// These overloads write a decoded value back to JSON, so that a test can compare what a body would
// see with what was sent.
Json as_json(const std::string& v) { return v; }
Json as_json(bool v) { return v; }
Json as_json(std::uint64_t v) { return v; }
Json as_json(std::uint32_t v) { return v; }
Json as_json(const std::vector<std::string>& v) { return v; }
// An absent verse or end verse is written as null and not left out, so a sample that is to come
// back equal has to spell out its nulls.
Json as_json(const scripture::VerseHitArg& h) {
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
// This template has to stand after the overloads above. For bool, integers and std::string,
// argument-dependent lookup does not reach this namespace, so the inner call finds only what was
// declared before it.
template <class T>
Json as_json(const std::optional<T>& v) {
  return v ? as_json(*v) : Json(nullptr);
}

template <class T>
Result<Json> decode_as(const Json& raw) {
  auto r = app::commands::decode<One<T>>("probe", raw);
  // The error text is passed on unchanged, because RefusalTextsAreExact compares it word for word.
  if (!r) return err(r.error());
  return Json{{"k", as_json(r->k)}};
}

// Decodes `raw` as a command "probe" with one argument "k" of the kind; answers {"k": what the
// body would see}.
Result<Json> decode_one(Arg kind, const Json& raw) {
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when Arg gains a kind. The return after the switch answers values that match no case.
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
    case Arg::Record:  // the one record argument: the hit the console sends back
      return decode_as<scripture::VerseHitArg>(raw);
  }
  return err("no such kind");
}

}  // namespace

namespace {

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  // EXPECT reports the path but does not stop, so an unreadable file goes on as empty text and the
  // caller's own parse or search fails after it.
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The contract the pages call by (web/src/bridge/commands.json), as committed: the build refuses
// it stale (bridge_types_current), so what it must hold is tested here, not its likeness to the
// table it is written from.
const Json& contract() {
  // Being a local static, the contract is read and parsed once, on first use, and shared by the
  // tests. Parsing throws on malformed text, which fails the test that asked for it.
  static const Json rows = Json::parse(read_text(ORVANE_COMMAND_CONTRACT));
  return rows;
}

// A value the pages may send for each argument kind the contract names; a record argument is
// listed by its type.
const std::map<std::string, std::pair<Arg, Json>>& sample_of_kind() {
  // A kind that the contract names but this map lacks fails EveryArgumentKindDecodes, so a new
  // argument kind needs a sample here and a case in decode_one. Each sample must come back equal,
  // which is why the hit spells out its null end_verse.
  static const std::map<std::string, std::pair<Arg, Json>> samples = {
      {"text", {Arg::Text, "John 3:16"}},
      {"opt_text", {Arg::OptText, nullptr}},
      {"bool", {Arg::Bool, true}},
      {"opt_bool", {Arg::OptBool, nullptr}},
      {"count", {Arg::Count, 3}},
      {"opt_u32", {Arg::OptU32, 7}},
      {"texts", {Arg::Texts, Json::array({"a", "b"})}},
      {"VerseHit",
       {Arg::Record,
        {{"label", "John 3:16"},
         {"text", "For God so loved"},
         {"reference", {{"book", 42}, {"chapter", 3}, {"verse", 16}, {"end_verse", nullptr}}},
         {"translation", "KJV"}}}},
  };
  return samples;
}

// The capitalised names a TypeScript type refers to ("VerseHit | null" -> VerseHit), less the
// language's own.
std::set<std::string> named_types(const std::string& ts) {
  // The word boundary keeps out capitals inside a word: the T of maxTokens starts no match.
  // "Record<string, boolean>" gives nothing either, as Record is TypeScript's own and is skipped
  // below.
  static const std::regex name(R"(\b[A-Z][A-Za-z0-9]*\b)");
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(ts.begin(), ts.end(), name); it != std::sregex_iterator(); ++it)
    if (it->str() != "Record") out.insert(it->str());
  return out;
}

}  // namespace

TEST(CommandContract, EveryCommandOnceWithAThreadABodyAndTypes) {
  const auto table = startup::build_table();
  ASSERT_FALSE(table.all().empty());
  // Names are counted rather than put in a set, so that a second registration shows up as 2
  // instead of vanishing.
  std::map<std::string, int> registered;
  for (const auto& c : table.all()) {
    registered[c.name]++;
    EXPECT_TRUE(static_cast<bool>(c.body)) << c.name;
  }
  for (const auto& [name, n] : registered) EXPECT_EQ(n, 1) << "registered twice: " << name;
  // The shell's own commands, which no area registers, are in the program's table too.
  for (const char* must : {"media_folders", "open_url", "log_event", "open_log_folder"})
    EXPECT_TRUE(registered.count(must)) << must;

  std::map<std::string, int> listed;
  for (const auto& row : contract()) {
    const std::string name = row.at("name");
    listed[name]++;
    EXPECT_NE(table.find(name), nullptr) << "in the contract but not in the program: " << name;
    const std::string runs = row.at("runs");
    EXPECT_TRUE(runs == "main" || runs == "async" || runs == "async_pool") << name << " runs " << runs;
    const std::string result = row.at("result");
    EXPECT_FALSE(result.empty()) << name;
    EXPECT_NE(result, "unknown") << name;
    std::set<std::string> keys;
    for (const auto& a : row.at("args")) {
      // An argument row is a pair of key and kind. The check is an ASSERT because at() throws when
      // an entry is not there.
      ASSERT_EQ(a.size(), 2u) << name;
      // insert reports false when the key is already in the set, that is, when a command lists the
      // same key twice.
      EXPECT_TRUE(keys.insert(a.at(0).get<std::string>()).second) << name << " reads twice: " << a.at(0);
      EXPECT_FALSE(a.at(1).get<std::string>().empty()) << name << " " << a.at(0);
    }
  }
  for (const auto& [name, n] : listed) EXPECT_EQ(n, 1) << "listed twice: " << name;
  // Every listed name was found in the table, and names on both sides are expected once. Equal
  // sizes then mean equal sets, so this line is what catches a registered command that the
  // contract leaves out.
  EXPECT_EQ(listed.size(), registered.size());
}

TEST(CommandContract, EveryArgumentKindDecodes) {
  for (const auto& row : contract())
    for (const auto& a : row.at("args")) {
      const std::string name = row.at("name"), key = a.at(0), kind = a.at(1);
      // The kind is looked up before anything is decoded, and the ASSERT below stops the test
      // there, since the end iterator must not be dereferenced.
      const auto sample = sample_of_kind().find(kind);
      ASSERT_NE(sample, sample_of_kind().end()) << name << " " << key << ": no decoder for the kind " << kind;
      const auto& [arg, value] = sample->second;
      // A brace list of pairs that begin with a string becomes a JSON object, so the decoder gets
      // {"k": value}.
      auto decoded = decode_one(arg, {{"k", value}});
      ASSERT_TRUE(decoded.ok()) << name << " " << key << " (" << kind << "): " << decoded.error();
      EXPECT_EQ((*decoded)["k"], value) << name << " " << key;
    }
}

// The names in the contract and the events in the table are tried first, then each pattern is
// given names it must refuse. Without that last part, a pattern that matched everything would pass
// unnoticed.
TEST(CommandContract, NamesFollowTheNamingRule) {
  // Commands are lower case with underscores; a command's arguments are one word or camelCase;
  // events are lower case with hyphens.
  const std::regex command(R"([a-z][a-z0-9]*(_[a-z0-9]+)*)");
  // maxTokens matches as "max" followed by "Tokens". SessionName fails on its first letter, and
  // session_name because no part of the pattern takes an underscore.
  const std::regex argument(R"([a-z][a-z0-9]*([A-Z][a-z0-9]+)*)");
  const std::regex event(R"([a-z][a-z0-9]*(-[a-z0-9]+)*)");
  for (const auto& row : contract()) {
    const std::string name = row.at("name");
    EXPECT_TRUE(std::regex_match(name, command)) << name;
    for (const auto& a : row.at("args")) {
      const std::string key = a.at(0);
      EXPECT_TRUE(std::regex_match(key, argument)) << name << " " << key;
    }
  }
  const auto table = startup::build_table();
  std::map<std::string, int> events;
  for (const auto& e : table.events()) {
    events[e.name]++;
    EXPECT_TRUE(std::regex_match(e.name, event)) << e.name;
    EXPECT_FALSE(e.payload.empty()) << e.name;
  }
  for (const auto& [name, n] : events) EXPECT_EQ(n, 1) << "event declared twice: " << name;
  // Each rule refuses what it is for.
  for (const char* bad : {"Lookup", "show-slide", "showSlide", "_lookup", "lookup_", "lookup__live", ""})
    EXPECT_FALSE(std::regex_match(std::string(bad), command)) << bad;
  for (const char* bad : {"session_name", "SessionName", "session-name", ""})
    EXPECT_FALSE(std::regex_match(std::string(bad), argument)) << bad;
  // "model--progress" fails because each hyphen must be followed by at least one letter or digit.
  for (const char* bad : {"model_progress", "modelProgress", "Model-progress", "model--progress", ""})
    EXPECT_FALSE(std::regex_match(std::string(bad), event)) << bad;
}

TEST(CommandContract, PagesTypesNameEveryRecordTheTableUses) {
  const std::string generated = read_text(ORVANE_GENERATED_TYPES);
  const auto table = startup::build_table();
  // All names are collected before any reference is checked, so a type may refer to one that is
  // declared after it.
  std::set<std::string> declared;
  for (const auto& t : table.types()) {
    EXPECT_TRUE(declared.insert(t.name).second) << "declared twice: " << t.name;
    EXPECT_FALSE(t.ts.empty()) << t.name;
    // The " = " behind the name keeps a longer name that merely starts the same from counting, and
    // the line break in front ties the match to the start of a line.
    EXPECT_NE(generated.find("\nexport type " + t.name + " = "), std::string::npos)
        << "the pages' types do not name " << t.name;
  }
  // Every type a result, a record argument, an event or another type refers to is declared.
  auto refers = [&](const std::string& what, const std::string& ts) {
    for (const auto& n : named_types(ts)) EXPECT_TRUE(declared.count(n)) << what << " refers to " << n;
  };
  for (const auto& c : table.all()) {
    refers(c.name, c.result);
    for (const auto& a : c.args) refers(c.name + " " + a.key, a.type);
  }
  for (const auto& e : table.events()) refers(e.name, e.payload);
  for (const auto& t : table.types()) refers(t.name, t.ts);
}

// Several cases sit on a limit: 18446744073709551615 is 2^64 - 1, the largest Count, and
// 4294967296 is 2^32, the first value too large for OptU32. 2.0 is refused although it is whole,
// because JSON holds it as a floating point number. An absent key and null are treated alike: the
// optional kinds read them as none, and Text refuses both.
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
    // A discarded value is the JSON library's mark for no value. It must not be stored under "k",
    // because the case is about a key that is absent, not one that is null.
    if (!c.value.is_discarded()) raw["k"] = c.value;
    auto r = decode_one(c.kind, raw);
    EXPECT_EQ(r.ok(), c.ok) << raw.dump() << " kind " << static_cast<int>(c.kind);
    // A wrong outcome has been reported by now. The two branches make sure that the value is read
    // only on success and the error only on failure.
    if (r.ok() && c.ok) {
      EXPECT_EQ((*r)["k"], c.decoded) << raw.dump();
    } else if (!r.ok()) {
      // A refusal has to name both the command and the key, so that a caller can tell which
      // argument was wrong.
      EXPECT_NE(r.error().find("probe"), std::string::npos) << r.error();
      EXPECT_NE(r.error().find("`k`"), std::string::npos) << r.error();
    }
  }
}

// The reference may be null but its key must be present, whereas verse inside it may be left out
// altogether. The changed hits each differ from good in one place, so a wrong result points at
// that place; the other two cases are not objects at all.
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
  for (const auto& c : cases) EXPECT_EQ(decode_one(Arg::Record, {{"k", c.hit}}).ok(), c.ok) << c.hit.dump();
  // What the body sees is what was sent.
  auto decoded = decode_one(Arg::Record, {{"k", good}});
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ((*decoded)["k"], good);
}

namespace {

struct AB {
  std::uint64_t a = 0;
  std::string b;
  static constexpr auto fields() { return std::tuple{field("a", &AB::a), field("b", &AB::b)}; }
};

// The JSON key and the member name differ here: the page's sessionName fills session_name. That
// gives the next tests a key that looks right but is not the declared one.
struct SessionArgs {
  std::optional<std::string> session_name;
  std::string model;
  static constexpr auto fields() {
    return std::tuple{field("sessionName", &SessionArgs::session_name), field("model", &SessionArgs::model)};
  }
};

}  // namespace

TEST(ArgumentDecoding, FirstFailingKeyInDeclaredOrderWins) {
  // Both values are wrong and the call gives b first, yet the error names a, because fields()
  // declares a first. Once a is 1, the error moves on to b.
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
  // "session_name" is just an unknown key to the decoder, so the optional argument stays empty and
  // no error is raised. For a required argument the same slip is an error, as "Model" shows below.
  EXPECT_FALSE(r->session_name.has_value());
  EXPECT_EQ(r->model, "tiny.en");
  EXPECT_FALSE(app::commands::decode<SessionArgs>("probe", {{"Model", "tiny.en"}}).ok());
  // Arguments that are not an object at all are simply missing keys.
  EXPECT_FALSE(app::commands::decode<SessionArgs>("probe", Json::array()).ok());
}

namespace {

// ctx is built from app, and members are initialised in the order they are declared, so app has to
// stay first.
struct DispatchFixture : ::testing::Test {
  testing_support::FakeApp app;
  Context ctx{app};
};

}  // namespace

TEST_F(DispatchFixture, MainCommandsAnswerOnTheCommandThread) {
  app::commands::Dispatcher d(startup::build_table(), ctx);
  std::optional<Result<Json>> got;
  std::thread::id ran_on;
  // The reply runs on the command thread and writes the test's locals. They are read only after
  // drain, so no lock is needed.
  EXPECT_TRUE(d.invoke("media_folders", Json::object(), [&](Result<Json> r) {
    ran_on = std::this_thread::get_id();
    got.emplace(std::move(r));
  }));
  d.drain();
  ASSERT_TRUE(got.has_value());
  EXPECT_NE(ran_on, std::this_thread::get_id());
  ASSERT_TRUE(got->ok());
  EXPECT_EQ(got->value(), app::commands::json_of(media::media_folders()));
  // For an unknown name invoke returns false and does not call the reply, so the caller has to
  // answer the page itself.
  EXPECT_FALSE(d.invoke("no_such_command", Json::object(), [](const Result<Json>&) { FAIL(); }));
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
  // -1 does not decode as an unsigned count. The caller still gets its reply, an error, while the
  // counter shows that the body was not entered.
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
  // The refused row must not be left half registered: after the throw the table is still empty.
  EXPECT_EQ(t.all().size(), 0u);
}

TEST(CommandTable, TypeScriptOfArgumentsResultsAndEvents) {
  struct Args {
    std::string input;
    std::optional<std::string> translation;
    std::uint64_t n = 0;
    std::vector<std::string> paths;
    std::optional<std::uint32_t> max_tokens;
    scripture::VerseHitArg hit;
    static constexpr auto fields() {
      return std::tuple{
          field("input", &Args::input), field("translation", &Args::translation), field("n", &Args::n),
          field("paths", &Args::paths), field("maxTokens", &Args::max_tokens),    field("hit", &Args::hit)};
    }
  };
  app::commands::Table t;
  t.type("Slide", "{ kind: string }");
  t.add("probe", Runs::Main, "Slide[]", [](Context&, const Args&) -> Result<Json> { return Json(); });
  // This row gives neither argument keys nor a result type, which come out as "Record<string,
  // never>" and "unknown". The contract test refuses "unknown" as a result, so a command in the
  // contract has to state one.
  t.add({"bare", Runs::Main, {}, [](Context&, const Json&) -> Result<Json> { return Json(); }});
  t.event("stt-alive", "null");
  // The sender decides the interface: an event marked Page goes to PageEvents, one without a mark
  // to CoreEvents.
  t.event("output-ready", "null", app::commands::Sender::Page);
  const std::string ts = app::commands::typescript(t);
  // An optional argument is written both with "?" and with "| null", matching the decoder, which
  // takes an absent key and null alike. The integer types all become number.
  for (const char* line : {
           "export type Slide = { kind: string };\n",
           // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line of the output, too long for one literal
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
  // An exception that escaped the command thread would end the process. It has to arrive as an
  // ordinary rejection instead, with the text "boom" still in it.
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
    // Records the highest number of bodies inside at the same moment. If it is still 1 at the end,
    // no two main commands overlapped.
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
             // The predicate covers a release that comes before the wait begins, and the ten
             // seconds keep a failing test from hanging for good.
             cv.wait_for(l, std::chrono::seconds(10), [&] { return release; });
           }
           leave(0);
           return Json(0);
         }});
  t.add("quick", Runs::Main, "number", [&](Context&, const One<std::uint64_t>& a) -> Result<Json> {
    enter();
    // The short sleep keeps each body inside long enough for an overlap to show in most_inside.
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
  // The slow command is still blocked here. Had invoke waited for it, the loop would have been
  // held until the ten-second limit.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1)) << "the caller was held";
  {
    // The async command answers while the slow main command still holds the command thread.
    std::unique_lock l(rm);
    ASSERT_TRUE(rcv.wait_for(l, std::chrono::seconds(5), [&] { return !replies.empty(); }));
    // Exactly one reply is expected: the quick calls are queued behind the slow one and cannot
    // have answered yet.
    EXPECT_EQ(replies, std::vector<Json>{Json("side")});
  }
  {
    std::lock_guard l(m);
    // The release has to come before drain, which waits for the queued calls and would otherwise
    // sit behind the slow one until its time ran out.
    release = true;
  }
  cv.notify_all();
  d.drain();
  // One slow call, twenty quick ones and the async one make 22. The async reply came first and
  // holds index 0, so the reply of main command n is at n + 1, with the slow command's 0 at index
  // 1.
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
  d.invoke("hold", {}, [&](const Result<Json>&) { ++answered; });
  for (int i = 0; i < 5; ++i) d.invoke("later", {}, [&](const Result<Json>&) { ++answered; });
  // Waits until the held command is really running. If shutdown came while it was still queued, it
  // would be dropped with the others and the counts below would be 0.
  started.get_future().wait();
  d.shutdown();
  {
    std::lock_guard l(m);
    release = true;
  }
  cv.notify_all();
  d.drain();
  // Only the held command ran and answered. The five calls behind it were dropped without a reply,
  // so after shutdown a caller must not count on one.
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(answered.load(), 1);
  // invoke still returns true because the name is known; the result tells nothing about whether
  // the call will run.
  EXPECT_TRUE(d.invoke("later", {}, [&](const Result<Json>&) { ++answered; }));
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
    // wait_for returns the predicate's value. If the calls ran one after the other, the first
    // would give up after five seconds with arrived still at 1 and report false.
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
    // Replies come in no fixed order, so they are told apart by type: the boolean is
    // projector_show's and the objects are the searches'. The queries are gathered in a set for
    // the same reason.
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
  const auto table = startup::build_table();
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
    // opened() keeps the addresses of earlier cases, so each case counts only what it added
    // itself.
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
      {Arg::Record, R"({"k":"x"})",
       "invalid args `k` for command `probe`: invalid type: string, expected struct VerseHit"},
      {Arg::Record, R"({"k":{"text":"b","translation":"c","reference":null}})",
       "invalid args `k` for command `probe`: missing field `label`"},
      {Arg::Record, R"({"k":{"label":1,"text":"b","translation":"c","reference":null}})",
       "invalid args `k` for command `probe`: invalid type: unsigned integer, expected a string"},
      {Arg::Record, R"({"k":{"label":"a","text":"b","translation":"c"}})",
       "invalid args `k` for command `probe`: missing field `reference`"},
      {Arg::Record, R"({"k":{"label":"a","text":"b","translation":"c","reference":[]}})",
       "invalid args `k` for command `probe`: invalid type: array, expected struct BibleRef"},
      {Arg::Record, R"({"k":{"label":"a","text":"b","translation":"c","reference":{"book":1}}})",
       "invalid args `k` for command `probe`: missing field `chapter`"},
      {Arg::Record, R"({"k":{"label":"a","text":"b","translation":"c","reference":{"book":-1,"chapter":1}}})",
       "invalid args `k` for command `probe`: invalid type: integer, expected an unsigned integer"},
      {Arg::Record,
       R"({"k":{"label":"a","text":"b","translation":"c","reference":{"book":1,"chapter":1,"end_verse":"2"}}})",
       "invalid args `k` for command `probe`: invalid type: string, expected an unsigned integer"},
  };
  for (const auto& c : cases) {
    // The arguments are parsed from text because the form of a number decides the wording: 7 is an
    // "unsigned integer", -7 an "integer" and 1.5 a "floating point number".
    auto r = decode_one(c.kind, Json::parse(c.raw));
    ASSERT_FALSE(r.ok()) << c.raw;
    EXPECT_EQ(r.error(), c.message) << c.raw;
  }
}

namespace {

// The keys of a declared record type, "{ a: string; b: X | null }" -> {a, b}, in order.
std::vector<std::string> ts_keys(std::string_view ts) {
  std::vector<std::string> keys;
  // The size is tested first, since front() on an empty view is undefined. Text that does not open
  // with a brace, such as a union, has no keys of its own.
  if (ts.size() < 2 || ts.front() != '{') return keys;
  int depth = 0;
  std::string current;
  bool in_key = true;
  for (char ch : ts.substr(1, ts.size() - 2)) {
    if (ch == '{' || ch == '[' || ch == '(') ++depth;
    if (ch == '}' || ch == ']' || ch == ')') --depth;
    // A semicolon ends a field only at depth 0. In "{ a: { b: number; c: string }; d?: string[] }"
    // the one after number is at depth 1 and is passed over, the one after the inner brace starts
    // the next key, and the result is a and "d?".
    if (depth == 0 && ch == ';') {
      in_key = true;
      current.clear();
      continue;
    }
    // Only the first colon of a field ends its key. in_key then stays false until the next
    // semicolon at depth 0, so the colons of nested fields add nothing.
    if (in_key && ch == ':') {
      in_key = false;
      keys.push_back(current);
      continue;
    }
    // Spaces are dropped but a "?" stays part of the key; record_faults uses it to tell which keys
    // may be left out.
    if (in_key && ch != ' ') current += ch;
  }
  return keys;
}

// Keys come in the order the object holds them, so comparing them with ts_keys checks the order of
// the fields as well as their names.
std::vector<std::string> json_keys(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

}  // namespace

TEST_F(DispatchFixture, AnswersHaveTheKeysOfTheirDeclaredTypes) {
  // The pages trust the generated types: a key written by the core but not declared (or the other
  // way round) would be a field the pages cannot see or one they read as undefined.
  const auto table = startup::build_table();
  auto live = std::make_shared<scripture::LiveCell>();
  // The fixture's own context is given no area state, so the commands below run in one that
  // carries a live lookup and the slide on screen.
  Context with_live{app, app::AreaState::with(live, std::make_shared<output::slides::OnScreen>())};
  auto declared = [&](std::string_view name) {
    for (const auto& t : table.types())
      if (t.name == name) return ts_keys(t.ts);
    ADD_FAILURE() << "type not declared: " << name;
    return std::vector<std::string>{};
  };
  auto first = [&](std::string_view command, const Json& args) {
    auto r = testing_support::call(with_live, table, command, args);
    EXPECT_TRUE(r.ok() && r->is_array() && !r->empty()) << command;
    // After a failed call an empty object stands in, so the key comparison fails with a message
    // instead of indexing a value that is no array.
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
  // Tries the key reader itself on a nested type, since the comparisons above are worth no more
  // than it is.
  EXPECT_EQ(ts_keys("{ a: { b: number; c: string }; d?: string[] }"), (std::vector<std::string>{"a", "d?"}));
}

namespace {

// What keeps a record's shape written once: every object type the pages are given is a described
// record (a hand-written "{ ... }" type or an inline object result or payload could drift from the
// writer), and each described record's writer gives exactly the keys of its declared type (those
// the writer leaves out when they hold none are the type's "k?" keys). Empty: nothing wrong.
std::vector<std::string> record_faults(const app::commands::Table& table, std::size_t* records = nullptr) {
  std::vector<std::string> faults;
  std::size_t n = 0;
  for (const auto& t : table.types()) {
    const bool object = t.ts.starts_with("{");
    // A type without a sample was given as text only. That is accepted for unions and the like,
    // but an object written that way could drift from the code that writes it.
    if (!t.sample) {
      if (object) faults.push_back("type " + t.name + " is an object written by hand: " + t.ts);
      continue;
    }
    ++n;
    std::vector<std::string> required;
    // A key marked "?" is missing from the sample, so only the unmarked ones are expected in the
    // written object.
    for (const auto& k : ts_keys(t.ts))
      if (!k.ends_with("?")) required.push_back(k);
    if (json_keys(t.sample()) != required) faults.push_back("record " + t.name + " writes other keys than " + t.ts);
  }
  for (const auto& c : table.all())
    if (c.result.find('{') != std::string::npos) faults.push_back("command " + c.name + " answers an inline object");
  for (const auto& e : table.events())
    if (e.from == app::commands::Sender::Core && e.payload.find('{') != std::string::npos)
      faults.push_back("event " + e.name + " carries an inline object");
  // The count is optional: callers that only want the faults pass nothing, and the pointer is
  // null.
  if (records) *records = n;
  return faults;
}

// Has one field for each way of describing one: a carries its TypeScript type as text, b is null
// when empty, c is left out when empty, and d is a list.
struct Probe {
  std::string a;
  std::optional<double> b;
  std::optional<std::string> c;
  std::vector<std::string> d;
  static constexpr const char* kRecord = "Probe";
  static constexpr auto fields() {
    return std::tuple{field("a", &Probe::a, "'x' | 'y'"), field("b", &Probe::b),
                      app::commands::omitted_when_none("c", &Probe::c), field("d", &Probe::d)};
  }
};

}  // namespace

TEST(Records, EveryRecordTypeIsDescribedAndWritesItsDeclaredKeys) {
  std::size_t records = 0;
  const auto faults = record_faults(startup::build_table(), &records);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  std::cout << "described record types checked: " << records << "\n";
  // With no described record in the table the loop would find no fault and the test would pass
  // without checking one, so at least one is required.
  EXPECT_GT(records, 0u);

  // The check itself: each way a shape could be written twice is caught.
  app::commands::Table bad;
  bad.type("Hand", "{ a: string }");
  bad.add({"inline", Runs::Main, {}, [](Context&, const Json&) -> Result<Json> { return Json(); }, "{ a: string }"});
  bad.event("inline-event", "{ a: string }");
  bad.event("page-event", "{ a: string }", app::commands::Sender::Page);  // the pages' own: not ours to write
  bad.type("Union", "| { a: string } | { b: number }");                   // a union is no record
  // The three faults are the type Hand, the inline answer and the inline core event. Neither the
  // page's event nor the union adds a fourth.
  EXPECT_EQ(record_faults(bad).size(), 3u) << ::testing::PrintToString(record_faults(bad));
}

TEST(Records, TypeAndWriterComeFromOneDescription) {
  app::commands::Table t;
  t.record<Probe>();
  ASSERT_EQ(t.types().size(), 1u);
  // The text given for a replaces the type derived from std::string. b and c are both optional in
  // C++, and the way each is described decides between "| null" and "?".
  EXPECT_EQ(t.types()[0].ts, "{ a: 'x' | 'y'; b: number | null; c?: string; d: string[] }");
  EXPECT_EQ(app::commands::json_of(Probe{"x", 1.5, "z", {"p"}}).dump(), R"({"a":"x","b":1.5,"c":"z","d":["p"]})");
  // None: null where the type says "| null", the key left out where it says "?".
  EXPECT_EQ(app::commands::json_of(Probe{}).dump(), R"({"a":"","b":null,"d":[]})");
  // An empty list stays a list, while an empty optional becomes null, also when a record is
  // wrapped in it.
  EXPECT_EQ(app::commands::json_of(std::vector<Probe>{}).dump(), "[]");
  EXPECT_EQ(app::commands::json_of(std::optional<Probe>{}).dump(), "null");
  EXPECT_TRUE(record_faults(t).empty());
}

TEST_F(DispatchFixture, ResultAndPayloadTypesComeFromWhatTheBodyAndSenderUse) {
  // The pages' type of each answer and payload is derived from the C++ type the body returns or
  // the sender sends, and the JSON is that type's writing, so the two cannot disagree.
  using app::commands::FreeJson;
  using app::commands::Written;
  // Inside this test the name hides the One template from above: its key is "id" and its type is
  // fixed.
  struct One {
    std::string id;
    static constexpr auto fields() { return std::tuple{field("id", &One::id)}; }
  };
  app::commands::Table t;
  t.add("nothing", Runs::Main, [](Context&, const app::commands::NoArgs&) {});
  t.add("done", Runs::Main, [](Context&, const One& a) -> Result<void> {
    if (a.id.empty()) return err("no id");
    return {};
  });
  t.add("count", Runs::Main, [](Context&, const app::commands::NoArgs&) { return std::uint64_t{3}; });
  t.add("slides", Runs::Main, [](Context&, const One& a) -> Result<std::vector<output::slides::Slide>> {
    return std::vector<output::slides::Slide>{{"text", a.id, "b", "s"}};
  });
  t.add("maybe", Runs::Main,
        [](Context&, const One& a) { return a.id.empty() ? std::nullopt : std::optional<std::string>(a.id); });
  t.add("engines", Runs::Main, [](Context&, const app::commands::NoArgs&) {
    return std::map<std::string, bool>{{"b", false}, {"a", true}};
  });
  // Written and FreeJson carry finished JSON and add only a type name. The answer below is
  // therefore just {"kind":"k"}, although a Slide has further keys, so the body answers for the
  // shape.
  t.add("kept", Runs::Main, [](Context&, const app::commands::NoArgs&) {
    return Written<output::slides::Slide>{Json{{"kind", "k"}}};
  });
  t.add("free", Runs::Main, [](Context&, const app::commands::NoArgs&) { return FreeJson<"Doc">{Json::array({1})}; });
  const std::map<std::string, std::string> want = {{"nothing", "null"},        {"done", "null"},
                                                   {"count", "number"},        {"slides", "Slide[]"},
                                                   {"maybe", "string | null"}, {"engines", "Record<string, boolean>"},
                                                   {"kept", "Slide"},          {"free", "Doc"}};
  // The type is read from the table and not from an answer, so it has to be known from the body's
  // return type at registration, before any call is made.
  for (const auto& [name, ts] : want) {
    ASSERT_NE(t.find(name), nullptr) << name;
    EXPECT_EQ(t.find(name)->result, ts) << name;
  }
  auto call = [&](std::string_view name, const Json& args) { return testing_support::call(ctx, t, name, args); };
  EXPECT_TRUE(call("nothing", {})->is_null());
  EXPECT_TRUE(call("done", {{"id", "x"}})->is_null());
  EXPECT_EQ(call("done", {{"id", ""}}).error(), "no id");
  // A missing key is refused with the same text that missing_key builds, before the body's own "no
  // id" check can run.
  EXPECT_EQ(call("done", {}).error(), app::commands::missing_key("done", "id"));
  EXPECT_EQ(call("count", {})->dump(), "3");
  EXPECT_EQ(call("slides", {{"id", "T"}})->dump(), R"([{"kind":"text","title":"T","body":"b","sub":"s"}])");
  EXPECT_TRUE(call("maybe", {{"id", ""}})->is_null());
  EXPECT_EQ(call("maybe", {{"id", "m"}})->dump(), R"("m")");
  // std::map sorts its keys, so a comes before b although the body lists b first.
  EXPECT_EQ(call("engines", {})->dump(), R"({"a":true,"b":false})");
  EXPECT_EQ(call("kept", {})->dump(), R"({"kind":"k"})");
  EXPECT_EQ(call("free", {})->dump(), "[1]");

  struct Sync {
    std::string src;
    double t = 0;
    static constexpr auto fields() { return std::tuple{field("src", &Sync::src), field("t", &Sync::t)}; }
  };
  // The payload type is part of the event's constant, so declaring the event and emitting it both
  // take it from one place.
  constexpr app::Event<output::slides::Slide> slide{"slide"};
  constexpr app::Event<app::NoPayload> alive{"alive"};
  constexpr app::Event<Sync> sync{"sync"};
  t.event(slide);
  t.event(alive);
  t.event(sync, app::commands::Sender::Page);
  ASSERT_EQ(t.events().size(), 3u);
  EXPECT_EQ(t.events()[0].payload, "Slide");
  EXPECT_EQ(t.events()[1].payload, "null");
  EXPECT_EQ(t.events()[2].payload, "{ src: string; t: number }");  // a shape with no name is written inline
  app::emit(app, slide, output::slides::Slide{"verse", "John 3:16", "For God", "KJV"});
  app::emit(app, alive);
  // The fake app keeps what was emitted, in order, which lets the JSON be checked here without a
  // page.
  const auto sent = app.events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].name, "slide");
  EXPECT_EQ(sent[0].payload.dump(), R"({"kind":"verse","title":"John 3:16","body":"For God","sub":"KJV"})");
  EXPECT_EQ(sent[1].name, "alive");
  EXPECT_TRUE(sent[1].payload.is_null());
}

TEST_F(DispatchFixture, ASaveStillWaitingAtTheEndIsRunNotDropped) {
  // A slow command holds the command thread; the saves behind it would be dropped at the end.
  // finish_waiting runs them in order on the caller's thread, once each, even when the command
  // thread reaches them later, and other waiting calls are left alone.
  app::commands::Table t;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::string> ran;
  t.add({"slow", Runs::Main, {}, [&](Context&, const Json&) -> Result<Json> {
           std::unique_lock l(m);
           // The wait gives up m while it sleeps. The saves lock the same mutex, so holding it
           // here would block finish_waiting.
           cv.wait_for(l, std::chrono::seconds(10), [&] { return release; });
           return Json(nullptr);
         }});
  t.add({"save", Runs::Main, {}, [&](Context&, const Json& a) -> Result<Json> {
           std::lock_guard l(m);
           ran.push_back(a.value("json", ""));
           return Json(nullptr);
         }});
  t.add({"other", Runs::Main, {}, [&](Context&, const Json&) -> Result<Json> {
           std::lock_guard l(m);
           ran.push_back("other");
           return Json(nullptr);
         }});
  app::commands::Dispatcher d(std::move(t), ctx);
  // Marks the command by name. Of the waiting calls only the saves are run at the end, which is
  // why "other" is missing from the first check.
  d.finish_at_exit("save");
  int replies = 0;
  auto count = [&](const Result<Json>&) {
    std::lock_guard l(m);
    ++replies;
  };
  d.invoke("slow", Json::object(), count);
  d.invoke("save", Json{{"json", "first"}}, count);
  d.invoke("other", Json::object(), count);
  d.invoke("save", Json{{"json", "last"}}, count);
  // Runs the waiting saves on this thread before it returns, so they can be checked while the slow
  // command still holds the command thread. Their order matters: the last save has to be the one
  // that stays.
  d.finish_waiting();
  {
    std::lock_guard l(m);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "last"}));
    release = true;
  }
  cv.notify_all();
  d.drain();
  std::lock_guard l(m);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "last", "other"}));
  // The saves run at the end answer nobody; the command thread does not run them again.
  EXPECT_EQ(replies, 2);
}
