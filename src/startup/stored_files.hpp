// The stored files as start-up finds them, before any command runs. The program's own unfinished
// writes that a kill or a full disk left behind (".part" files, the library's temporary) are
// removed. Each stored document is read once, so that one which does not read is set aside now
// (the library's backup loaded in its place when that reads) and the console can tell the
// operator, once per start, what was set aside, what that means and where the damaged copy is,
// instead of the operator finding an empty page.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/commands.hpp"
#include "base/docstore.hpp"

namespace startup {

struct StoredFileNotice {
  std::string file;                 // the document's name in the data folder ("media/index.json")
  std::optional<std::string> kept;  // where its damaged copy is now; none when it could not be moved
  std::string text;                 // what the operator is told
  static constexpr const char* kRecord = "StoredFileNotice";
  static constexpr auto fields() {
    using app::commands::field;
    using R = StoredFileNotice;
    return std::tuple{field("file", &R::file), field("kept", &R::kept), field("text", &R::text)};
  }
};

// The notices of this start, handed out once: a console built again later in the run does not
// repeat them.
class StartNotices {
 public:
  void add(std::vector<StoredFileNotice> notices);
  std::vector<StoredFileNotice> take();

 private:
  std::mutex m_;  // guards list_
  std::vector<StoredFileNotice> list_;
};

// Removes the unfinished files under the data folder `data`, answering their data-folder names,
// and the folders that exports killed part way left beside their destinations (logged).
std::vector<std::string> remove_leftovers(const std::filesystem::path& data);

// Reads every stored document of `data` and answers a notice for each one set aside, with one
// for each translation file the engine's build set aside (`translations`).
std::vector<StoredFileNotice> check_documents(const std::filesystem::path& data,
                                              const std::vector<base::docstore::Aside>& translations);

// The operator's notice about the library as open_library found it; none when it read.
std::optional<StoredFileNotice> library_notice(const base::docstore::Loaded<std::string>& loaded);

// stored_file_notices: this start's notices, the first time it is called; [] after that.
void register_commands(app::commands::Table& t);

}  // namespace startup
