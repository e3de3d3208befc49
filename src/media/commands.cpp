// The media area's commands: the folder list, the library, the video tool, video search and
// download, and the backgrounds.
#include "media/commands.hpp"

#include "media/backgrounds.hpp"
#include "media/folders.hpp"
#include "media/store.hpp"
#include "media/tool.hpp"
#include "media/youtube.hpp"

namespace media {

using app::commands::field;
using app::commands::NoArgs;
using app::commands::Runs;

namespace {

// The names given in fields() are the command's outward argument names; they are separate from the
// member names, so renaming a member leaves callers alone while changing the text breaks them.
struct ImportArgs {
  std::vector<std::string> paths;
  std::string folder;
  static constexpr auto fields() {
    return std::tuple{field("paths", &ImportArgs::paths), field("folder", &ImportArgs::folder)};
  }
};
struct RenameArgs {
  std::string id, title;
  static constexpr auto fields() {
    return std::tuple{field("id", &RenameArgs::id), field("title", &RenameArgs::title)};
  }
};
// Lives in this file's unnamed namespace and is a different type from the IdArg of the
// backgrounds, so either can change alone.
struct IdArg {
  std::string id;
  static constexpr auto fields() { return std::tuple{field("id", &IdArg::id)}; }
};

}  // namespace

// The tool, video search and background parts add their own commands to the same table, so a new
// command of theirs needs no change here.
void register_commands(app::commands::Table& t) {
  t.record<Folder>();
  // The lambda returns by value, so the reply is a copy of the fixed table.
  t.add("media_folders", Runs::Main, [](Context&, const NoArgs&) { return media_folders(); });
  t.record<MediaItem>();
  t.add("list_media", Runs::Main, [](Context& c, const NoArgs&) { return list_media(c); });
  t.add("import_media", Runs::Main, [](Context& c, const ImportArgs& a) { return import_media(c, a.paths, a.folder); });
  t.add("rename_media", Runs::Main, [](Context& c, const RenameArgs& a) { return rename_media(c, a.id, a.title); });
  t.add("delete_media", Runs::Main, [](Context& c, const IdArg& a) { return delete_media(c, a.id); });
  register_tool_commands(t);
  register_youtube_commands(t);
  backgrounds::register_commands(t);
}

}  // namespace media
