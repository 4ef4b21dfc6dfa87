/*
 * Converts between task JSON and downloader::MapInfo. DecodeMapInfo parses the text, maps each key
 * to a Field through the shared FieldNames table, type-checks the value and fills a fresh MapInfo.
 * MapInfoJson writes the members back under the same names, in table order.
 */
#include "route/map_info_json.h"

#include <string_view>
#include <vector>

#include "route/json_fields.h"

namespace vantorix::route {

using nlohmann::ordered_json;

namespace {

// The enumerators are indices into FieldNames, so both must stay in the same order.
enum Field : size_t { kType, kMinZ, kMaxZ, kDbPath, kMinLng, kMaxLng, kMinLat, kMaxLat, kLang };

const std::vector<std::string_view>& FieldNames() {
  static const std::vector<std::string_view> names = {"type",   "minZ",   "maxZ",   "DbPath", "minLng",
                                                      "maxLng", "minLat", "maxLat", "lang"};
  return names;
}

std::string TypeError(std::string_view key, const ordered_json& v, std::string_view want) {
  // Any number is described as "a number" whatever its exact kind; minZ given as "3" yields
  // "cannot read a string into MapInfo.minZ of type int64".
  return "cannot read " + std::string(v.is_number() ? "a number" : "a " + std::string(detail::KindOf(v))) +
         " into MapInfo." + std::string(key) + " of type " + std::string(want);
}

}  // namespace

MapInfoDecode DecodeMapInfo(const std::string& text) {
  MapInfoDecode out;
  ordered_json doc;
  try {
    doc = ordered_json::parse(text);
  } catch (const ordered_json::exception& e) {
    out.error = e.what();
    return out;
  }
  if (!doc.is_object()) {
    out.error = "cannot read " + std::string(detail::KindOf(doc)) + " into MapInfo: a JSON object is required";
    return out;
  }
  downloader::MapInfo m;
  // ordered_json keeps the document's key order, so when two keys name the same field (for example
  // "minZ" and "MINZ") the later one is applied last.
  for (const auto& [key, v] : doc.items()) {
    const auto field = detail::FieldFor(key, FieldNames());
    if (!field) continue;
    if (*field == kType) {
      // type is stored before the null check, so a null type is kept as null rather than skipped.
      m.Type = v;
      continue;
    }
    if (v.is_null()) continue;
    if (*field == kMinZ || *field == kMaxZ) {
      const auto n = detail::AsInt64(v);
      if (!n) {
        out.error = TypeError(key, v, "int64");
        return out;
      }
      (*field == kMinZ ? m.MinZ : m.MaxZ) = *n;
      continue;
    }
    if (!v.is_string()) {
      out.error = TypeError(key, v, "string");
      return out;
    }
    std::string s = v.get<std::string>();
    switch (*field) {
      case kDbPath: m.DbPath = std::move(s); break;
      case kMinLng: m.MinLng = std::move(s); break;
      case kMaxLng: m.MaxLng = std::move(s); break;
      case kMinLat: m.MinLat = std::move(s); break;
      case kMaxLat: m.MaxLat = std::move(s); break;
      case kLang: m.Language = std::move(s); break;
      default: break;
    }
  }
  out.ok = true;
  out.info = std::move(m);
  return out;
}

ordered_json MapInfoJson(const downloader::MapInfo& m) {
  ordered_json j = ordered_json::object();
  j["type"] = m.Type;
  j["minZ"] = m.MinZ;
  j["maxZ"] = m.MaxZ;
  j["DbPath"] = m.DbPath;
  j["minLng"] = m.MinLng;
  j["maxLng"] = m.MaxLng;
  j["minLat"] = m.MinLat;
  j["maxLat"] = m.MaxLat;
  j["lang"] = m.Language;
  return j;
}

}  // namespace vantorix::route
