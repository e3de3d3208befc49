#include "bundles/export_folder.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "bundles/bundle.hpp"
#include "support/log_fixture.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::slurp;

namespace {

// The operator's own things in the destination's folder, named like an export's folder or its
// mark among them: none of them is ever touched.
const std::vector<std::pair<std::string, std::string>> kTheirs = {
    {"notes.txt", "their notes"},
    {".orvane-export-abc123/photo.jpg", "their photo"},
    {".orvane-export-abc123/.orvane-export-mark", "their mark"},
    {".orvane-export-XXXXXX", "a file of that name"},
    {".orvane-export-mark", "a file named like the mark"},
};

struct ExportFolders : testing_support::LogFixture {
  testing_support::FakeApp app;
  fs::path data = app.data;
  fs::path dest = tmp.path() / "stick" / "services";

  void SetUp() override {
    LogFixture::SetUp();
    for (const auto& [name, text] : kTheirs) put(dest / name, text);
  }

  // An export killed part way, as a kill leaves it: a child process makes the export's folder,
  // writes in it and is killed before it ends. Answers the folder.
  fs::path killed_export() {
    const pid_t child = ::fork();
    if (child == 0) {
      auto own = bundles::ExportFolder::make(dest, data);
      if (!own) ::_exit(2);
      put(own->dir() / "bundle.Ab12Cd", std::string(100000, 'z'));
      ::raise(SIGKILL);
      ::_exit(3);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the export did not get as far as the kill";
    return export_folders().empty() ? fs::path() : export_folders().front();
  }

  // The folders in the destination's folder that are none of the operator's.
  std::vector<fs::path> export_folders() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dest, ec)) {
      const std::string name = e.path().filename().string();
      const bool theirs = std::any_of(kTheirs.begin(), kTheirs.end(),
                                      [&](const auto& t) { return fs::path(t.first).begin()->string() == name; });
      if (name.starts_with(bundles::kExportPrefix) && !theirs) out.push_back(e.path());
    }
    return out;
  }

  std::size_t records() const {
    std::error_code ec;
    const auto n = std::distance(fs::directory_iterator(data / bundles::kExportRecords, ec), fs::directory_iterator());
    return ec ? 0 : static_cast<std::size_t>(n);
  }

  void expect_theirs_untouched(const std::string& what) const {
    for (const auto& [name, text] : kTheirs) EXPECT_EQ(slurp(dest / name), text) << what << ": " << name;
  }
};

}  // namespace

// What a kill leaves goes, surely the program's own: the folder the data folder recorded, with
// the record's token in its mark. Whatever else is at that path, or named alike, is the
// operator's and stays; a record whose drive is away waits for it.
TEST_F(ExportFolders, OnlyTheFolderAKilledExportMadeIsRemoved) {
  struct Case {
    const char* what;
    // After the kill: what changes at the folder's path; answers what must still be there after.
    std::function<std::vector<fs::path>(const fs::path& left)> then;
    bool removed;  // the folder the export left is gone
  };
  const auto token_of = [](const fs::path& left) { return slurp(left / bundles::kExportMark); };
  const std::vector<Case> cases = {
      {"as the kill left it", [](const fs::path&) { return std::vector<fs::path>{}; }, true},
      {"the mark cut short by the kill, nothing else written yet",
       [&](const fs::path& left) {
         const std::string token = token_of(left);
         fs::remove(left / "bundle.Ab12Cd");
         put(left / bundles::kExportMark, token.substr(0, 5));
         return std::vector<fs::path>{};
       },
       true},
      {"made but not marked yet",
       [](const fs::path& left) {
         fs::remove(left / bundles::kExportMark);
         fs::remove(left / "bundle.Ab12Cd");
         return std::vector<fs::path>{};
       },
       true},
      {"the operator's folder at that path now",
       [](const fs::path& left) {
         fs::remove_all(left);
         put(left / "sermon.txt", "theirs");
         return std::vector<fs::path>{left / "sermon.txt"};
       },
       false},
      {"its mark holds another token",
       [](const fs::path& left) {
         put(left / bundles::kExportMark, std::string(32, 'a'));
         return std::vector<fs::path>{left / "bundle.Ab12Cd"};
       },
       false},
      {"its mark cut short with files beside it",
       [&](const fs::path& left) {
         put(left / bundles::kExportMark, token_of(left).substr(0, 5));
         return std::vector<fs::path>{left / "bundle.Ab12Cd"};
       },
       false},
      {"its mark is a link to a file holding the token",
       [&](const fs::path& left) {
         put(tmp.path() / "token", token_of(left));
         fs::remove(left / bundles::kExportMark);
         fs::create_symlink(tmp.path() / "token", left / bundles::kExportMark);
         return std::vector<fs::path>{left / "bundle.Ab12Cd", tmp.path() / "token"};
       },
       false},
      {"the path is a link to the folder",
       [&](const fs::path& left) {
         fs::rename(left, dest / "kept");
         fs::create_directory_symlink(dest / "kept", left);
         return std::vector<fs::path>{dest / "kept" / "bundle.Ab12Cd", dest / "kept" / bundles::kExportMark};
       },
       false},
  };
  for (const auto& c : cases) {
    const fs::path left = killed_export();
    ASSERT_FALSE(left.empty()) << c.what << ": the kill left no folder";
    ASSERT_EQ(records(), 1u) << c.what;
    const auto stays = c.then(left);
    const auto removed = bundles::remove_export_leftovers(data);
    EXPECT_EQ(removed.size(), c.removed ? 1u : 0u) << c.what;
    EXPECT_EQ(fs::exists(fs::symlink_status(left)), !c.removed) << c.what;
    for (const auto& p : stays) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << c.what << ": " << p;
    expect_theirs_untouched(c.what);
    EXPECT_EQ(records(), 0u) << c.what << ": the record stays";
    // Done with: a second start touches nothing.
    EXPECT_TRUE(bundles::remove_export_leftovers(data).empty()) << c.what;
    for (const auto& p : stays) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << c.what << ": " << p;
    // Clear the case's own things away for the next.
    for (const auto& f : export_folders()) fs::remove_all(f);
    fs::remove_all(dest / "kept");
  }
}

// A kill during an export to a drive that is then unplugged: the start without it keeps the
// record, and the next export once it is back removes the folder.
TEST_F(ExportFolders, ARecordWaitsForItsDriveAndTheNextExportRemovesTheFolder) {
  const fs::path left = killed_export();
  ASSERT_FALSE(left.empty());
  const fs::path away = tmp.path() / "stick-away";
  fs::rename(tmp.path() / "stick", away);
  EXPECT_TRUE(bundles::remove_export_leftovers(data).empty());
  EXPECT_EQ(records(), 1u) << "the record went while its drive was away";
  fs::rename(away, tmp.path() / "stick");
  ASSERT_TRUE(fs::is_directory(left));

  ASSERT_TRUE(bundles::export_service(app, dest / "Evening.orvanebundle", "{}", {}, true));
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(export_folders().empty()) << "the export left a folder of its own";
  EXPECT_EQ(records(), 0u);
  expect_theirs_untouched("after the export");
  EXPECT_TRUE(fs::is_regular_file(dest / "Evening.orvanebundle"));
}

// An export that ends, whether it worked or failed, leaves neither its folder nor its record.
TEST_F(ExportFolders, AnExportThatEndsLeavesNoRecord) {
  for (bool as_bundle : {false, true}) {
    EXPECT_TRUE(bundles::export_service(app, dest / "s.out", "{}", {}, as_bundle)) << as_bundle;
    fs::create_directories(dest / "blocked" / "inside");
    EXPECT_FALSE(bundles::export_service(app, dest / "blocked", "{}", {}, as_bundle)) << as_bundle;
    EXPECT_TRUE(export_folders().empty()) << as_bundle;
    EXPECT_EQ(records(), 0u) << as_bundle;
  }
  expect_theirs_untouched("after the exports");
}
