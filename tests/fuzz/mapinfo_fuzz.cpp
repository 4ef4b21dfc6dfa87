// The task text of GET /v1/mapinfo/:info: strict Base64, then the JSON task, then the tile list
// and stage split the handler builds from an accepted task. The input is tried twice: as the
// path text itself, and as the decoded bytes (any bytes are the decoding of some text), so the
// JSON reader is reached without the fuzzer having to find valid Base64 first.
#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>

#include "downloader/tile_range.h"
#include "fuzz/fuzz_check.h"
#include "route/base64.h"
#include "route/map_info_json.h"

namespace {

using vantorix::downloader::MapInfo;
using vantorix::downloader::StageOf;
using vantorix::downloader::Tile;
using vantorix::downloader::TileRange;

// Tiles checked per list and stage: enough to cross rows, levels and stage edges, few enough
// that a task of 2^60 tiles costs what a task of ten does.
constexpr int64_t kWalk = 48;

// Position of a tile in the list's order: y, then zoom, then x, then the tile type's index.
std::tuple<int64_t, int64_t, int64_t, size_t> OrderKey(const TileRange& r, const Tile& t) {
  const auto& types = r.Types();
  const size_t typeIndex = std::find(types.begin(), types.end(), t.TilesType) - types.begin();
  return {std::stoll(t.TilesCol), std::stoll(t.TilesLevel), std::stoll(t.TilesRow), typeIndex};
}

void CheckInsideLevels(const TileRange& r, const Tile& t) {
  const int64_t x = std::stoll(t.TilesRow), y = std::stoll(t.TilesCol), z = std::stoll(t.TilesLevel);
  bool inside = false;
  for (const auto& l : r.Levels()) {
    inside = inside || (l.z == z && l.minX <= x && x <= l.maxX && l.minY <= y && y <= l.maxY);
  }
  FUZZ_CHECK(inside);
  const auto& types = r.Types();
  FUZZ_CHECK(std::find(types.begin(), types.end(), t.TilesType) != types.end());
}

// A walk over [begin, end) yields At(begin), At(begin + 1), ... in strictly rising order.
void CheckWalk(const TileRange& r, int64_t begin, int64_t end) {
  auto cursor = r.Walk(begin, end);
  int64_t pos = begin;
  std::optional<std::tuple<int64_t, int64_t, int64_t, size_t>> previous;
  while (auto t = cursor.Next()) {
    FUZZ_CHECK(pos < end);
    CheckInsideLevels(r, *t);
    const auto key = OrderKey(r, *t);
    if (previous) FUZZ_CHECK(*previous < key);
    previous = key;
    if (pos == begin || pos + 1 == end) {
      const Tile at = r.At(pos);
      FUZZ_CHECK(at.TilesCol == t->TilesCol && at.TilesRow == t->TilesRow &&
                 at.TilesLevel == t->TilesLevel && at.TilesType == t->TilesType);
    }
    ++pos;
  }
  FUZZ_CHECK(pos == end);
}

void CheckTask(const MapInfo& task) {
  const auto types = vantorix::downloader::DecodeMapType(task.Type);
  const auto made = TileRange::Make(task, types.tileTypes);
  if (!made.err.empty()) return;
  const TileRange& r = made.range;
  const int64_t count = r.Count();
  FUZZ_CHECK(count >= 0);
  if (count == 0) {
    FUZZ_CHECK(!r.Walk(0, 1).Next());
    return;
  }
  CheckWalk(r, 0, std::min(count, kWalk));
  CheckWalk(r, std::max<int64_t>(0, count - kWalk), count);
  CheckWalk(r, count / 2, std::min(count, count / 2 + kWalk));
  // Stages cover the list exactly once, in order; each stage's first tiles are the list's.
  for (int64_t dividor : {int64_t{1}, int64_t{3}, int64_t{1024}}) {
    int64_t next = 0;
    for (int64_t s = 0; s < dividor; ++s) {
      const auto stage = StageOf(count, dividor, s);
      FUZZ_CHECK(stage.begin == next && stage.Count() >= 0);
      next = stage.end;
      if (dividor < 1024 && stage.Count() > 0) CheckWalk(r, stage.begin, std::min(stage.end, stage.begin + 4));
    }
    FUZZ_CHECK(next == count);
  }
}

// The JSON path: decode, and an accepted task reads back the same from its written form.
void CheckJson(const std::string& text) {
  const auto decoded = vantorix::route::DecodeMapInfo(text);
  if (!decoded.ok) {
    FUZZ_CHECK(!decoded.error.empty());
    return;
  }
  const MapInfo& m = decoded.info;
  const auto again = vantorix::route::DecodeMapInfo(vantorix::route::MapInfoJson(m).dump());
  FUZZ_CHECK(again.ok);
  const MapInfo& a = again.info;
  FUZZ_CHECK(a.Type == m.Type && a.MinZ == m.MinZ && a.MaxZ == m.MaxZ && a.DbPath == m.DbPath &&
             a.MinLng == m.MinLng && a.MaxLng == m.MaxLng && a.MinLat == m.MinLat &&
             a.MaxLat == m.MaxLat && a.Language == m.Language);
  CheckTask(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (const auto bytes = vantorix::route::DecodeBase64Strict(input)) {
    // Strict: the accepted text is the one spelling of its bytes.
    FUZZ_CHECK(vantorix::route::EncodeBase64(*bytes) == input);
    CheckJson(*bytes);
  }
  const auto back = vantorix::route::DecodeBase64Strict(vantorix::route::EncodeBase64(input));
  FUZZ_CHECK(back && *back == input);
  CheckJson(input);
  return 0;
}
