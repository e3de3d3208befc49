/*
 * Pins the text of log entries and what reaches the log file on disk. The formatting,
 * character-cutting and start-message tests call plain functions and compare strings. The fixture
 * tests send events through the logger and read the file back. The logger is state shared by the
 * process, so the last test resets it before giving it no folder.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/text.hpp"
#include "support/log_fixture.hpp"

using testing_support::slurp;

namespace fs = std::filesystem;

using testing_support::LogFixture;

// The level is padded to five columns, a line break in the message is followed by four spaces, and
// a carriage return stays as it is. 86399 is the last second of the first day, hence 23:59:59, and
// a time before 1970 is clamped to the epoch.
TEST(LogFormat, Entries) {
  struct Case {
    std::string level, message;
    std::int64_t t;
    std::string want;
  } cases[] = {
      {"INFO", "hello", 0, "1970-01-01 00:00:00 INFO  hello\n"},
      {"WARN", "x", 86399, "1970-01-01 23:59:59 WARN  x\n"},
      {"ERROR", "two\nlines", 951782400, "2000-02-29 00:00:00 ERROR two\n    lines\n"},
      {"PANIC", "cr\rkept", 4102444800, "2100-01-01 00:00:00 PANIC cr\rkept\n"},
      {"INFO", "before 1970", -5, "1970-01-01 00:00:00 INFO  before 1970\n"},
      {"INFO", "", 1700000000, "2023-11-14 22:13:20 INFO  \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::logging::format_entry(c.level, c.message, c.t), c.want) << c.message;
}

TEST(Text, TakeCharsCutsByCharacters) {
  EXPECT_EQ(base::text::take_chars("abc", 2), "ab");
  EXPECT_EQ(base::text::take_chars("abc", 5), "abc");
  EXPECT_EQ(base::text::take_chars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  // The literal is split because a hex escape takes every hex digit after it, so an "a" written
  // directly behind \x8F would become part of the escape.
  EXPECT_EQ(base::text::take_chars("\xF0\x9F\x99\x8F"
                                   "a",
                                   1),
            "\xF0\x9F\x99\x8F");
  EXPECT_EQ(base::text::take_chars("", 3), "");
}

TEST(LogFormat, StartMessageNamesRunningSystem) {
  auto m = base::logging::start_message();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(m.rfind("Orvane 0.3.1 started on linux ", 0), 0u) << m;
  EXPECT_NE(m.find("(Nemotron included)"), std::string::npos);
  EXPECT_EQ(m.find("macos"), std::string::npos);
}

TEST_F(LogFixture, FirstLineAndUiEvents) {
  base::logging::log_event("warn", "careful");
  base::logging::log_event("Warn", "capital");
  base::logging::log_event("error", "bad");
  base::logging::log_event("", "empty");
  base::logging::log_event("debug", "other");
  const auto text = slurp(file());
  std::istringstream lines(text);
  std::string line;
  // Each line loses its first 20 bytes, the 19 of the date and time plus one space, since the
  // clock's value cannot be predicted.
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line.substr(20));
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0], "INFO  " + base::logging::start_message());
  EXPECT_EQ(got[1], "WARN  [ui] careful");
  // Levels match by exact case: "Warn" falls back to INFO, as do the empty and unknown ones below.
  EXPECT_EQ(got[2], "INFO  [ui] capital");
  EXPECT_EQ(got[3], "ERROR [ui] bad");
  EXPECT_EQ(got[4], "INFO  [ui] empty");
  EXPECT_EQ(got[5], "INFO  [ui] other");
}

TEST_F(LogFixture, UiMessageCutTo4000Characters) {
  std::string msg;
  for (int i = 0; i < 5000; ++i) msg += "\xC3\xA9";  // 5000 two-byte characters
  base::logging::log_event("info", msg);
  const auto text = slurp(file());
  const auto pos = text.find("[ui] ");
  ASSERT_NE(pos, std::string::npos);
  // The limit counts characters, not bytes: 4000 characters of two bytes each are 8000 bytes. The
  // 5 skips "[ui] ".
  EXPECT_EQ(text.substr(pos + 5), std::string(msg.substr(0, 8000)) + "\n");
}

TEST_F(LogFixture, RotatesOnlyAboveTwoMebibytes) {
  const auto old = tmp.path() / "logs" / "orvane.old.log";
  {
    // Truncating drops the start line already written, so the file is exactly at the limit and not
    // a few bytes above it.
    std::ofstream f(file(), std::ios::binary | std::ios::trunc);
    f << std::string(base::logging::kRotateAbove, 'x');
  }
  std::ofstream(old) << "older";
  // Exactly 2 MiB: not rotated; the entry makes it larger.
  base::logging::write("INFO", "a");
  EXPECT_GT(fs::file_size(file()), base::logging::kRotateAbove);
  EXPECT_EQ(slurp(old), "older");
  // Now larger: moved over the older file, a new log starts.
  base::logging::write("INFO", "b");
  EXPECT_GT(fs::file_size(old), base::logging::kRotateAbove);
  EXPECT_NE(slurp(file()).find("INFO  b\n"), std::string::npos);
  // A few bytes prove that the filler went away with the old file.
  EXPECT_LT(fs::file_size(file()), 100u);
}

TEST(LogWithoutFolder, WritesNothing) {
  base::logging::reset();
  base::logging::init_at(std::nullopt);
  base::logging::write("INFO", "nowhere");
  EXPECT_FALSE(base::logging::path().has_value());
}
