/*
 * Turns a task's bounding box and zoom span into one tile rectangle per zoom level and answers
 * position queries over them without storing any tile. Make converts the corner coordinates to
 * slippy-map tiles at each zoom, keeps the non-empty levels and sums their counts in 128-bit
 * arithmetic, refusing totals beyond int64. countBefore counts the tiles in rows above a y across
 * all levels; rowOf binary-searches it to find a position's row, and seek then walks that row's
 * levels to place a cursor. Next steps a cursor in the same y, level, x, type order, so Walk and
 * At agree with Count.
 */
#include "downloader/tile_range.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/report.h"

namespace vantorix::downloader {

namespace {

using Wide = __int128;  // counts and spans of far-apart rows do not fit 64 bits on the way

// Ceiling for every count and position, since Count() and cursor positions are int64.
constexpr Wide kMaxCount = std::numeric_limits<int64_t>::max();

// A double that is finite and inside the 64-bit range as an integer, else 0.
int64_t IntegerOrZero(double v) {
  // NaN or infinity maps to 0, and so does a value outside the int64 range below, so the cast
  // stays defined.
  if (!std::isfinite(v)) return 0;
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (v >= 9223372036854775808.0 || v < -9223372036854775808.0) return 0;
  return static_cast<int64_t>(v);
}

// Inclusive spans taken in 128 bits so extreme bounds cannot overflow: minX 3, maxX 5 gives width
// 3.
Wide Width(const LevelRange& l) { return Wide(l.maxX) - l.minX + 1; }
Wide Height(const LevelRange& l) { return Wide(l.maxY) - l.minY + 1; }

}  // namespace

std::optional<double> ParseCoordinate(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars rejects a leading '+', so one is stripped here; "+-5" and "++5" are refused rather
  // than letting from_chars read the second sign.
  if (first != last && *first == '+') {
    ++first;
    if (first != last && (*first == '-' || *first == '+')) return std::nullopt;
  }
  if (first == last) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  // Trailing text fails the whole parse: "12.5" gives 12.5, "12.5x" gives nullopt.
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return v;
}

TileXY getTilesCoordinate(const std::string& lng, const std::string& lat, int64_t z) {
  const double lambda = ParseCoordinate(lng).value_or(0.0);
  const double latDeg = ParseCoordinate(lat).value_or(0.0);
  // n is 2^z with z clamped. At z 1, lng 0 gives ((0+180)/360)*2 = 1 and lat 0 gives log(0+1) = 0,
  // so (1/2)*2 = 1: tile (1, 1).
  const double n = std::ldexp(1.0, static_cast<int>(std::clamp<int64_t>(z, 0, kMaxZoom)));
  const double phi = latDeg * M_PI / 180.0;
  // Keeps lng 180 inside the grid: at z 1 it would give 2, clamped to 1.
  const double x = std::min(std::floor(((lambda + 180.0) / 360.0) * n), n - 1);
  const double y = std::floor(((1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / M_PI) / 2.0) * n);
  return {IntegerOrZero(x), IntegerOrZero(y)};
}

std::string PlainNumberText(double v) {
  // Fixed notation never uses an exponent, so even the largest double's 300-plus digits are
  // written out; the buffer is sized for that, and a failure gives empty text.
  char buf[400];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buf, ptr);
}

MapTypes DecodeMapType(const nlohmann::ordered_json& type) {
  MapTypes out;
  std::string text;
  if (type.is_string()) {
    text = type.get<std::string>();
  } else if (type.is_number()) {
    // Numbers go through their plain text, so 2.0 matches "2" while 2.5 matches no case and leaves
    // tileTypes empty, though consoleLine is still set.
    const double v = type.get<double>();
    text = PlainNumberText(v);
    out.consoleLine = common::ShortestNumberText(v) + " string";
  } else {
    return out;
  }
  if (text == "0") out.tileTypes = {0};
  else if (text == "1") out.tileTypes = {1, 2};
  else if (text == "2") out.tileTypes = {0, 1, 2};
  else if (text == "3") out.tileTypes = {3, 4};
  return out;
}

TileRangeResult TileRange::Make(const MapInfo& info, const std::vector<int64_t>& tileTypes) {
  TileRangeResult out;
  // A reversed zoom span is checked before the bounds, so it yields an empty range with no error
  // even when out of bounds.
  if (info.MinZ > info.MaxZ) return out;
  if (info.MinZ < 0 || info.MaxZ > kMaxZoom) {
    out.err = "zoom levels must lie between 0 and " + std::to_string(kMaxZoom);
    return out;
  }
  if (tileTypes.empty()) return out;
  TileRange& r = out.range;
  r.types_ = tileTypes;
  Wide total = 0;
  for (int64_t z = info.MinZ; z <= info.MaxZ; ++z) {
    const TileXY lo = getTilesCoordinate(info.MinLng, info.MinLat, z);
    const TileXY hi = getTilesCoordinate(info.MaxLng, info.MaxLat, z);
    LevelRange l{z, lo.x, hi.x, lo.y, hi.y};
    // A level whose corner tiles come out reversed in x or y is skipped and adds nothing to the
    // count.
    if (l.minX > l.maxX || l.minY > l.maxY) continue;
    const Wide perType = Width(l) * Height(l);  // < 2^128 / 2: both factors < 2^64
    if (perType > kMaxCount) {
      out.err = "the task has too many tiles to count";
      return out;
    }
    total += perType * static_cast<Wide>(tileTypes.size());
    // Checked after every level, so the running total is within int64 before the next level is
    // added.
    if (total > kMaxCount) {
      out.err = "the task has too many tiles to count";
      return out;
    }
    r.levels_.push_back(l);
  }
  if (r.levels_.empty()) {
    // With no level kept, the types are dropped too, so the result equals the default empty list.
    r.types_.clear();
    return out;
  }
  r.count_ = static_cast<int64_t>(total);
  // The y span of all levels bounds rowOf's binary search.
  r.minRow_ = r.levels_.front().minY;
  r.maxRow_ = r.levels_.front().maxY;
  for (const auto& l : r.levels_) {
    r.minRow_ = std::min(r.minRow_, l.minY);
    r.maxRow_ = std::max(r.maxRow_, l.maxY);
  }
  return out;
}

int64_t TileRange::countBefore(int64_t y) const {
  Wide sum = 0;
  const Wide types = static_cast<Wide>(types_.size());
  for (const auto& l : levels_) {
    // Rows of this level above y, clamped to 0..height. Level minY 10, maxY 12, width 4, two
    // types: y 12 gives 2 rows, so 16 tiles.
    const Wide rows = std::clamp<Wide>(Wide(y) - l.minY, 0, Height(l));
    sum += rows * Width(l) * types;
  }
  return static_cast<int64_t>(sum);
}

int64_t TileRange::rowOf(int64_t pos) const {
  // The largest y whose preceding rows hold at most pos tiles: the row that holds pos.
  Wide lo = minRow_, hi = maxRow_;
  while (lo < hi) {
    // mid rounds up so that lo = mid always moves forward. Over an empty row the count does not
    // grow, so the largest matching y is the next row that has tiles.
    const Wide mid = lo + (hi - lo + 1) / 2;
    if (countBefore(static_cast<int64_t>(mid)) <= pos) lo = mid;
    else hi = mid - 1;
  }
  return static_cast<int64_t>(lo);
}

void TileRange::seek(TileCursor& c, int64_t pos) const {
  c.range_ = this;
  c.pos_ = pos;
  // A position at or past the end leaves the cursor exhausted, so Next returns nullopt.
  if (pos >= c.end_) return;
  c.y_ = rowOf(pos);
  Wide offset = Wide(pos) - countBefore(c.y_);
  const Wide types = static_cast<Wide>(types_.size());
  for (size_t i = 0; i < levels_.size(); ++i) {
    const LevelRange& l = levels_[i];
    if (c.y_ < l.minY || c.y_ > l.maxY) continue;
    const Wide rowTiles = Width(l) * types;
    // Levels share a row in ascending zoom order, each taking width times types positions. Offset
    // 5 with two types in a level of width 4: 5 < 8, so x is minX + 2 and the type index is 1.
    if (offset < rowTiles) {
      c.level_ = i;
      c.x_ = static_cast<int64_t>(l.minX + offset / types);
      c.type_ = static_cast<size_t>(offset % types);
      return;
    }
    offset -= rowTiles;
  }
}

Tile TileRange::At(int64_t pos) const {
  // pos must lie in 0..Count()-1; otherwise Next gives nullopt and the dereference is not valid.
  TileCursor c = Walk(pos, pos + 1);
  return *c.Next();
}

TileCursor TileRange::Walk(int64_t begin, int64_t end) const {
  TileCursor c;
  // end is capped at Count() and a negative begin is raised to 0.
  c.end_ = std::min(end, count_);
  seek(c, std::max<int64_t>(begin, 0));
  return c;
}

std::optional<Tile> TileCursor::Next() {
  if (range_ == nullptr || pos_ >= end_) return std::nullopt;
  const auto& levels = range_->levels_;
  const auto& types = range_->types_;
  Tile t;
  t.TilesType = types[type_];
  // The record's TilesCol carries y and TilesRow carries x.
  t.TilesCol = std::to_string(y_);
  t.TilesRow = std::to_string(x_);
  t.TilesLevel = std::to_string(levels[level_].z);
  // After the last position the state is not advanced, so no search runs past the final row.
  if (++pos_ >= end_) return t;

  // Step: next type, next x, next level holding this row, then the next row that has tiles.
  if (++type_ < types.size()) return t;
  type_ = 0;
  if (x_ < levels[level_].maxX) {
    ++x_;
    return t;
  }
  for (size_t i = level_ + 1; i < levels.size(); ++i) {
    if (y_ >= levels[i].minY && y_ <= levels[i].maxY) {
      level_ = i;
      x_ = levels[i].minX;
      return t;
    }
  }
  // The next row with tiles: the row below, or the first row of a level that starts later.
  int64_t next = std::numeric_limits<int64_t>::max();
  for (const auto& l : levels) {
    // A level reaching below y continues at y+1 when it already covers y, or at its own first row
    // when it starts later; the smallest such row is next.
    if (l.maxY > y_) next = std::min(next, l.minY > y_ ? l.minY : y_ + 1);
  }
  y_ = next;
  for (size_t i = 0; i < levels.size(); ++i) {
    if (y_ >= levels[i].minY && y_ <= levels[i].maxY) {
      level_ = i;
      x_ = levels[i].minX;
      break;
    }
  }
  return t;
}

StageRange StageOf(int64_t total, int64_t dividor, int64_t stage) {
  // An invalid split gives the empty range at total. Total 10 in 3 stages: n is 3, so the stages
  // are [0,3), [3,6) and [6,10).
  if (dividor < 1 || stage < 0 || stage >= dividor) return {total, total};
  const int64_t n = total / dividor;
  const int64_t begin = n * stage;
  const int64_t end = stage == dividor - 1 ? total : n * (stage + 1);
  return {begin, end};
}

}  // namespace vantorix::downloader
