/*
 * Checks a verse hit from the console and copies it into a VerseHitArg. Control goes down from the
 * hit to its reference to each count, and the first refusal travels back up unchanged as text; an
 * empty string means success. After a refusal the output may be partly filled, so callers must
 * drop it.
 */
#include "scripture/records.hpp"

#include <utility>

namespace scripture {

namespace {

using app::commands::wire_type_name;

bool is_count(const Json& v) {
  // Both integer kinds count, since a value not below zero may also be held as signed: 3 passes,
  // while -1 and 3.0 are refused.
  if (v.is_number_unsigned()) return true;
  return v.is_number_integer() && v.get<std::int64_t>() >= 0;
}

// A count inside a hit: its own wording, as the hit's reader has always refused it.
std::string read_hit_count(const Json& v, std::uint64_t& out) {
  if (!is_count(v)) return "invalid type: " + wire_type_name(v) + ", expected an unsigned integer";
  out = v.get<std::uint64_t>();
  return {};
}

std::string read_bible_ref(const Json& r, BibleRefArg& out) {
  if (!r.is_object()) return "invalid type: " + wire_type_name(r) + ", expected struct BibleRef";
  for (auto [key, member] : {std::pair{"book", &BibleRefArg::book}, std::pair{"chapter", &BibleRefArg::chapter}}) {
    auto it = r.find(key);
    if (it == r.end()) return std::string("missing field `") + key + "`";
    if (auto why = read_hit_count(*it, out.*member); !why.empty()) return why;
  }
  for (auto [key, member] :
       {std::pair{"verse", &BibleRefArg::verse}, std::pair{"end_verse", &BibleRefArg::end_verse}}) {
    auto it = r.find(key);
    // Null means the same as absent here, whereas a null book or chapter is refused as a wrong
    // type.
    if (it == r.end() || it->is_null()) continue;
    std::uint64_t n = 0;
    if (auto why = read_hit_count(*it, n); !why.empty()) return why;
    out.*member = n;
  }
  return {};
}

}  // namespace

// The one reader of a hit sent back by the console.
std::string VerseHitArg::read(const Json& v, VerseHitArg& out) {
  if (!v.is_object()) return "invalid type: " + wire_type_name(v) + ", expected struct VerseHit";
  for (auto [key, member] : {std::pair{"label", &VerseHitArg::label}, std::pair{"text", &VerseHitArg::text},
                             std::pair{"translation", &VerseHitArg::translation}}) {
    auto it = v.find(key);
    if (it == v.end()) return std::string("missing field `") + key + "`";
    if (auto why = app::commands::read_value(*it, out.*member); !why.empty()) return why;
  }
  auto r = v.find("reference");
  if (r == v.end()) return "missing field `reference`";
  if (r->is_null()) return {};
  BibleRefArg ref;
  if (auto why = read_bible_ref(*r, ref); !why.empty()) return why;
  // Stored only once the whole reference has passed, so a refused one never leaves a half-read
  // reference in the hit.
  out.reference = ref;
  return {};
}

}  // namespace scripture
