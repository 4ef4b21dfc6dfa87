// Helpers for reading request JSON into records field by field, the way the page's other
// server reads them: a key names a field exactly or, failing that, ignoring ASCII case;
// unknown keys are ignored; null leaves a field as it was. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantorix::route::detail {

// Index in `names` of the field that `key` names, or nullopt for an unknown key.
std::optional<size_t> FieldFor(std::string_view key, const std::vector<std::string_view>& names);

// The JSON type name used in error texts ("string", "number", "object", ...).
std::string_view KindOf(const nlohmann::ordered_json& v);

// A JSON integer that fits in 64 signed bits; numbers with a fraction or exponent are refused.
std::optional<int64_t> AsInt64(const nlohmann::ordered_json& v);

}  // namespace vantorix::route::detail
