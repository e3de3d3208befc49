// The key rules of the online engine, run against any keyring: an in-memory one in the core
// suite, the real Secret Service in the keyring suite.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/fileio.hpp"
#include "base/log.hpp"
#include "listening/engines/deepgram.hpp"
#include "support/test_app.hpp"

namespace deepgram_key_cases {

namespace dg = listening::engines::deepgram;

// A key no test uses elsewhere, searched for afterwards.
inline const std::string kTestKey = "OrvaneTestKey7Qx9Zr4Lm2Vb8Nc";

inline bool tree_holds(const std::filesystem::path& root, const std::string& needle) {
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) return false;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); it != std::filesystem::end(it);
       it.increment(ec)) {
    if (ec || !it->is_regular_file(ec)) continue;
    auto text = base::fileio::read_file(it->path());
    if (text && text->find(needle) != std::string::npos) return true;
  }
  return false;
}

inline void run_all(app::Keyring& keyring) {
  testing_support::FakeApp app;
  ASSERT_TRUE(dg::set_deepgram_key(app, keyring, ""));  // start from nothing stored
  EXPECT_FALSE(dg::load_key(app, keyring));

  // The form: 1 to 200 ASCII letters and digits after trimming.
  struct Case {
    std::string key;
    bool ok;
  } cases[] = {
      {"abc-def", false},
      {"abc def", false},
      {"abc\xc3\xa9", false},
      {std::string(200, 'a'), true},
      {std::string(201, 'a'), false},
      {"  \t" + kTestKey + "\r\n", true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(dg::set_deepgram_key(app, keyring, "Before1"));
    auto r = dg::set_deepgram_key(app, keyring, c.key);
    EXPECT_EQ(static_cast<bool>(r), c.ok) << c.key;
    if (!c.ok) {
      EXPECT_EQ(r.error(), dg::kBadKey);
      EXPECT_EQ(dg::load_key(app, keyring), "Before1") << "a refused key leaves the stored one";
    }
  }
  EXPECT_EQ(dg::load_key(app, keyring), kTestKey) << "stored without its blanks";

  // Replacing, then removing with a blank key.
  ASSERT_TRUE(dg::set_deepgram_key(app, keyring, "Second2"));
  EXPECT_EQ(dg::load_key(app, keyring), "Second2");
  ASSERT_TRUE(dg::set_deepgram_key(app, keyring, " \n "));
  EXPECT_FALSE(dg::load_key(app, keyring));

  // The older file: moved into the keyring and removed; a blank file is no key.
  auto path = dg::key_path(app).value();
  { std::ofstream(path) << "  \n"; }
  EXPECT_FALSE(dg::load_key(app, keyring));
  { std::ofstream(path) << kTestKey << "\n"; }
  EXPECT_EQ(dg::load_key(app, keyring), kTestKey);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(dg::load_key(app, keyring), kTestKey) << "now from the keyring";

  // A new key while an older file exists removes the file, so the old key never comes back.
  { std::ofstream(path) << "OldKey1"; }
  ASSERT_TRUE(dg::set_deepgram_key(app, keyring, "Newer3"));
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(dg::set_deepgram_key(app, keyring, ""));
  EXPECT_FALSE(dg::load_key(app, keyring));

  EXPECT_FALSE(tree_holds(app.data, kTestKey)) << "the key is never written into the data folder";
}

}  // namespace deepgram_key_cases
