/*
 * Field-lookup helpers for request JSON: FieldFor maps a key to a field index, KindOf names a
 * value's JSON type for error texts, and AsInt64 narrows JSON integers to int64.
 */
#include "route/json_fields.h"

#include <limits>

namespace vantorix::route::detail {

namespace {

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<size_t> FieldFor(std::string_view key, const std::vector<std::string_view>& names) {
  // The exact pass runs first, so when two names differ only in case the exact one wins over an
  // earlier case-insensitive match.
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == key) return i;
  for (size_t i = 0; i < names.size(); ++i)
    if (EqualIgnoringAsciiCase(names[i], key)) return i;
  return std::nullopt;
}

std::string_view KindOf(const nlohmann::ordered_json& v) {
  if (v.is_string()) return "string";
  if (v.is_number()) return "number";
  if (v.is_boolean()) return "bool";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  if (v.is_null()) return "null";
  return "value";
}

std::optional<int64_t> AsInt64(const nlohmann::ordered_json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    // Unsigned values above the int64 maximum, such as 9223372036854775808, are refused rather
    // than wrapped to a negative number.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

}  // namespace vantorix::route::detail
