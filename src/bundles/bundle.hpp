// Service files and service bundles. A service for this computer is the console's manifest alone;
// a bundle is a zip holding the manifest as "service.json" and the look's backgrounds under
// "media/backgrounds/". A bundle comes from another computer, so everything in it is distrusted:
// names are checked before they become paths, the archive's consistency is checked and its entries
// counted and sized from the central directory before anything inflates, the manifest is read and
// checked first with a cap while it inflates, media are unpacked into a folder of the data folder
// with caps of their own and moved into place only when the whole import succeeded, and nothing
// already on this computer is ever replaced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "base/result.hpp"

namespace bundles {

struct MediaRef {
  std::string folder;  // always "backgrounds"
  std::string file;
};

// "backgrounds/" and a file name of 1 to 120 bytes of ASCII letters, digits, ".", "_" and "-" that
// does not begin with "."; anything else is none.
std::optional<MediaRef> safe_media(std::string_view rel);

// A service's manifest: its look fits the console's page storage (about 5 MB with a logo and four
// corner pictures), its items and songs add well under a megabyte. A larger one is made to hold
// the console, which must take it in whole: refused by its size, before it is read or sent.
inline constexpr std::uint64_t kMaxManifest = 8ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxMediaEntry = 209715200;
// All media of one bundle together: a bundle carries one look's backgrounds, so anything near
// this is an archive made to fill the disk.
inline constexpr std::uint64_t kMaxMediaTotal = 4ull * 1024 * 1024 * 1024;
// A bundle holds a manifest and one look's backgrounds, a handful of entries; thousands are an
// archive made to keep the import busy.
inline constexpr std::uint64_t kMaxBundleEntries = 4096;

// An entry whose declared size is over its limit is left out without being inflated. Every byte
// inflated, kept or not, counts against media_total (with the manifest's), as do the declared
// sizes of the backgrounds taken: a bundle over it is refused.
struct Limits {
  std::uint64_t manifest = kMaxManifest;
  std::uint64_t media_entry = kMaxMediaEntry;
  std::uint64_t media_total = kMaxMediaTotal;
};

// A file that stored state may name by its place in the data folder: a background
// ("backgrounds/<name>", as safe_media) or a media library file ("media/<folder id>/<name>", one of
// the library's folders and a name by the same rule). The answer is the path under the data folder;
// anything else is none.
std::optional<std::filesystem::path> stored_media(std::string_view rel);

// The absolute path of a stored name (stored_media) when the file is on this computer.
Result<std::string> media_path(const app::Handle& app, std::string_view rel);
Result<void> export_service(const app::Handle& app, const std::filesystem::path& path, std::string_view manifest,
                            const std::vector<std::string>& media, bool as_bundle);
// A bundle (a file beginning "PK") or a plain service file; the manifest's text. Bundles are
// imported one at a time (callable from any thread); a failed import leaves the data folder as it
// was.
Result<std::string> import_service(const app::Handle& app, const std::filesystem::path& path, Limits limits = {});

// export_service (written in a folder of its own made beside `path` in that run, export_folder.hpp,
// and moved over `path` when whole; no other file of that folder is touched),
// import_service (off the command thread), media_path.
void register_commands(app::commands::Table& t);

}  // namespace bundles
