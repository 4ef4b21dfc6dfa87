// The task's tile list built the plain way, for checking the computed order against it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "downloader/map_info.h"
#include "downloader/tile.h"
#include "downloader/tile_range.h"

namespace vantorix::downloader::testing {

// Zoom, x, y, type, then a stable sort by y.
inline std::vector<Tile> Materialise(const MapInfo& task, const std::vector<int64_t>& types) {
  std::vector<Tile> list;
  for (int64_t z = task.MinZ; z <= task.MaxZ; ++z) {
    TileXY lo = getTilesCoordinate(task.MinLng, task.MinLat, z);
    TileXY hi = getTilesCoordinate(task.MaxLng, task.MaxLat, z);
    for (int64_t x = lo.x; x <= hi.x; ++x)
      for (int64_t y = lo.y; y <= hi.y; ++y)
        for (int64_t type : types) {
          Tile t;
          t.TilesType = type;
          t.TilesRow = std::to_string(x);
          t.TilesCol = std::to_string(y);
          t.TilesLevel = std::to_string(z);
          list.push_back(t);
        }
  }
  std::stable_sort(list.begin(), list.end(), [](const Tile& a, const Tile& b) {
    return std::stoll(a.TilesCol) < std::stoll(b.TilesCol);
  });
  return list;
}

inline std::vector<Tile> Materialise(const MapInfo& task) {
  return Materialise(task, DecodeMapType(task.Type).tileTypes);
}

}  // namespace vantorix::downloader::testing
