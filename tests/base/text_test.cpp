#include "base/text.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// The one repair rule: each maximal invalid subpart (the longest start of a sequence that could
// still have become valid) becomes one U+FFFD. Names, paths, the pages' strings and every JSON
// text the core writes follow it.
const struct {
  std::string in, out;
  const char* what;
} kRepairs[] = {
    {"plain", "plain", "ASCII"},
    {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\x89", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\x89", "valid text stays"},
    {"a\xFF"
     "b",
     "a" + R + "b", "a byte that never starts a character"},
    {"\xC3", R, "two-byte sequence cut short at the end"},
    {"\xE2\x82"
     "x",
     R + "x", "three-byte sequence torn before ASCII"},
    {"\xF0\x9F\x8E", R, "four-byte sequence cut short at the end"},
    {"\xF0\x9F\x8E\xE2\x82\xAC", R + "\xE2\x82\xAC", "torn sequence before a whole one"},
    {"\xC0\xAF", R + R, "overlong two-byte form"},
    {"\xE0\x80\xAF", R + R + R, "overlong three-byte form"},
    {"\xED\xA0\x80", R + R + R, "a surrogate"},
    {"\xED\xA0\x80\xED\xB0\x80", R + R + R + R + R + R, "a surrogate pair spelled in UTF-8"},
    {"\xF4\x90\x80\x80", R + R + R + R, "past U+10FFFF"},
    {"\x80\x80", R + R, "lone continuation bytes"},
    {"\xF8\x88\x80\x80\x80", R + R + R + R + R, "a five-byte form of old"},
    {"\xF5\x80\x80\x80", R + R + R + R, "a lead byte past U+10FFFF's"},
    {std::string("nul\0in", 6), std::string("nul\0in", 6), "NUL is a character"},
};

TEST(Utf8, ValidityAndTheRepairRule) {
  for (const auto& c : kRepairs) {
    EXPECT_EQ(base::text::to_valid_utf8(c.in), c.out) << c.what;
    EXPECT_EQ(base::text::valid_utf8(c.in), c.in == c.out) << c.what;
    EXPECT_TRUE(base::text::valid_utf8(c.out)) << c.what;
  }
}

// The JSON writer repairs strings inside values itself; it must come out the same as ours, or one
// text would read differently in a reply than in a name or a log.
TEST(Utf8, JsonWriterRepairsTheSameWay) {
  for (const auto& c : kRepairs) {
    const std::string dumped = Json(c.in).dump(-1, ' ', false, Json::error_handler_t::replace);
    EXPECT_EQ(Json::parse(dumped).get<std::string>(), c.out) << c.what;
  }
}

TEST(Text, TrimAndTakeChars) {
  EXPECT_EQ(base::text::trim(" \t\n hello world \r\n"), "hello world");
  EXPECT_EQ(base::text::trim("\xC2\xA0\xE3\x80\x80word\xE2\x80\xAF"), "word");  // NBSP, ideographic, narrow
  EXPECT_EQ(base::text::trim("\xE2\x80\x8B"
                             "x"),
            "\xE2\x80\x8B"
            "x");  // zero-width space is not white
  EXPECT_EQ(base::text::trim("  "), "");
  EXPECT_EQ(base::text::take_chars("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
  EXPECT_EQ(base::text::take_chars("ab", 5), "ab");
}

}  // namespace
