// The live lookup: carries a little state from one transcript piece to the next (the last
// words, the labels already reported, the book and chapter in view) so that references split
// across pieces, or a verse said without its book, still resolve. No lock of its own: the
// shell keeps one instance behind a mutex and holds it for one call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/engine.hpp"

namespace quelt {

// Wall-clock time as Unix seconds (with fractions); 0 when the clock reads before 1970.
double unix_now();

// Whether something set at `at` may still be used at `now`: 0 <= now - at <= window.
// A clock that stepped backwards gives a negative age, which counts as expired: what was set
// "in the future" cannot be known to be recent, and a stale book on the wall is worse than
// none.
bool within_window(double now, double at, double window);

class LiveLookup {
 public:
  static constexpr std::size_t TAIL_TOKENS = 4;
  static constexpr double TAIL_WINDOW_S = 30;
  static constexpr double CONTEXT_WINDOW_S = 600;

  struct Context {
    std::uint64_t book = 0;
    std::uint64_t chapter = 0;
    double at = 0;
  };

  // Lookups go to `eng`; without one, to the process-wide engine().
  explicit LiveLookup(const Engine* eng = nullptr) : engine_(eng) {}

  // The hits for one transcript piece, with carried-over and follow-up hits; a commit (a
  // final piece) also updates the state. `now` is Unix seconds.
  std::vector<VerseHit> lookup(std::string_view text, TrId translation, bool commit, double now);
  // The follow-ups of verse and chapter keywords added to `hits`, superseded whole-chapter
  // hits removed. Reads the context, changes nothing.
  std::vector<VerseHit> resolve(std::string_view text, TrId translation, std::vector<VerseHit> hits, double now) const;
  // Forgets the context and the carried words; tail_at stays.
  void reset();
  // What the shell's set_live_context does: the verse on screen sets the context.
  void set_context(std::uint64_t book, std::uint64_t chapter, double now);

  const std::optional<Context>& context() const { return context_; }
  const std::vector<std::string>& tail() const { return tail_; }
  const std::vector<std::string>& labels() const { return labels_; }
  double tail_at() const { return tail_at_; }

 private:
  const Engine& eng() const;
  bool tail_fresh(double now) const;
  std::string joined_with_tail(std::string_view text) const;

  const Engine* engine_;
  std::optional<Context> context_;
  std::vector<std::string> tail_;
  std::vector<std::string> labels_;
  double tail_at_ = 0;
};

}  // namespace quelt
