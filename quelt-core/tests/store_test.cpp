// The translation store: building from built-in texts and a folder, the metadata, and the
// three changes (add or replace, remove, edit), on small fixture translations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "fixture.hpp"
#include "quelt/json.hpp"

using namespace quelt;
namespace fs = std::filesystem;

namespace {

// The constructor only picks a path and creates nothing, so a test that never calls write() starts
// with the folder missing. Whatever exists under the path at the end goes with the object.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // Two random numbers keep test runs that share the system's temporary folder apart.
    path_ = fs::temp_directory_path() / ("quelt-store-" + std::to_string(rd()) + std::to_string(rd()));
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without a filesystem exception, which must not leave
    // a destructor. A path that was never created is no error either.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories(path_);
    // Binary mode keeps the bytes as given on every platform. The temporary stream closes at the
    // end of the statement, so the file is complete before an engine reads the folder.
    std::ofstream(path_ / name, std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

// The fixture translation as a translation file; id and name left out when empty.
std::string file_text(const std::string& id, const std::string& name, std::size_t books = 66) {
  Translation t = fixture::translation(id, name);
  // 66 is the only count the reader accepts; a test passes 65 to get a file that is well formed
  // but refused.
  t.books.resize(books);
  std::string s = write_translation(t);
  // An absent member and an empty one are different inputs, so the members are erased from the
  // written text.
  auto j = ordered_json::parse(s);
  if (id.empty()) j.erase("id");
  if (name.empty()) j.erase("name");
  return j.dump();
}

// Two small built-in texts standing in for the real ones.
struct Builtins {
  std::string kjv = file_text("", "");
  std::string asv = file_text("asv", "American Standard Version");
  // Must stay below the two strings: members are initialized in declaration order and this one
  // reads both. The kjv text has no id or name of its own, so the ones given here decide.
  std::vector<BuiltinText> list{{"kjv", "King James Version", kjv}, {"asv", "American Standard Version", asv}};
};

const Builtins& builtins() {
  // Built on first use and kept until the program ends, so the returned reference stays good in
  // every test.
  static const Builtins b;
  return b;
}

std::vector<std::string> ids(const Engine& e) {
  std::vector<std::string> out;
  for (const auto& m : e.translation_meta()) out.push_back(m.id);
  return out;
}

using S = std::vector<std::string>;

}  // namespace

TEST(Load, CreatesTheFolderAndHoldsTheBuiltIns) {
  TempDir dir;
  // Two missing levels, so creating only the last directory would not be enough.
  const fs::path folder = dir.path() / "deep" / "translations";
  auto e = Engine::load_from(builtins().list, folder);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(ids(*e), (S{"kjv", "asv"}));
  auto meta = e->translation_meta();
  EXPECT_EQ(meta[0].name, "King James Version");
  EXPECT_TRUE(meta[0].bundled);
  EXPECT_EQ(meta[0].abbrev, "KJV");
  EXPECT_EQ(meta[0].edition, "1769 Oxford edition");
  EXPECT_EQ(meta[0].copyright, "Public domain (Crown copyright in the UK).");
  EXPECT_EQ(meta[1].abbrev, "ASV");
  EXPECT_EQ(meta[1].edition, "1901");
}

TEST(Load, UncreatableFolderStillGivesTheBuiltIns) {
  TempDir dir;
  // A regular file stands where the parent directory would have to be, so creating the folder
  // fails without relying on permissions.
  dir.write("file", "x");
  auto e = Engine::load_from(builtins().list, dir.path() / "file" / "translations");
  EXPECT_EQ(ids(*e), (S{"kjv", "asv"}));
}

TEST(Load, SkipsWhatIsNotANewTranslation) {
  TempDir dir;
  dir.write("a.json", file_text("mine", "Mine A"));
  dir.write("b.json", file_text("mine", "Mine B"));
  // Ids are lower-cased on reading, so "KJV" meets the built-in kjv and the file is passed over,
  // as is the one with "asv" below.
  dir.write("caps-kjv.json", file_text("KJV", "Shadow"));
  dir.write("builtin-asv.json", file_text("asv", "Shadow"));
  // The extension is matched case-sensitively: ".JSON" is not taken.
  dir.write("upper.JSON", file_text("upper", "Upper"));
  dir.write("short.json", file_text("short", "Short", 65));
  dir.write("notjson.json", "{ not json");
  dir.write("noext", file_text("noext", "No extension"));
  // The one odd file that is accepted: without id and name it becomes "imported" with the name
  // "Imported".
  dir.write("anon.json", file_text("", ""));
  // The bytes FF and FE occur nowhere in valid UTF-8, so the whole file is refused.
  dir.write("latin1.json", "\xff\xfe" + file_text("latin", "Latin"));
  // A directory whose name ends in .json must not be opened as a file.
  fs::create_directories(dir.path() / "dir.json");

  auto e = Engine::load_from(builtins().list, dir.path());
  // Which of the two "mine" files wins follows the folder listing.
  std::string first_mine;
  // The order of a directory listing is unspecified, but the folder has not changed since loading,
  // so listing it again is expected to meet the same file first.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    auto n = entry.path().filename().string();
    if (n == "a.json" || n == "b.json") {
      first_mine = n == "a.json" ? "Mine A" : "Mine B";
      break;
    }
  }
  auto meta = e->translation_meta();
  std::vector<std::string> got = ids(*e);
  // Built-ins come first in the order of their list; only the entries after them depend on the
  // listing and need sorting.
  std::sort(got.begin() + 2, got.end());
  EXPECT_EQ(got, (S{"kjv", "asv", "imported", "mine"}));
  for (const auto& m : meta) {
    const std::string want = m.id == "mine" ? first_mine : m.id == "imported" ? "Imported" : m.name;
    EXPECT_EQ(m.name, want) << m.id;
  }
}

// Trailing "-imported" parts are dropped from the id, repeatedly. What is left is upper-cased if
// it has two to six bytes: "straß" has six and gives STRASS, "straße" has seven. Otherwise the
// initials of the name's words are used, and the name itself if no word starts with a letter or
// digit.
TEST(Meta, DefaultShortNames) {
  struct Case {
    const char* id;
    const char* name;
    const char* abbrev;
  } cases[] = {
      {"niv-imported", "New International Version", "NIV"},
      {"nlt-imported", "x", "NLT"},
      {"niv-imported-imported", "x", "NIV"},
      {"abcdefghijklmnopqrstuvwxy", "Nueva Versión Internacional", "NVI"},
      {"abcdefghijklmnopqr", "Bible en français courant", "BEFC"},
      {"b", "Bíblia", "B"},
      {"ab", "x", "AB"},
      {"abcdef", "x", "ABCDEF"},
      {"abcdefg", "Élan  vital\tword", "ÉVW"},
      {"straß", "x", "STRASS"},        // six bytes, full upper-casing
      {"straße", "Groß Bibel", "GB"},  // seven bytes
      {"x", "«» —", "«» —"},           // no initial is a letter or digit
      {"x", "", ""},
      {"x", "  ärzte 2 bibel", "Ä2B"},
      {"-imported", "Name Here", "NH"},
  };
  for (const auto& c : cases) EXPECT_EQ(default_abbrev(c.id, c.name), c.abbrev) << c.id << " / " << c.name;
}

TEST(Store, AddReplaceAndRemove) {
  auto e = Engine::load_from(builtins().list, std::nullopt);

  auto bad = e->add_translation_json(file_text("x", "X", 65));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Not a valid translation file: expected {\"id\", \"name\", \"books\"} with 66 books.");
  EXPECT_FALSE(e->add_translation_json("not json"));
  // A refused file leaves the store as it was.
  EXPECT_EQ(ids(*e), (S{"kjv", "asv"}));

  auto added = e->add_translation_json(file_text("NLT-Imported", "New Living"));
  ASSERT_TRUE(added);
  // The id is stored in lower case, which is why adding "nlt-imported" further down replaces this
  // entry and does not append another.
  EXPECT_EQ(added.value().id, "nlt-imported");
  EXPECT_EQ(added.value().name, "New Living");
  ASSERT_TRUE(e->add_translation_json(file_text("other", "Other")));
  EXPECT_EQ(ids(*e), (S{"kjv", "asv", "nlt-imported", "other"}));
  auto meta = e->translation_meta();
  EXPECT_EQ(meta[2].abbrev, "NLT");
  EXPECT_FALSE(meta[2].bundled);
  EXPECT_EQ(meta[2].edition, "");

  // The same id again: replaced where it was.
  ASSERT_TRUE(e->add_translation_json(file_text("nlt-imported", "New Living 2")));
  EXPECT_EQ(ids(*e), (S{"kjv", "asv", "nlt-imported", "other"}));
  EXPECT_EQ(e->translation_meta()[2].name, "New Living 2");

  EXPECT_FALSE(e->remove_translation("asv"));
  EXPECT_FALSE(e->remove_translation("missing"));
  EXPECT_TRUE(e->remove_translation("nlt-imported"));
  EXPECT_FALSE(e->remove_translation("nlt-imported"));
  EXPECT_EQ(ids(*e), (S{"kjv", "asv", "other"}));

  // Without id or name a file is "imported"; an id that is built in replaces that entry,
  // which stays bundled because that follows the id.
  EXPECT_EQ(e->add_translation_json(file_text("", "")).value().id, "imported");
  ASSERT_TRUE(e->add_translation_json(file_text("kjv", "My KJV")));
  auto m2 = e->translation_meta();
  EXPECT_EQ(m2[0].id, "kjv");
  EXPECT_EQ(m2[0].name, "My KJV");
  EXPECT_TRUE(m2[0].bundled);
  EXPECT_FALSE(e->remove_translation("kjv"));
}

TEST(Store, EditMetadata) {
  auto e = Engine::load_from(builtins().list, std::nullopt);
  ASSERT_TRUE(e->add_translation_json(file_text("mine", "Mine")));

  EXPECT_FALSE(e->set_translation_meta("kjv", "K", "K", "K", "K"));
  EXPECT_FALSE(e->set_translation_meta("missing", "K", "K", "K", "K"));
  EXPECT_EQ(e->translation_meta()[0].name, "King James Version");

  // Limits count characters, not bytes.
  const std::string long_name = "  " + std::string(50, 'a') + std::string(50, 'e') + "  ";
  std::string accented;
  for (int i = 0; i < 20; ++i) accented += "é";
  auto text = e->set_translation_meta("mine", long_name, accented, std::string(130, 'x'), "\t(c) 2024\n");
  ASSERT_TRUE(text);
  auto m = e->translation_meta()[2];
  EXPECT_EQ(m.name, std::string(50, 'a') + std::string(30, 'e'));
  EXPECT_EQ(m.abbrev, accented.substr(0, 24));  // 12 characters of two bytes
  EXPECT_EQ(m.edition, std::string(120, 'x'));
  EXPECT_EQ(m.copyright, "(c) 2024");

  // The answer is the whole translation as a file, and reads back the same.
  auto back = parse_translation(*text, "x", "x");
  // The defaults passed here differ from the stored id and name, so a member lost in writing would
  // show up below.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, "mine");
  EXPECT_EQ(back->name, m.name);
  EXPECT_EQ(back->abbrev, m.abbrev);
  // Indexes start at zero: book 42 is John, chapter 2 is the third, verse 15 the sixteenth.
  EXPECT_EQ(back->books[42].c[2][15], "John 3:16");

  // A blank name leaves the name; the other fields are replaced, by empty text too.
  ASSERT_TRUE(e->set_translation_meta("mine", " \t ", "", "", ""));
  m = e->translation_meta()[2];
  EXPECT_EQ(m.name, std::string(50, 'a') + std::string(30, 'e'));
  EXPECT_EQ(m.abbrev, "MINE");  // none of its own any more
  EXPECT_EQ(m.edition, "");
  EXPECT_EQ(m.copyright, "");
}

TEST(Store, ImportedTextsAreLookedUp) {
  auto e = Engine::load_from(builtins().list, std::nullopt);
  // The prefix tells this text from the built-in fixtures, whose verse reads just "John 3:16".
  Translation t = fixture::translation("mine", "Mine", "M:");
  ASSERT_TRUE(e->add_translation_json(write_translation(t)));
  auto hits = e->lookup("john 3 16", TrId{"mine"});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].text, "M:John 3:16");
  EXPECT_EQ(hits[0].translation, "Mine");
  e->remove_translation("mine");
  // Asking for an id that is gone falls back to the King James Version and does not return an
  // empty list.
  EXPECT_EQ(e->lookup("john 3 16", TrId{"mine"}).at(0).translation, "King James Version");
}
