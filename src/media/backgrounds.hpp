// Backgrounds of the output: the operator's own pictures and videos, copied into the data
// folder's "backgrounds" folder and listed in "user.json", and stock backgrounds fetched once
// from the two stock hosts and kept under their catalog id. Own files are copied through the
// kernel, never read whole; stock downloads stream to a ".part" file with a byte limit, accept
// https on the allowed hosts only (redirects included) and only a picture or video answer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "base/docstore.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "media/tool.hpp"

namespace media::backgrounds {

inline constexpr std::uint64_t kMaxOwn = 1073741824;  // 1 GiB
inline constexpr std::uint64_t kMaxStock = 62914560;  // 60 MiB

struct UserBackground {
  std::string id;
  std::string kind;  // "image" or "video"
  std::string title;
  std::string file;
  std::string path;  // filled in replies; empty in "user.json"
  bool operator==(const UserBackground&) const = default;

  static constexpr const char* kRecord = "UserBackground";
  static constexpr auto fields() {
    using app::commands::field;
    using R = UserBackground;
    return std::tuple{field("id", &R::id), field("kind", &R::kind, "'image' | 'video'"), field("title", &R::title),
                      field("file", &R::file), field("path", &R::path)};
  }
};

Json to_json(const std::vector<UserBackground>& list);
std::string write_list(const std::vector<UserBackground>& list);
Result<std::vector<UserBackground>> read_list(std::string_view text);

Result<std::filesystem::path> dir(const app::Handle& app);
struct Loaded {
  std::vector<UserBackground> items;
  std::optional<std::string> notice;           // "user.json" did not read and was set aside
  std::optional<base::docstore::Aside> aside;  // the same, in parts
};
// "user.json" (missing: empty). A list that does not read is renamed to "user.json.bad" (or
// ".bad.2", ...), logged at ERROR, and the list starts empty.
Loaded load(const std::filesystem::path& folder);
Result<void> save(const std::filesystem::path& folder, const std::vector<UserBackground>& list);
// Entries with a sound file name whose file exists, with `path` set.
std::vector<UserBackground> with_paths(const std::filesystem::path& folder, const std::vector<UserBackground>& list);

// The id of an own background: the milliseconds in lower-case hex, then the list's length in hex,
// at least four digits.
std::string own_id(std::uint64_t unix_ms, std::size_t list_length);

// "image" or "video" for a file name whose extension, in any letter case, is one a background can
// have; none for every other name.
std::optional<std::string_view> kind_of_name(std::string_view file);
// A name this folder keeps for its own use, whatever its extension: the list "user.json" and every
// sibling of it ("user.json.part", "user.bak.json", the ".bad" copies, "user.<anything>"), and a
// file still being written ("<name>.part"). Own backgrounds are "user-<id>.<ext>", never these.
bool kept_name(std::string_view file);

// The address test of stock fetches: "https://", one of the two stock hosts, "/".
bool source_ok(std::string_view url, const Settings& s = {});
// Non-empty ASCII letters, digits, "-" and "_".
bool stock_id_ok(std::string_view id);

Result<std::vector<UserBackground>> list_user_backgrounds(Context& ctx);
Result<std::vector<UserBackground>> import_user_backgrounds(Context& ctx, const std::vector<std::string>& paths);
Result<std::vector<UserBackground>> delete_user_background(Context& ctx, const std::string& id);
// The stock fetches running now, by target file: those of one target run one at a time, and the
// second finds the first one's file. Start-up puts one in the context; each test builds its own.
class Fetches {
 public:
  // Waits until no fetch holds `target`, then holds it.
  void hold(const std::filesystem::path& target);
  void let_go(const std::filesystem::path& target);

 private:
  std::mutex lock_;  // a leaf lock
  std::condition_variable done_;
  std::set<std::filesystem::path> fetching_;
};

// The stored file's path, fetched first when it is not there (one fetch of a target at a time,
// through the context's Fetches).
Result<std::string> fetch_background(Context& ctx, const std::string& id, const std::string& url, bool video);

void register_commands(app::commands::Table& t);

}  // namespace media::backgrounds
