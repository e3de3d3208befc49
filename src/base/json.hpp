// The JSON value type of the core. Records are written with their keys in declared order, so the
// core uses nlohmann's insertion-ordered variant throughout; objects whose keys must be sorted are
// built in sorted order (or with sorted_object below).
#pragma once

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// A plain nlohmann::json keeps its keys in ascending byte order; converting it gives an ordered
// object with the same order.
inline Json sorted_object(const nlohmann::json& j) { return Json::parse(j.dump()); }
