/*
 * Checks the text that passes between the core and the pages: string literals, JSON dumps, parsed
 * calls, reply and event scripts, and the page script with its addresses filled in. The literal
 * tests carry the rest, since replies and events put their content into a script as such a
 * literal. Calls go the other way: parse_call turns a page's JSON text into an id, a command name
 * and arguments, or refuses it.
 */
#include "app/bridge.hpp"

#include <gtest/gtest.h>

namespace {

// Every literal must be valid JSON as well as JavaScript, so a JSON reader decoding it back to
// the input proves the escaping lost nothing.
std::string decode_literal(const std::string& literal) { return Json::parse(literal).get<std::string>(); }

// The case with control characters gives its length, 14, because it holds a null byte: built from
// the bare literal, the string would stop after "nul".
TEST(JsStringLiteral, RoundTripsAnyText) {
  const std::string cases[] = {
      "",
      "plain",
      "\"double\" 'single' `back`",
      "C:\\media\\new\\n",
      "</script><script>alert(1)</script>",
      "<!-- -->",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one string, split where its hex escapes end
      "line\xE2\x80\xA8"
      "para\xE2\x80\xA9"
      "end",
      std::string("nul\0bell\a\b\f\v\x1b\x7f", 14),
      "tab\tcr\r\nlf",
      "Ésaïe 🎉 𝄞 中文",
      "${template} \\u2028",
  };
  for (const auto& c : cases) EXPECT_EQ(decode_literal(app::bridge::js_string_literal(c)), c) << c;
}

TEST(JsStringLiteral, LeavesNoCharacterThatEndsALineOrATag) {
  const std::string lit = app::bridge::js_string_literal(
      "a\nb\rc\xE2\x80\xA8"
      "d\xE2\x80\xA9</script>");
  // A raw line break would end a JavaScript string literal, and older engines also treat U+2028
  // and U+2029 as line ends. A raw "<" could begin a closing script tag when the text stands
  // inside a page.
  EXPECT_EQ(lit.find('\n'), std::string::npos);
  EXPECT_EQ(lit.find('\r'), std::string::npos);
  EXPECT_EQ(lit.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(lit.find("\xE2\x80\xA9"), std::string::npos);
  EXPECT_EQ(lit.find('<'), std::string::npos);
  EXPECT_EQ(lit, R"("a\nb\rc\u2028d\u2029\u003c/script\u003e")");
}

// The number of replacement characters is part of what is checked: a sequence cut short gives one,
// while the overlong, surrogate and out-of-range sequences give one for each byte, so two, three
// and four.
TEST(JsStringLiteral, ReplacesMalformedUtf8) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                                                     // a byte that never starts a character
      {"\xC3", "\xEF\xBF\xBD"},                                                  // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\xF0\x9F\x8E\x89", "\xF0\x9F\x8E\x89"},                                  // a four-byte character is kept
  };
  for (const auto& c : cases) EXPECT_EQ(decode_literal(app::bridge::js_string_literal(c.in)), c.out);
}

TEST(Dump, NeverThrowsOnMalformedText) {
  Json v = {{"name", std::string("bad\xFF")}};
  // By default the JSON library throws when it writes invalid UTF-8, so a plain dump of this value
  // would fail; here the bad byte becomes U+FFFD.
  EXPECT_EQ(app::bridge::dump(v), "{\"name\":\"bad\xEF\xBF\xBD\"}");
}

TEST(ParseCall, ReadsWellFormedCalls) {
  auto c = app::bridge::parse_call(R"({"id": 7, "cmd": "lookup", "args": {"input": "John 3:16"}})");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->id, 7u);
  EXPECT_EQ(c->cmd, "lookup");
  EXPECT_EQ(c->args, Json({{"input", "John 3:16"}}));
  auto no_args = app::bridge::parse_call(R"({"id": 1, "cmd": "reset_live"})");
  ASSERT_TRUE(no_args.ok());
  // Missing and null arguments both become an empty object, so the code behind the parser has one
  // form to handle.
  EXPECT_EQ(no_args->args, Json::object());
  auto null_args = app::bridge::parse_call(R"({"id": 1, "cmd": "reset_live", "args": null})");
  ASSERT_TRUE(null_args.ok());
  EXPECT_EQ(null_args->args, Json::object());
}

// The id has to be a non-negative whole number and the command a string: -1, 1.5 and "1" are each
// refused as an id.
TEST(ParseCall, RefusesMalformedCalls) {
  const char* bad[] = {"",
                       "not json",
                       "[]",
                       R"({"cmd": "x"})",
                       R"({"id": -1, "cmd": "x"})",
                       R"({"id": 1.5, "cmd": "x"})",
                       R"({"id": "1", "cmd": "x"})",
                       R"({"id": 1})",
                       R"({"id": 1, "cmd": 5})"};
  for (const char* b : bad) EXPECT_FALSE(app::bridge::parse_call(b).ok()) << b;
}

TEST(Scripts, CarryRepliesAndEventsAsParsedJsonText) {
  Json value = {{"text", "</script>\xE2\x80\xA8\"\\"}};
  const std::string ok = app::bridge::reply_script(12, Result<Json>(value));
  // The value is dumped to JSON first and that text is then made a string literal, so quotes and
  // backslashes are escaped twice, and the page gets text it still has to parse.
  EXPECT_EQ(ok,
            "window.__orvane&&window.__orvane.settle(12,true," + app::bridge::js_string_literal(value.dump()) + ");");
  const std::string bad = app::bridge::reply_script(13, Result<Json>(err("Bible file \"x\" is not valid")));
  // An error travels as its plain message rather than as JSON text, with false in the second place
  // to tell the two apart.
  EXPECT_EQ(bad, R"(window.__orvane&&window.__orvane.settle(13,false,"Bible file \"x\" is not valid");)");
  const std::string ev = app::bridge::event_script("slide", nullptr);
  EXPECT_EQ(ev, R"(window.__orvane&&window.__orvane.deliver("slide","null");)");
}

// The dot is enough to tell the two groups apart, because the names in the command contract are
// held to lower case, digits and underscores.
TEST(ShellCommands, AreNamedWithADot) {
  EXPECT_TRUE(app::bridge::is_shell_command("event.listen"));
  EXPECT_TRUE(app::bridge::is_shell_command("window.inner_size"));
  EXPECT_FALSE(app::bridge::is_shell_command("media_folders"));
  EXPECT_FALSE(app::bridge::is_shell_command(""));
}

}  // namespace

namespace {

TEST(PageScript, CarriesTheRelayAddressAsALiteral) {
  const std::string s = app::bridge::page_script("http://127.0.0.1:4100/ab\"c");
  // The quote inside the address must come out escaped; otherwise it would end the literal and the
  // rest would be read as script.
  EXPECT_NE(s.find(R"(mediaBase: "http://127.0.0.1:4100/ab\"c")"), std::string::npos);
  EXPECT_EQ(s.find("MEDIA_BASE"), std::string::npos);
  EXPECT_NE(app::bridge::page_script("").find(R"(mediaBase: "")"), std::string::npos);
}

TEST(PageScript, LargeCallsGoToTheWindowsOwnCallAddress) {
  const std::string s = app::bridge::page_script("http://127.0.0.1:4100/tok", "http://127.0.0.1:4100/tok/call/k\"1");
  EXPECT_NE(s.find(R"(const callAddress = "http://127.0.0.1:4100/tok/call/k\"1";)"), std::string::npos);
  // The limit is taken from the constant, so the page and the core cannot disagree about which
  // calls are large.
  EXPECT_NE(s.find("const largeCall = " + std::to_string(app::bridge::kLargeCall) + ";"), std::string::npos);
  // A placeholder still found in the script would mean that it was not replaced everywhere.
  for (const char* placeholder : {"MEDIA_BASE", "CALL_ADDRESS", "LARGE_CALL"})
    EXPECT_EQ(s.find(placeholder), std::string::npos) << placeholder;
  // Without an address every call takes the message channel.
  EXPECT_NE(app::bridge::page_script("").find(R"(const callAddress = "";)"), std::string::npos);
}

TEST(ParseCall, ARelayedCallIsOnlyItsPlaceInLine) {
  auto c = app::bridge::parse_call(R"({"id": 9, "cmd": "import_translation", "relayed": true})");
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(c->relayed);
  EXPECT_EQ(c->args, Json::object());
  // Only the JSON value true marks a call as relayed; the string "true", false and a missing key
  // leave it an ordinary call.
  for (const char* not_relayed : {R"({"id": 9, "cmd": "x"})", R"({"id": 9, "cmd": "x", "relayed": "true"})",
                                  R"({"id": 9, "cmd": "x", "relayed": false})"})
    EXPECT_FALSE(app::bridge::parse_call(not_relayed)->relayed) << not_relayed;
}

}  // namespace
