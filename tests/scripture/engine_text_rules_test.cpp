// The scripture engine keeps text helpers of its own (it depends on nothing of the shell), but
// follows the core's rules: it repairs text as the core does (a translation's texts, names,
// paths and every JSON text replace the same bytes with the same number of U+FFFD), and writes a
// JSON string exactly as the core's JSON writer does.
#include <gtest/gtest.h>

#include <random>

#include "base/json.hpp"
#include "base/text.hpp"
#include "quelt/translation_file.hpp"
#include "quelt/unicode.hpp"

namespace {

std::string engine_repair(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) quelt::append_utf8(out, quelt::decode_utf8(s, i));
  return out;
}

TEST(RepairRule, EngineCoreAndJsonWriterAgree) {
  // Bytes drawn mostly from the edges of the lead-byte ranges, where the rules could differ.
  const unsigned char alphabet[] = {'a',  0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                    0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF};
  std::mt19937 rng(20260101);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1), len(0, 9);
  for (int n = 0; n < 50000; ++n) {
    std::string s(len(rng), '\0');
    for (auto& c : s) c = static_cast<char>(alphabet[pick(rng)]);
    const std::string core = base::text::to_valid_utf8(s);
    ASSERT_EQ(engine_repair(s), core) << testing::PrintToString(s);
    ASSERT_EQ(quelt::valid_utf8(s), base::text::valid_utf8(s)) << testing::PrintToString(s);
    const std::string dumped = Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
    ASSERT_EQ(Json::parse(dumped).get<std::string>(), core) << testing::PrintToString(s);
  }
}

TEST(JsonString, EngineWritesWhatTheCoreWrites) {
  std::string every_ascii;
  for (int c = 0; c < 0x80; ++c) every_ascii.push_back(static_cast<char>(c));
  const std::string cases[] = {"", "plain", every_ascii, "q\" b\\ / </script>",
                               "\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x8E\x89"};
  for (const auto& s : cases) {
    std::string engine;
    quelt::append_json_string(engine, s);
    EXPECT_EQ(engine, Json(s).dump()) << testing::PrintToString(s);
  }
}

}  // namespace
