// TileRange is a task's tile list held as per-level x/y ranges instead of tile records: its
// count, the tile at a position and the walk from one tile to the next are computed, so memory
// does not grow with the task. The order is by y, then zoom, then x, then the map type's tile
// types. Immutable after construction; safe to share between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "downloader/map_info.h"
#include "downloader/tile.h"

namespace vantorix::downloader {

// Highest zoom level a task may ask for: 2^30 tiles per axis still leave room in 64 bits.
inline constexpr int64_t kMaxZoom = 30;

struct TileXY {
  int64_t x = 0;
  int64_t y = 0;
};

// The slippy-map tile that holds a point at zoom z. Texts that do not parse count as 0;
// results that are not finite or do not fit 64 bits count as 0. x is clamped to n - 1 and has
// no lower clamp; y is not clamped. z must lie in 0..kMaxZoom.
TileXY getTilesCoordinate(const std::string& lng, const std::string& lat, int64_t z);

// Reads a coordinate text as a double: the whole text must be a decimal number (an optional
// sign, digits, point, exponent); anything else, or an out-of-range value, is nullopt.
std::optional<double> ParseCoordinate(const std::string& text);

struct MapTypes {
  std::vector<int64_t> tileTypes;  // in fetch order; empty for an unknown map type
  std::string consoleLine;         // "<number> string" for a numeric type, else empty
};

// The tile types of a map type value: text "0" -> 0; "1" -> 1, 2; "2" -> 0, 1, 2; "3" -> 3, 4.
// A number is read as its plain decimal text (2 -> "2", 2.5 -> "2.5"); other values give none.
MapTypes DecodeMapType(const nlohmann::ordered_json& type);

// Shortest decimal text of a double without exponent (2 -> "2", 2.5 -> "2.5").
std::string PlainNumberText(double v);

// The tiles of one zoom level: every x in [minX, maxX] and y in [minY, maxY].
struct LevelRange {
  int64_t z = 0;
  int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
};

class TileRange;

// A position in a TileRange's order; Next() yields tiles one after another.
class TileCursor {
 public:
  // The tile at the cursor and a step forward; nullopt at the end of the list.
  std::optional<Tile> Next();
  int64_t Position() const { return pos_; }

 private:
  friend class TileRange;
  const TileRange* range_ = nullptr;
  int64_t pos_ = 0;
  int64_t end_ = 0;
  int64_t y_ = 0;
  size_t level_ = 0;  // index into range_->levels_
  int64_t x_ = 0;
  size_t type_ = 0;   // index into range_->types_
};

struct TileRangeResult;

class TileRange {
 public:
  TileRange() = default;  // the empty list

  // Builds the list of a task for the given tile types. Refused (error text) when a zoom level
  // of a non-empty zoom range lies outside 0..kMaxZoom or the count does not fit 64 bits.
  static TileRangeResult Make(const MapInfo& info, const std::vector<int64_t>& tileTypes);

  int64_t Count() const { return count_; }
  // The tile at position pos (0 <= pos < Count()).
  Tile At(int64_t pos) const;
  // Walks positions [begin, end) in order.
  TileCursor Walk(int64_t begin, int64_t end) const;

  const std::vector<LevelRange>& Levels() const { return levels_; }
  const std::vector<int64_t>& Types() const { return types_; }

 private:
  friend class TileCursor;
  // Tiles of all levels with a row smaller than y.
  int64_t countBefore(int64_t y) const;
  // The y whose row holds position pos.
  int64_t rowOf(int64_t pos) const;
  void seek(TileCursor& c, int64_t pos) const;

  std::vector<LevelRange> levels_;  // non-empty levels, ascending zoom
  std::vector<int64_t> types_;
  int64_t count_ = 0;
  int64_t minRow_ = 0, maxRow_ = 0;  // the y span of all levels
};

struct TileRangeResult {
  TileRange range;
  std::string err;  // set when the task is refused
};

// Stage i of a split: positions [begin, end) of the task's order.
struct StageRange {
  int64_t begin = 0;
  int64_t end = 0;
  int64_t Count() const { return end - begin; }
};

// The split of `total` positions into `dividor` (>= 1) stages of total / dividor positions,
// the last taking the remainder.
StageRange StageOf(int64_t total, int64_t dividor, int64_t stage);

}  // namespace vantorix::downloader
