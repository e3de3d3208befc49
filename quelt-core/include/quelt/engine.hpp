// The scripture engine: the installed translations behind one reader-writer lock, the alias
// list of the reference parser, and the lookups that turn text and numbers into verse hits.
// One process-wide instance (engine()) is built once and lives until the process ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quelt/builtin.hpp"
#include "quelt/parser.hpp"
#include "quelt/refs.hpp"
#include "quelt/translation_file.hpp"

namespace quelt {

// A translation id as commands pass it: absent (or empty, or unknown) means the first one.
using TrId = std::optional<std::string_view>;

// (id, name) of a translation just added or replaced.
struct TranslationInfo {
  std::string id, name;
};

// A value or the message that tells why there is none.
template <class T>
class Outcome {
 public:
  Outcome(T value) : v_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  static Outcome failure(std::string message) { return Outcome(std::in_place_index<1>, std::move(message)); }
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<0>(v_); }
  T& value() { return std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_); }

 private:
  template <std::size_t I>
  Outcome(std::in_place_index_t<I> i, std::string m) : v_(i, std::move(m)) {}
  std::variant<T, std::string> v_;
};

// One entry of Engine::structure: the English book name and the verse count of each chapter.
struct BookStructure {
  std::string_view name;
  std::vector<std::uint32_t> chapters;
};

inline constexpr std::string_view NOT_A_TRANSLATION_FILE =
    "Not a valid translation file: expected {\"id\", \"name\", \"books\"} with 66 books.";

class Engine {
 public:
  // Lock order: the live-lookup mutex (held by the shell) may be taken before this engine's
  // translation lock, never while it is held. Every public method takes the lock itself and
  // never twice, so no caller may call back into the engine while holding it.

  // Told about a file of the folder that is left out because it does not read, and why.
  using Skipped = std::function<void(const std::filesystem::path& file, std::string_view why)>;

  // The built-in texts, then every *.json translation in `folder` whose id is new (the folder
  // is created first). Never fails: whatever does not read is left out (a file that does not
  // read is told to `skipped`; folders and repeated ids are passed over quietly).
  static std::unique_ptr<Engine> load(const std::optional<std::filesystem::path>& folder, const Skipped& skipped = {});
  // The same from given built-in texts (tests and benchmarks use small ones).
  static std::unique_ptr<Engine> load_from(std::span<const BuiltinText> builtins,
                                           const std::optional<std::filesystem::path>& folder,
                                           const Skipped& skipped = {});
  // An engine holding exactly these translations, in order (the first gives the counts).
  static std::unique_ptr<Engine> from_translations(std::vector<Translation> translations);

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  static std::optional<Translation> parse_translation(std::string_view text, std::string_view default_id,
                                                      std::string_view default_name);
  static std::optional<Translation> parse_translation_any(std::string_view content, std::string_view default_name);

  // --- the translation store ---
  std::vector<TranslationMeta> translation_meta() const;
  Outcome<TranslationInfo> add_translation_json(std::string_view text);
  bool remove_translation(std::string_view id);
  // The whole translation as translation-file text after the change, or none for a
  // built-in or unknown id.
  std::optional<std::string> set_translation_meta(std::string_view id, std::string_view name, std::string_view abbrev,
                                                  std::string_view edition, std::string_view copyright);
  std::size_t translation_count() const;

  // --- the reference parser ---
  const std::vector<AliasEntry>& aliases() const { return aliases_; }
  std::vector<BibleRef> parse_refs(std::string_view text) const;
  std::string correct_book_names(std::string_view text) const;

  // --- lookups ---
  std::size_t tr_index(TrId id) const;
  std::optional<BibleRef> valid_ref(std::size_t translation, std::uint64_t book, std::uint64_t chapter,
                                    std::optional<std::uint64_t> verse, std::optional<std::uint64_t> end_verse) const;
  std::vector<VerseHit> lookup(std::string_view text, TrId id = std::nullopt) const;
  std::optional<VerseHit> verse_at(TrId id, std::uint64_t book, std::uint64_t chapter, std::uint64_t verse) const;
  std::vector<VerseHit> verse_range(TrId id, std::uint64_t book, std::uint64_t chapter, std::uint64_t from,
                                    std::uint64_t to) const;
  std::optional<VerseHit> verse_range_hit(TrId id, std::uint64_t book, std::uint64_t chapter, std::uint64_t from,
                                          std::uint64_t to) const;
  std::optional<VerseHit> chapter_hit(TrId id, std::uint64_t book, std::uint64_t chapter) const;
  std::vector<BookStructure> structure(TrId id = std::nullopt) const;

 private:
  Engine() = default;
  void build_aliases();

  // The *_locked helpers expect the caller to hold lock_ (shared or exclusive).
  std::size_t tr_index_locked(TrId id) const;
  std::optional<BibleRef> valid_ref_locked(std::size_t translation, std::uint64_t book, std::uint64_t chapter,
                                           std::optional<std::uint64_t> verse,
                                           std::optional<std::uint64_t> end_verse) const;
  VerseHit make_hit_locked(std::size_t translation, const BibleRef& shown, const BibleRef& reference) const;
  std::vector<BibleRef> parse_refs_locked(std::string_view text) const;
  // Whether `before word` is a two-word book name ("2 kings", "2nd kings", "ii kings").
  bool ends_ordinal_name(std::string_view before, std::string_view word) const;

  // Read without the lock: built before the engine is shared, never changed.
  std::vector<AliasEntry> aliases_;
  // First word of an alias -> indexes into aliases_, in list order. Looked up once per token
  // of every transcript piece, so a flat open-addressing table with a cheap hash.
  class AliasIndex {
   public:
    void build(const std::vector<AliasEntry>& aliases);
    std::span<const std::uint32_t> find(std::string_view first_word) const;

   private:
    struct Slot {
      std::string_view key;
      std::uint32_t begin = 0, count = 0;
    };
    std::vector<Slot> slots_;  // size a power of two; empty key = free
    std::vector<std::uint32_t> entries_;
  };
  AliasIndex alias_index_;
  // One-word aliases longer than three letters, each spelling once: names a misheard word may be.
  struct Candidate {
    std::string_view word;
    std::uint64_t letters;  // which of a-z0-9 it holds
  };
  std::vector<Candidate> correction_candidates_;

  mutable std::shared_mutex lock_;  // guards translations_
  std::vector<Translation> translations_;
};

// Label of a reference in a translation's books ("John 3:16", "Psalm 23", "Jude 3-5").
std::string ref_label_books(std::span<const RawBook> books, const BibleRef& r);
// Text of a reference: the verses joined by single blanks, or a chapter's first verse.
std::string get_verse_books(std::span<const RawBook> books, const BibleRef& r);

// The short name shown for a translation that has none ("niv-imported" -> "NIV").
std::string default_abbrev(std::string_view id, std::string_view name);

// Builds the process-wide engine from the built-in texts and `folder`, unless one is installed.
void init_engine(const std::optional<std::filesystem::path>& folder, const Engine::Skipped& skipped = {});
// The process-wide engine; built from the built-in texts alone when nothing installed one yet.
Engine& engine();

}  // namespace quelt
