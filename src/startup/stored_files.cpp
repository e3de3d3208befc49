/*
 * Clears unfinished writes out of the data folder, then loads the stored documents and words a
 * notice for each one that was set aside. Setup calls remove_leftovers first, while nothing
 * writes, because files are picked by their names. check_documents gathers the notices:
 * library_notice words the library's, which may have been replaced by a backup, and notice_of
 * words the others. The list then waits in a StartNotices, behind its mutex, until the
 * stored_file_notices command takes it.
 */
#include "startup/stored_files.hpp"

#include <ctime>

#include "base/fileio.hpp"
#include "bundles/export_folder.hpp"
#include "library/library_file.hpp"
#include "llm/settings.hpp"
#include "media/backgrounds.hpp"
#include "media/folders.hpp"
#include "media/store.hpp"
#include "songs/catalog.hpp"

namespace fs = std::filesystem;
using base::docstore::Aside;

namespace startup {

void StartNotices::add(std::vector<StoredFileNotice> notices) {
  std::lock_guard lock(m_);
  for (auto& n : notices) list_.push_back(std::move(n));
}

std::vector<StoredFileNotice> StartNotices::take() {
  std::lock_guard lock(m_);
  // The list is read and emptied under one lock, so two callers cannot both receive the same
  // notice; the later one gets an empty vector.
  return std::exchange(list_, {});
}

namespace {

// The library's temporary has a fixed name of its own, so the data folder itself needs this wider
// test than its subfolders.
bool library_leftover(std::string_view name) { return name == "library.tmp" || base::fileio::part_name(name); }

// The reader's reason as the operator is told it: without the JSON library's error code in front
// ("[json.exception...] "), and a parse error as where the text stops being JSON (the rest of its
// message is the parser's own).
std::string reason(std::string_view why) {
  if (why.starts_with("[json.exception.")) {
    if (auto end = why.find("] "); end != std::string_view::npos) why.remove_prefix(end + 2);
  }
  constexpr std::string_view kParse = "parse error at ";
  if (why.starts_with(kParse)) {
    why.remove_prefix(kParse.size());
    // Without a colon find answers npos, and substr then keeps the whole rest.
    return "not valid JSON (" + std::string(why.substr(0, why.find(':'))) + ")";
  }
  return std::string(why);
}

std::string when(std::time_t t) {
  std::tm local{};
  char out[96];
  // strftime returns 0 when the text does not fit and leaves the buffer unspecified, so it must
  // not be read then.
  if (!localtime_r(&t, &local) || std::strftime(out, sizeof out, "%A %-d %B %Y at %H:%M", &local) == 0) return "?";
  return out;
}

std::string kept_text(const Aside& a) { return a.kept ? a.kept->string() : a.file.string(); }

StoredFileNotice notice_of(const Aside& a, const std::string& file, std::string_view what, std::string_view meaning) {
  std::string text = std::string(what) + " (" + file + ") could not be read: " + reason(a.why);
  if (a.kept) {
    text += ". " + std::string(meaning) + " The damaged file is kept as " + a.kept->string() + ".";
  } else {
    text += "; it could not be moved aside either, so it is still " + a.file.string() + ". " + std::string(meaning);
  }
  // An empty second field tells the console that no separate copy exists; the text then names the
  // original path instead.
  return {file, a.kept ? std::optional(a.kept->string()) : std::nullopt, std::move(text)};
}

}  // namespace

std::vector<std::string> remove_leftovers(const fs::path& data) {
  // The empty name stands for the data folder itself, the one place where library.tmp counts as a
  // leftover.
  std::vector<std::pair<std::string, bool (*)(std::string_view)>> folders = {
      {"", library_leftover},
      {"translations", base::fileio::part_name},
      {"media", base::fileio::part_name},
      {"backgrounds", base::fileio::part_name},
      {"models", base::fileio::part_name},
  };
  for (const auto& f : media::media_folders()) folders.emplace_back("media/" + f.id, base::fileio::part_name);
  std::vector<std::string> removed;
  for (const auto& [folder, unfinished] : folders)
    for (const auto& name : base::fileio::remove_unfinished(folder.empty() ? data : data / folder, unfinished))
      removed.push_back(folder.empty() ? name : folder + "/" + name);
  // Outside the data folder, in the operator's folders: only those the data folder recorded.
  (void)bundles::remove_export_leftovers(data);
  return removed;
}

std::optional<StoredFileNotice> library_notice(const base::docstore::Loaded<std::string>& loaded) {
  const auto& lib = loaded.aside;
  const auto& bak = loaded.backup_aside;
  // A library that is missing with no backup loaded or set aside also ends here, so a first run
  // gives no notice.
  if (!lib && !loaded.restored && !bak) return std::nullopt;
  std::string text = "The song library (library.json) ";
  text += lib ? "could not be read: " + reason(lib->why) : std::string("was missing");
  if (loaded.restored) {
    text += ". Its backup from " + when(*loaded.restored) +
            " was loaded instead: changes made after that are not in it, the rest of your songs and services are.";
  } else if (bak) {
    text += std::string(lib ? ", nor could" : " and could not read") +
            " its backup (library.bak.json): " + reason(bak->why) + ". The library starts empty.";
  } else {
    // Reached only with lib set: when restored and bak are both empty, the early return has
    // already taken the case without lib.
    text += ". There is no backup of it, so the library starts empty.";
  }
  std::vector<std::string> kept;
  if (lib) kept.push_back(kept_text(*lib));
  if (bak) kept.push_back(kept_text(*bak));
  if (kept.size() == 1) text += " The damaged file is kept as " + kept[0] + ".";
  if (kept.size() == 2) text += " The damaged files are kept as " + kept[0] + " and " + kept[1] + ".";
  // The notice has room for one path: the library's own damaged copy goes before the backup's, and
  // none is given when neither was moved.
  std::optional<std::string> first;
  if (lib && lib->kept)
    first = lib->kept->string();
  else if (bak && bak->kept)
    first = bak->kept->string();
  return StoredFileNotice{"library.json", first, std::move(text)};
}

std::vector<StoredFileNotice> check_documents(const fs::path& data, const std::vector<Aside>& translations) {
  std::vector<StoredFileNotice> out;
  if (auto n = library_notice(library::open_library(data))) out.push_back(std::move(*n));
  const fs::path media = data / "media";
  {
    // The index is loaded under its lock, and the block ends here so that the lock is not held
    // during the other checks.
    std::lock_guard lock(media::index_lock());
    if (auto a = media::load(media).aside)
      out.push_back(notice_of(*a, "media/index.json", "The media library's list",
                              "The Media page starts with an empty library; the audio and video files are still in "
                              "the media folder, import them again to list them."));
  }
  if (auto a = songs::check_songbook(media))
    out.push_back(notice_of(*a, "media/songbook.json", "The songbook",
                            "No songbook is open until one is imported again on the Media page."));
  if (auto a = media::backgrounds::load(data / "backgrounds").aside)
    out.push_back(notice_of(*a, "backgrounds/user.json", "The list of your own backgrounds",
                            "Your own pictures and videos are no longer offered as backgrounds; their files are "
                            "still in the backgrounds folder, add them again on the Look page."));
  if (auto a = llm::check_file(data))
    out.push_back(notice_of(*a, "llm.json", "The AI settings",
                            "The AI summary is off until it is set up again on the Settings page; the stored API "
                            "key is kept."));
  // These were set aside while the scripture engine was built, so they are only worded here and
  // not read again.
  for (const auto& a : translations) {
    const std::string name = a.file.filename().string();
    out.push_back(notice_of(a, "translations/" + name, "The imported Bible translation " + name,
                            "It is left out of the translations until it is imported again on the Bibles page."));
  }
  return out;
}

void register_commands(app::commands::Table& t) {
  using app::commands::NoArgs;
  using app::commands::Runs;
  // Declares the type that the command's answer refers to; the contract tests refuse an answer
  // naming an undeclared type.
  t.record<StoredFileNotice>();
  t.add("stored_file_notices", Runs::Main, [](Context& c, const NoArgs&) {
    auto notices = c.areas.find<StartNotices>();
    // A context without StartNotices answers an empty list, the same as when the notices have
    // already been taken.
    return notices ? notices->take() : std::vector<StoredFileNotice>{};
  });
}

}  // namespace startup
