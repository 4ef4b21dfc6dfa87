// MapInfo is a download task: map type, zoom range, database path, rectangle and label language.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vantorix::downloader {

struct MapInfo {
  nlohmann::ordered_json Type;  // type: kept in the form received (text, number, null, ...)
  int64_t MinZ = 0;             // minZ
  int64_t MaxZ = 0;             // maxZ
  std::string DbPath;           // DbPath (under its field name)
  std::string MinLng;           // minLng: west edge
  std::string MaxLng;           // maxLng: east edge
  std::string MinLat;           // minLat: NORTH edge (the larger latitude)
  std::string MaxLat;           // maxLat: SOUTH edge (the smaller latitude)
  std::string Language;         // lang: "zh" selects the Chinese template table
};

}  // namespace vantorix::downloader
