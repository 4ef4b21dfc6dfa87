// Tile is one tile job; it travels by value through the engine's queues.
#pragma once

#include <cstdint>
#include <string>

namespace vantorix::downloader {

struct Tile {
  int64_t CountFail = 0;    // failed attempts already counted by the retry processor
  int64_t TilesType = 0;    // 0..4, the key into the tile-URL template table
  std::string TilesCol;     // tile y (row number, grows southward), decimal text
  std::string TilesRow;     // tile x (column number, grows eastward), decimal text
  std::string TilesLevel;   // zoom level, decimal text
  std::string TilesBinary;  // the fetched bytes; empty until fetched
};

}  // namespace vantorix::downloader
