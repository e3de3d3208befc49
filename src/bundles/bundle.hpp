// Service files and service bundles. A service for this computer is the console's manifest alone;
// a bundle is a zip holding the manifest as "service.json" and the look's backgrounds under
// "media/backgrounds/". A bundle comes from another computer, so everything in it is distrusted:
// names are checked before they become paths, the manifest is read with a cap while it inflates,
// media are streamed through a ".part" sibling with a cap of their own, and nothing already on this
// computer is ever replaced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "base/result.hpp"

namespace bundle {

struct MediaRef {
  std::string folder;  // always "backgrounds"
  std::string file;
};

// "backgrounds/" and a file name of 1 to 120 bytes of ASCII letters, digits, ".", "_" and "-" that
// does not begin with "."; anything else is none.
std::optional<MediaRef> safe_media(std::string_view rel);

inline constexpr std::uint64_t kMaxManifest = 16ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxMediaEntry = 209715200;

struct Limits {
  std::uint64_t manifest = kMaxManifest;
  std::uint64_t media_entry = kMaxMediaEntry;
};

Result<std::string> media_path(const app::Handle& app, std::string_view rel);
Result<void> export_service(const app::Handle& app, const std::filesystem::path& path, std::string_view manifest,
                            const std::vector<std::string>& media, bool as_bundle);
Result<std::string> import_service(const app::Handle& app, const std::filesystem::path& path, Limits limits = {});

// export_service, import_service, media_path.
void register_commands(app::commands::Table& t);

}  // namespace bundle
