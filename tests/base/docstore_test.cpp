#include "base/docstore.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/log_fixture.hpp"

namespace fs = std::filesystem;
using base::docstore::Shape;
using testing_support::slurp;

namespace {

const base::docstore::Label kLabel{"The test list", "the list starts afresh"};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "logs") out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

base::docstore::SaveOptions with(fs::path tmp, fs::path backup, unsigned mode = 0) {
  base::docstore::SaveOptions o;
  o.tmp = std::move(tmp);
  o.backup = std::move(backup);
  o.mode = mode;
  return o;
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

struct DocStore : testing_support::LogFixture {
  fs::path doc() const { return tmp.path() / "list.json"; }
};

TEST_F(DocStore, LoadTable) {
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: no file
    Shape shape;
    std::string expect;  // the document's dump, or the default's
    std::string why;     // empty: no notice, nothing set aside
  } cases[] = {
      {"missing", std::nullopt, Shape::array, "[]", ""},
      {"an array", "[1, 2]", Shape::array, "[1,2]", ""},
      {"any value", "42", Shape::any, "42", ""},
      {"empty", "", Shape::any, "[]", "parse error"},
      {"bad UTF-8", "[\"\xff\"]", Shape::array, "[]", "not UTF-8 text"},
      {"bad JSON", "[1,", Shape::array, "[]", "parse error"},
      {"trailing text", "[1] x", Shape::array, "[]", "parse error"},
      {"an object for an array", "{}", Shape::array, "[]", "not a JSON array"},
      {"an array for an object", "[]", Shape::object, "[]", "not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(doc());
    fs::remove(tmp.path() / "list.json.bad");
    fs::remove(file());
    if (c.text) put(doc(), *c.text);
    auto loaded = base::docstore::load_json(doc(), c.shape, Json::array(), kLabel);
    EXPECT_EQ(loaded.value.dump(), c.expect);
    EXPECT_EQ(loaded.missing, !c.text.has_value());
    if (c.why.empty()) {
      EXPECT_FALSE(loaded.notice);
      EXPECT_EQ(fs::exists(doc()), c.text.has_value());
      EXPECT_FALSE(fs::exists(tmp.path() / "list.json.bad"));
      continue;
    }
    ASSERT_TRUE(loaded.notice);
    EXPECT_EQ(loaded.notice->rfind("The test list could not be read (", 0), 0u) << *loaded.notice;
    EXPECT_NE(loaded.notice->find(c.why), std::string::npos) << *loaded.notice;
    EXPECT_TRUE(loaded.notice->ends_with("; it was kept as list.json.bad and the list starts afresh."))
        << *loaded.notice;
    EXPECT_FALSE(fs::exists(doc()));
    EXPECT_EQ(slurp(tmp.path() / "list.json.bad"), *c.text) << "kept byte for byte";
    const std::string log = slurp(file());
    EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find(*loaded.notice), std::string::npos) << log;
  }
}

TEST_F(DocStore, EarlierSetAsideFilesAreNeverOverwritten) {
  put(tmp.path() / "list.json.bad", "first");
  put(tmp.path() / "list.json.bad.2", "second");
  fs::create_symlink(tmp.path() / "nowhere", tmp.path() / "list.json.bad.3");  // a dangling link is taken too
  put(doc(), "third{");
  auto loaded = base::docstore::load_json(doc(), Shape::any, nullptr, kLabel);
  ASSERT_TRUE(loaded.notice);
  EXPECT_NE(loaded.notice->find("kept as list.json.bad.4"), std::string::npos) << *loaded.notice;
  EXPECT_EQ(slurp(tmp.path() / "list.json.bad"), "first");
  EXPECT_EQ(slurp(tmp.path() / "list.json.bad.2"), "second");
  EXPECT_EQ(slurp(tmp.path() / "list.json.bad.4"), "third{");
}

TEST_F(DocStore, ReaderAndLimitDecideWhatReads) {
  put(doc(), "[1,2,3]");
  auto refused = base::docstore::load(
      doc(), [](std::string_view) -> Result<int> { return err("entry 2: no text \"id\""); }, 7, kLabel);
  EXPECT_EQ(refused.value, 7);
  ASSERT_TRUE(refused.notice);
  EXPECT_NE(refused.notice->find("(entry 2: no text \"id\")"), std::string::npos);

  put(doc(), "[1,2,3]");
  auto big = base::docstore::load(
      doc(), [](std::string_view t) -> Result<int> { return static_cast<int>(t.size()); }, 0, kLabel, 4);
  EXPECT_EQ(big.value, 0);
  ASSERT_TRUE(big.notice);
  EXPECT_NE(big.notice->find("larger than 4 bytes"), std::string::npos) << *big.notice;
  EXPECT_EQ(slurp(tmp.path() / "list.json.bad.2"), "[1,2,3]");
}

TEST_F(DocStore, SaveWritesThroughAPartAndKeepsABackup) {
  const fs::path bak = tmp.path() / "list.bak.json";
  ASSERT_TRUE(base::docstore::save(doc(), "[1]", with({}, bak)).ok());
  EXPECT_FALSE(fs::exists(bak)) << "nothing to back up yet";
  ASSERT_TRUE(base::docstore::save(doc(), "[2]", with({}, bak)).ok());
  EXPECT_EQ(slurp(doc()), "[2]");
  EXPECT_EQ(slurp(bak), "[1]");
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"list.bak.json", "list.json"}));

  ASSERT_TRUE(base::docstore::save_json(doc(), Json::array({"é"}), -1).ok());
  EXPECT_EQ(slurp(doc()), "[\"é\"]");
  EXPECT_FALSE(base::docstore::save_json(doc(), Json("\xff"), -1).ok()) << "text that is not UTF-8";
  EXPECT_EQ(slurp(doc()), "[\"é\"]");
}

TEST_F(DocStore, OwnerOnlyModeIsSetOnAnExistingSibling) {
  put(tmp.path() / "list.json.part", "old");
  fs::permissions(tmp.path() / "list.json.part", fs::perms::all);
  ASSERT_TRUE(base::docstore::save(doc(), "{}", with({}, {}, 0600)).ok());
  EXPECT_EQ(fs::status(doc()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DocStore, FailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(base::docstore::save(doc(), "[1]").ok());
  // The sibling cannot be opened for writing: a folder has its name (this works as root too).
  fs::create_directory(tmp.path() / "list.json.part");
  const fs::path bak = tmp.path() / "list.bak.json";
  EXPECT_FALSE(base::docstore::save(doc(), "[2]", with({}, bak)).ok());
  EXPECT_EQ(slurp(doc()), "[1]");
  EXPECT_FALSE(fs::exists(bak)) << "no backup is taken for a write that failed";
  EXPECT_TRUE(fs::is_directory(tmp.path() / "list.json.part")) << "a folder is never removed";
  fs::remove(tmp.path() / "list.json.part");

  // A full disk: the sibling is written short and removed again.
  if (fs::exists("/dev/full")) {
    const fs::path full = tmp.path() / "full.part";
    fs::create_symlink("/dev/full", full);
    EXPECT_FALSE(base::docstore::save(doc(), "[3]", with(full, {})).ok());
    EXPECT_EQ(slurp(doc()), "[1]");
  }
}

}  // namespace
