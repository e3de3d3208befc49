// Records described once. A struct lists its fields once, key and member; the same list decodes
// it when it is a command's argument struct, writes it as JSON when the core answers or sends it,
// and gives its TypeScript type in the pages' generated types. A record the core writes names
// itself too:
//   struct Folder {
//     std::string id, name, kind;
//     static constexpr const char* kRecord = "Folder";
//     static constexpr auto fields() {
//       return std::tuple{field("id", &Folder::id), field("name", &Folder::name),
//                         field("kind", &Folder::kind, "'video' | 'audio'")};
//     }
//   };
// json_of(folder) is then {"id": ..., "name": ..., "kind": ...}, in that order, and the pages'
// type is "{ id: string; name: string; kind: 'video' | 'audio' }": the two cannot disagree.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.hpp"

namespace app::commands {

// One field: its key on the wire and its member. `ts`, when given, is a TypeScript type narrower
// than the member's own (a text that takes only some values: "'video' | 'audio'"). A field made
// with omitted_when_none is an optional member whose key is left out when it holds none ("k?: T").
template <class S, class T>
struct Field {
  using type = T;
  const char* key;
  T S::*member;
  const char* ts = nullptr;
  bool omit_none = false;
};

template <class S, class T>
constexpr Field<S, T> field(const char* key, T S::*member, const char* ts = nullptr) {
  return {key, member, ts};
}

template <class S, class T>
constexpr Field<S, std::optional<T>> omitted_when_none(const char* key, std::optional<T> S::*member) {
  return {key, member, nullptr, true};
}

// The description of a record: its TypeScript name and its fields. A struct of our own carries
// them as static members (kRecord, fields()); a type defined elsewhere (the scripture engine's) is
// described by a specialization of Describe in the area that writes it.
template <class T>
struct Describe {};
template <class T>
requires requires {
  { T::kRecord } -> std::convertible_to<const char*>;
  T::fields();
}
struct Describe<T> {
  static constexpr const char* kRecord = T::kRecord;
  static constexpr auto fields() { return T::fields(); }
};

template <class T>
concept Record = requires {
  { Describe<T>::kRecord } -> std::convertible_to<const char*>;
  Describe<T>::fields();
};

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class T, class C, class A>
struct IsTextMap<std::map<std::string, T, C, A>> : std::true_type {};
template <class>
inline constexpr bool kNoWireForm = false;
}  // namespace detail

// A TypeScript type written as text, as a template argument (FreeJson below).
template <std::size_t N>
struct TsText {
  char text[N];
  constexpr TsText(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT(google-explicit-constructor)
};

// The escape hatch from described records: a JSON value the core passes through without owning
// its shape (a document the pages write and read back whole, a union of shapes), typed for the
// pages by the name it is given, which a Table::type declares. Every use is a shape the build
// cannot hold against its writer, so they stay few:
//   using ModelProgress = FreeJson<"ModelProgress">;  // models/downloads.hpp
template <TsText Ts>
struct FreeJson {
  Json json;
  static constexpr const char* kTs = Ts.text;
};
// The other escape hatch: JSON that R's writer made earlier (a cache of records read back whole,
// an answer a module keeps as it was written), passed through with R's type. The shape is R's,
// but the build does not see the writing: each use is counted beside FreeJson's.
template <class R>
struct Written {
  using Of = R;
  Json json;
};
namespace detail {
template <class T>
struct IsFreeJson : std::false_type {};
template <TsText Ts>
struct IsFreeJson<FreeJson<Ts>> : std::true_type {};
template <class T>
struct IsWritten : std::false_type {};
template <class R>
struct IsWritten<Written<R>> : std::true_type {};
}  // namespace detail

template <class Fields>
std::string fields_ts(const Fields& fields);

// The TypeScript type of a member: texts, booleans, numbers, null, optional values ("T | null"),
// lists ("T[]"), maps keyed by text ("Record<string, T>"), records by their name, free JSON by the
// name it is given, and raw JSON passed through ("unknown").
template <class T>
std::string ts_of() {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    return "string";
  } else if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_void_v<T>) {
    return "null";
  } else if constexpr (detail::IsFreeJson<T>::value) {
    return T::kTs;
  } else if constexpr (detail::IsWritten<T>::value) {
    return ts_of<typename T::Of>();
  } else if constexpr (detail::IsTextMap<T>::value) {
    return "Record<string, " + ts_of<typename T::mapped_type>() + ">";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (std::is_same_v<T, Json>) {
    return "unknown";
  } else if constexpr (Record<T>) {
    return Describe<T>::kRecord;
  } else if constexpr (requires { T::fields(); }) {
    return fields_ts(T::fields());  // a shape with no name of its own (the pages' events): inline
  } else if constexpr (detail::IsOptional<T>::value) {
    return ts_of<typename T::value_type>() + " | null";
  } else if constexpr (detail::IsVector<T>::value) {
    const std::string inner = ts_of<typename T::value_type>();
    return (inner.find(' ') == std::string::npos ? inner : "(" + inner + ")") + "[]";
  } else {
    static_assert(detail::kNoWireForm<T>, "a record member of a type with no wire form");
  }
}

// The TypeScript object type of a list of fields: "{ key: type; ... }" in field order.
template <class Fields>
std::string fields_ts(const Fields& fields) {
  std::string out = "{";
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& x) {
          using M = typename std::decay_t<decltype(x)>::type;
          out += first ? " " : "; ";
          first = false;
          out += x.key;
          if constexpr (detail::IsOptional<M>::value) {
            if (x.omit_none) {
              out += "?: ";
              out += x.ts ? std::string(x.ts) : ts_of<typename M::value_type>();
              return;
            }
          }
          out += ": ";
          out += x.ts ? std::string(x.ts) : ts_of<M>();
        };
        (one(f), ...);
      },
      fields);
  return out + " }";
}

// The TypeScript object type of a record, which the table declares under its name.
template <Record R>
std::string record_ts() {
  return fields_ts(Describe<R>::fields());
}

// The JSON the pages get for a value: records as objects in field order, none as null, lists as
// arrays.
template <class T>
Json json_of(const T& v) {
  if constexpr (Record<T>) {
    Json out = Json::object();
    auto one = [&](const auto& f) {
      const auto& member = v.*(f.member);
      if constexpr (detail::IsOptional<std::decay_t<decltype(member)>>::value) {
        if (f.omit_none && !member) return;
      }
      out[f.key] = json_of(member);
    };
    std::apply([&](const auto&... f) { (one(f), ...); }, Describe<T>::fields());
    return out;
  } else if constexpr (detail::IsOptional<T>::value) {
    return v ? json_of(*v) : Json(nullptr);
  } else if constexpr (detail::IsVector<T>::value) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(json_of(e));
    return out;
  } else if constexpr (detail::IsTextMap<T>::value) {
    Json out = Json::object();
    for (const auto& [k, e] : v) out[k] = json_of(e);
    return out;
  } else if constexpr (detail::IsFreeJson<T>::value || detail::IsWritten<T>::value) {
    return v.json;
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return Json(std::string(v));
  } else {
    return Json(v);
  }
}

}  // namespace app::commands
