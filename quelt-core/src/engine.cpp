// The translation store: building the engine, the translation list and its three changes,
// the metadata the Bibles page lists, and the one process-wide engine.
#include "quelt/engine.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "quelt/import.hpp"
#include "quelt/unicode.hpp"

namespace quelt {

namespace fs = std::filesystem;

std::optional<Translation> Engine::parse_translation(std::string_view text, std::string_view default_id,
                                                     std::string_view default_name) {
  // The leading :: is needed: without it the name would find this member and call itself without
  // end.
  return ::quelt::parse_translation(text, default_id, default_name);
}

std::optional<Translation> Engine::parse_translation_any(std::string_view content, std::string_view default_name) {
  return ::quelt::parse_translation_any(content, default_name);
}

namespace {

// The whole file as UTF-8 text; none for anything that cannot be read as such (a folder
// named "x.json" included, which a stream would report by throwing), with the reason in `why`.
std::optional<std::string> read_text_file(const fs::path& path, std::string& why) {
  // The reason is set before the steps it covers, so a plain return leaves the right one. After a
  // success it still holds text, so it means something only when none is returned.
  why = "could not be read";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return std::nullopt;
  std::string data;
  char buf[1 << 16];
  while (true) {
    std::size_t got = std::fread(buf, 1, sizeof buf, f.get());
    data.append(buf, got);
    // A short read means end of file or an error, and ferror below tells them apart. A file of
    // exactly 65536 bytes fills the buffer once and ends on a second read of 0 bytes.
    if (got < sizeof buf) break;
  }
  if (std::ferror(f.get())) return std::nullopt;
  why = "not UTF-8 text";
  if (!valid_utf8(data)) return std::nullopt;
  return data;
}

bool has_id(const std::vector<Translation>& list, std::string_view id) {
  return std::any_of(list.begin(), list.end(), [&](const Translation& t) { return t.id == id; });
}

const BundledMeta* bundled_row(std::string_view id) {
  for (const auto& row : bundled_meta())
    if (row.id == id) return &row;
  return nullptr;
}

// Text trimmed of Unicode whitespace at both ends, cut to at most `max_chars` scalar values.
std::string trim_and_cut(std::string_view s, std::size_t max_chars) {
  // begin == s.size() means that no visible character has been met yet, and end moves past each
  // one found. "  ab " gives 2 and 4; blanks alone leave end at 0, so the result is empty.
  std::size_t begin = s.size(), end = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    char32_t c = decode_utf8(s, i);
    if (!is_whitespace(c)) {
      if (begin == s.size()) begin = at;
      end = i;
    }
  }
  if (begin >= end) return {};
  std::string_view t = s.substr(begin, end - begin);
  std::size_t i = 0, count = 0;
  // Counts decoded characters and not bytes, so the cut never falls inside a multi-byte character.
  while (i < t.size() && count < max_chars) {
    decode_utf8(t, i);
    ++count;
  }
  return std::string(t.substr(0, i));
}

}  // namespace

std::unique_ptr<Engine> Engine::load(const std::optional<fs::path>& folder, const Skipped& skipped) {
  return load_from(builtin_texts(), folder, skipped);
}

std::unique_ptr<Engine> Engine::load_from(std::span<const BuiltinText> builtins, const std::optional<fs::path>& folder,
                                          const Skipped& skipped) {
  // The built-in texts go in first, so a file in the folder that claims one of their ids loses to
  // it, and the first of them gives the alias list its book names.
  std::unique_ptr<Engine> e(new Engine());
  for (const auto& b : builtins) {
    if (auto t = parse_translation(b.text, b.id, b.name)) e->translations_.push_back(std::move(*t));
  }
  if (folder) {
    std::error_code ec;
    fs::create_directories(*folder, ec);
    ec.clear();
    // The listing's own order decides which of two files with one id wins.
    fs::directory_iterator it(*folder, ec), end;
    // A folder that cannot be listed sets ec and ends the loop; the translations read so far stay.
    for (; !ec && it != end; it.increment(ec)) {
      // Start-up never fails because of one file: whatever goes wrong skips it.
      try {
        const fs::path& path = it->path();
        if (path.extension() != ".json") continue;
        std::error_code kind;
        // Only regular files are reported as unreadable; a folder named "x.json" is passed over
        // silently.
        const bool regular = fs::is_regular_file(path, kind);
        std::string why;
        auto text = read_text_file(path, why);
        if (!text) {
          if (regular && skipped) skipped(path, why);
          continue;
        }
        auto t = parse_translation(*text, "imported", "Imported");
        if (!t) {
          if (skipped) skipped(path, "not a translation file");
          continue;
        }
        // The translation already in the list wins, and the later file is dropped without a call
        // to skipped.
        if (has_id(e->translations_, t->id)) continue;
        e->translations_.push_back(std::move(*t));
      } catch (const std::exception&) {
        continue;
      }
    }
  }
  e->build_aliases();
  return e;
}

// Takes the list as given: unlike load_from, it does not look for two translations with one id.
std::unique_ptr<Engine> Engine::from_translations(std::vector<Translation> translations) {
  std::unique_ptr<Engine> e(new Engine());
  e->translations_ = std::move(translations);
  e->build_aliases();
  return e;
}

// Takes the book names from the first translation at the time of the call. Adding or removing a
// translation below does not run it again, so the aliases stay as they were. The index and the
// correction candidates are both made from aliases_, which therefore has to be replaced before
// them.
void Engine::build_aliases() {
  std::vector<std::string> names;
  if (!translations_.empty()) {
    for (const auto& b : translations_.front().books) names.push_back(b.n);
  }
  aliases_ = build_alias_list(names);
  alias_index_.build(aliases_);
  correction_candidates_.clear();
  for (const auto& a : aliases_) {
    // Keeps single words of four or more characters: "john" may become a candidate, "gen" may not.
    // So short a word is only an edit or two away from many others.
    if (a.words.size() != 1 || a.words.front().size() <= 3) continue;
    std::string_view w = a.words.front();
    // Several aliases may share a word, and one candidate is enough. Its letter set gives a cheap
    // lower bound on the edits between it and another word.
    if (std::none_of(correction_candidates_.begin(), correction_candidates_.end(),
                     [&](const Candidate& c) { return c.word == w; }))
      correction_candidates_.push_back({w, letter_set(w)});
  }
}

namespace {

std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 1469598103934665603ULL;
  for (char c : s) {
    // Without the cast, a byte of 128 or more would be sign-extended where char is signed and
    // change the upper bits too.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace

// Builds a hash table with open addressing from a first word to a run in entries_, which holds
// positions in the alias list. That list has the aliases of most words first, so within a run a
// longer alias comes before a shorter one.
void Engine::AliasIndex::build(const std::vector<AliasEntry>& aliases) {
  // Group alias indexes by first word, keeping list order inside each group.
  std::vector<std::string_view> keys;
  std::vector<std::vector<std::uint32_t>> groups;
  for (std::uint32_t i = 0; i < aliases.size(); ++i) {
    std::string_view k = aliases[i].words.front();
    if (k.empty()) continue;  // an empty word never equals a token of a non-empty text
    auto it = std::find(keys.begin(), keys.end(), k);
    if (it == keys.end()) {
      keys.push_back(k);
      groups.push_back({i});
    } else {
      groups[static_cast<std::size_t>(it - keys.begin())].push_back(i);
    }
  }
  // The size stays a power of two so that size - 1 works as a bit mask, and at least four times
  // the number of keys. 100 keys give 512 slots. With three quarters or more of them empty, every
  // probe reaches an end.
  std::size_t size = 16;
  while (size < keys.size() * 4) size *= 2;
  slots_.assign(size, Slot{});
  entries_.clear();
  for (std::size_t g = 0; g < keys.size(); ++g) {
    // A taken slot moves the key to the next one, wrapping at the end. The keys are distinct, so
    // they need no comparing here.
    std::size_t at = fnv1a(keys[g]) & (size - 1);
    while (!slots_[at].key.empty()) at = (at + 1) & (size - 1);
    // begin is the length of entries_ before this group is appended, so the slot must be filled
    // first. Groups of 3 and 2 get begin 0 and 3.
    slots_[at] =
        Slot{keys[g], static_cast<std::uint32_t>(entries_.size()), static_cast<std::uint32_t>(groups[g].size())};
    entries_.insert(entries_.end(), groups[g].begin(), groups[g].end());
  }
}

std::span<const std::uint32_t> Engine::AliasIndex::find(std::string_view first_word) const {
  // With no slots, size() - 1 would wrap round to a huge mask and the probe would read outside the
  // table.
  if (slots_.empty() || first_word.empty()) return {};
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = fnv1a(first_word) & mask;; at = (at + 1) & mask) {
    const Slot& s = slots_[at];
    // Keys are never taken out one by one, so an empty slot proves that the word is absent.
    if (s.key.empty()) return {};
    if (s.key == first_word) return std::span<const std::uint32_t>(entries_).subspan(s.begin, s.count);
  }
}

std::size_t Engine::translation_count() const {
  std::shared_lock lk(lock_);
  return translations_.size();
}

std::vector<TranslationMeta> Engine::translation_meta() const {
  std::shared_lock lk(lock_);
  std::vector<TranslationMeta> out;
  out.reserve(translations_.size());
  for (const auto& t : translations_) {
    TranslationMeta m;
    m.id = t.id;
    m.name = t.name;
    m.bundled = is_builtin_id(t.id);
    const BundledMeta* row = m.bundled ? bundled_row(t.id) : nullptr;
    if (!t.abbrev.empty())
      m.abbrev = t.abbrev;
    else if (row)
      m.abbrev = row->abbrev;
    else
      m.abbrev = default_abbrev(t.id, t.name);
    m.edition = !t.edition.empty() ? t.edition : row ? std::string(row->edition) : std::string();
    m.copyright = !t.copyright.empty() ? t.copyright : row ? std::string(row->copyright) : std::string();
    out.push_back(std::move(m));
  }
  return out;
}

// Parsing happens before the lock is taken, so a large file does not hold up readers. A
// translation with a known id is replaced in place and keeps its position. Files that state no id
// all get "imported", so a second one replaces the first.
Outcome<TranslationInfo> Engine::add_translation_json(std::string_view text) {
  auto t = parse_translation(text, "imported", "Imported");
  if (!t) return Outcome<TranslationInfo>::failure(std::string(NOT_A_TRANSLATION_FILE));
  // Copied out now, because the translation is moved into the list below.
  TranslationInfo info{t->id, t->name};
  std::unique_lock lk(lock_);
  auto it =
      std::find_if(translations_.begin(), translations_.end(), [&](const Translation& x) { return x.id == t->id; });
  if (it != translations_.end())
    *it = std::move(*t);
  else
    translations_.push_back(std::move(*t));
  return info;
}

bool Engine::remove_translation(std::string_view id) {
  if (is_builtin_id(id)) return false;
  std::unique_lock lk(lock_);
  auto before = translations_.size();
  std::erase_if(translations_, [&](const Translation& t) { return t.id == id; });
  // False for an id that is not in the list, as for a built-in one.
  return translations_.size() < before;
}

// Returns the whole translation file with the changes in it, or none for a built-in or unknown id.
// The text is written under the same lock as the change, so no other change can come between them.
std::optional<std::string> Engine::set_translation_meta(std::string_view id, std::string_view name,
                                                        std::string_view abbrev, std::string_view edition,
                                                        std::string_view copyright) {
  if (is_builtin_id(id)) return std::nullopt;
  std::unique_lock lk(lock_);
  auto it = std::find_if(translations_.begin(), translations_.end(), [&](const Translation& t) { return t.id == id; });
  if (it == translations_.end()) return std::nullopt;
  std::string new_name = trim_and_cut(name, 80);
  // A blank name keeps the old one, since a translation needs something to be listed by. The other
  // three may be emptied, and translation_meta then falls back to its defaults.
  if (!new_name.empty()) it->name = std::move(new_name);
  it->abbrev = trim_and_cut(abbrev, 12);
  it->edition = trim_and_cut(edition, 120);
  it->copyright = trim_and_cut(copyright, 600);
  return write_translation(*it);
}

std::string default_abbrev(std::string_view id, std::string_view name) {
  constexpr std::string_view suffix = "-imported";
  while (id.size() >= suffix.size() && id.substr(id.size() - suffix.size()) == suffix) id.remove_suffix(suffix.size());
  if (id.size() >= 2 && id.size() <= 6) return to_upper(id);
  std::string initials;
  bool at_word_start = true;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t at = i;
    char32_t c = decode_utf8(name, i);
    if (is_whitespace(c)) {
      at_word_start = true;
      continue;
    }
    // Only the first character of a word counts, and only if it is a letter or digit. "Free
    // Version (FV)" gives "FV", because the bracket uses up the start of the third word.
    if (at_word_start && is_alphanumeric(c)) initials.append(name.substr(at, i - at));
    at_word_start = false;
  }
  if (!initials.empty()) return to_upper(initials);
  return std::string(name);
}

namespace {

// Set once and never dropped: worker threads may still read it while the process exits.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): process-wide: the one scripture engine
std::atomic<Engine*> g_engine{nullptr};

void install(std::unique_ptr<Engine> e) {
  Engine* expected = nullptr;
  // Only the caller that still finds null stores its engine. The release half of the ordering
  // makes the finished engine visible to threads that load the pointer with acquire.
  if (g_engine.compare_exchange_strong(expected, e.get(), std::memory_order_acq_rel)) {
    (void)e.release();  // lives until the process ends
  }
  // Lost the race: the other caller's engine stays, this one is discarded here.
}

}  // namespace

// Has to run before the first call of engine(): once an engine is in place, the folder is not read
// at all.
void init_engine(const std::optional<fs::path>& folder, const Engine::Skipped& skipped) {
  if (g_engine.load(std::memory_order_acquire)) return;
  install(Engine::load(folder, skipped));
}

Engine& engine() {
  if (Engine* e = g_engine.load(std::memory_order_acquire)) return *e;
  // Without an earlier init_engine, only the built-in translations are loaded. Whether this call
  // or another thread's wins in install, the pointer is set afterwards, so the second load cannot
  // give null.
  install(Engine::load(std::nullopt));
  return *g_engine.load(std::memory_order_acquire);
}

}  // namespace quelt
