/*
 * Checks the tile arithmetic against plain constructions: getTilesCoordinate's edge cases,
 * DecodeMapType, TileRange::Make's refusals and counts, StageOf's split, and random tasks compared
 * position by position with Materialise. TileRange answers Count, At(position) and Walk(begin,
 * end), whose TileCursor yields tiles in order until it comes back empty. StageOf cuts positions 0
 * to Count into dividor contiguous stages, and walking each stage must reproduce the same slice of
 * the list. The order under test is by y, then zoom, x and type, as Materialise's stable sort by y
 * leaves it.
 */
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "downloader/tile_range.h"
#include "materialised_list.h"

namespace vantorix::downloader {
namespace {

// Unlike the fixture's Task, this one leaves DbPath and Language at their defaults, and nothing
// here reads them.
MapInfo Task(nlohmann::ordered_json type, int64_t minZ, int64_t maxZ, std::string minLng,
             std::string maxLng, std::string minLat, std::string maxLat) {
  MapInfo m;
  m.Type = std::move(type);
  m.MinZ = minZ;
  m.MaxZ = maxZ;
  m.MinLng = std::move(minLng);
  m.MaxLng = std::move(maxLng);
  m.MinLat = std::move(minLat);
  m.MaxLat = std::move(maxLat);
  return m;
}

// CountFail and TilesBinary are included so that computed tiles must also match a default-built
// Tile in those fields.
std::string Key(const Tile& t) {
  return t.TilesLevel + "/" + t.TilesRow + "/" + t.TilesCol + "/" + std::to_string(t.TilesType) + "/" +
         std::to_string(t.CountFail) + "/" + t.TilesBinary;
}

// At zoom 3, longitude 180 gives (180+180)/360*8 = 8, one past the last column, and lands in
// column 7. Longitude -190 gives floor(-0.22) = -1, since only the upper side is clamped. A text
// counts as a number only as a whole: blanks or stray characters make it 0, while a plus sign,
// exponent form, nan and inf are all read.
TEST(TileCoordinate, FormulaEdges) {
  struct Case {
    const char* name;
    std::string lng, lat;
    int64_t z;
    int64_t x, y;
  };
  const std::vector<Case> cases = {
      {"longitude 180 falls into the last column", "180", "0", 3, 7, 4},
      {"longitude -180 is column 0", "-180", "0", 3, 0, 4},
      {"north edge of the projection", "0", "85.0511", 1, 1, 0},
      {"south edge of the projection", "0", "-85.0511", 1, 1, 1},
      {"beyond the north edge y is negative", "0", "89", 1, 1, -1},
      {"beyond the south edge y reaches n", "0", "-89", 1, 1, 2},
      {"west of -180 has no lower clamp", "-190", "0", 3, -1, 4},
      {"unparseable texts count as 0", "abc", "12x", 3, 4, 4},
      {"empty texts count as 0", "", "", 2, 2, 2},
      {"blanks make a text unparseable", " 10", "10 ", 2, 2, 2},
      {"leading plus is a number", "+180", "+0", 3, 7, 4},
      {"exponent form is a number", "1.8e2", "0e0", 3, 7, 4},
      {"NaN gives 0", "nan", "nan", 3, 0, 0},
      {"infinite longitude is clamped, infinite latitude gives 0", "inf", "inf", 3, 7, 0},
      {"far outside the 64-bit range gives 0", "-1e300", "0", 30, 0, 1 << 29},
      {"zoom 0 is one tile", "123.4", "-45.6", 0, 0, 0},
      {"Greenwich and equator at zoom 30", "0", "0", 30, 1 << 29, 1 << 29},
      {"a city at zoom 18", "116.391", "39.907", 18, 215825, 99330},
  };
  for (const auto& c : cases) {
    TileXY t = getTilesCoordinate(c.lng, c.lat, c.z);
    EXPECT_EQ(t.x, c.x) << c.name;
    EXPECT_EQ(t.y, c.y) << c.name;
  }
}

// Only the exact texts 0 to 3 select layers, so padded text is refused. A JSON number is turned
// into text first, which is what the console line shows: 2 and 2.0 become 2, while 2.5 and 1e+06
// match no type. Null, booleans and arrays give no layers and print nothing.
TEST(MapType, DecodesTextNumbersAndRefusesTheRest) {
  struct Case {
    const char* name;
    nlohmann::ordered_json type;
    std::vector<int64_t> types;
    std::string console;
  };
  const std::vector<Case> cases = {
      {"road map", "0", {0}, ""},
      {"satellite with labels", "1", {1, 2}, ""},
      {"both google layers", "2", {0, 1, 2}, ""},
      {"gaode", "3", {3, 4}, ""},
      {"unknown text", "4", {}, ""},
      {"padded text", " 1", {}, ""},
      {"number 2", 2, {0, 1, 2}, "2 string"},
      {"number 2.0", 2.0, {0, 1, 2}, "2 string"},
      {"number 2.5", 2.5, {}, "2.5 string"},
      {"number 1e6", 1e6, {}, "1e+06 string"},
      {"unsigned 3", nlohmann::ordered_json(uint64_t{3}), {3, 4}, "3 string"},
      {"null", nullptr, {}, ""},
      {"true", true, {}, ""},
      {"array", nlohmann::ordered_json::array({1}), {}, ""},
  };
  for (const auto& c : cases) {
    MapTypes m = DecodeMapType(c.type);
    EXPECT_EQ(m.tileTypes, c.types) << c.name;
    EXPECT_EQ(m.consoleLine, c.console) << c.name;
  }
}

// Refused tasks carry an error; empty ones do not. An inverted zoom pair is empty even when both
// zooms exceed 30, so that check comes before the zoom limit. A west edge of -1e9 makes the x span
// at high zooms so wide that the total over zoom 0 to 30 passes int64.
TEST(TileRange, RefusesZoomOutsideRangeAndUncountableTasks) {
  struct Case {
    const char* name;
    MapInfo task;
  };
  const std::vector<Case> refused = {
      {"negative zoom", Task("0", -1, 3, "0", "1", "1", "0")},
      {"zoom beyond 30", Task("0", 3, 31, "0", "1", "1", "0")},
      {"far beyond", Task("0", 0, 1000, "0", "1", "1", "0")},
      {"more tiles than 64 bits hold", Task("2", 0, 30, "-1e9", "180", "89.9", "-89.9")},
  };
  for (const auto& c : refused) {
    TileRangeResult r = TileRange::Make(c.task, DecodeMapType(c.task.Type).tileTypes);
    EXPECT_FALSE(r.err.empty()) << c.name;
    EXPECT_EQ(r.range.Count(), 0) << c.name;
  }
  const std::vector<Case> empty = {
      {"minZ above maxZ", Task("0", 5, 4, "0", "1", "1", "0")},
      {"minZ above maxZ, both out of range", Task("0", 40, 35, "0", "1", "1", "0")},
      {"north edge south of the south edge", Task("0", 3, 5, "0", "10", "-10", "10")},
      {"west edge east of the east edge", Task("0", 3, 5, "50", "0", "10", "-10")},
      {"unknown map type", Task("9", 3, 5, "0", "10", "10", "-10")},
  };
  for (const auto& c : empty) {
    TileRangeResult r = TileRange::Make(c.task, DecodeMapType(c.task.Type).tileTypes);
    EXPECT_TRUE(r.err.empty()) << c.name;
    EXPECT_EQ(r.range.Count(), 0) << c.name;
  }
}

// Zoom z has 4^z tiles, so the sum over zoom 0 to 30 is (4^31 - 1) / 3. Three layers make that
// 2^62 - 1, about 4.6e18, still within int64.
TEST(TileRange, WholeWorldAtEveryZoomIsCountedExactly) {
  // The projection's edges: at every zoom y runs from 0 to n - 1.
  MapInfo t = Task("2", 0, 30, "-180", "180", "85.05112877", "-85.05112877");
  TileRangeResult r = TileRange::Make(t, {0, 1, 2});
  ASSERT_TRUE(r.err.empty()) << r.err;
  __int128 expected = 0;
  for (int z = 0; z <= 30; ++z) expected += __int128(1) << (2 * z);
  EXPECT_EQ(r.range.Count(), static_cast<int64_t>(expected * 3));
  // The last tile: the largest y at zoom 30, the last column, the last type.
  Tile last = r.range.At(r.range.Count() - 1);
  EXPECT_EQ(last.TilesLevel, "30");
  EXPECT_EQ(last.TilesCol, std::to_string((int64_t{1} << 30) - 1));
  EXPECT_EQ(last.TilesRow, std::to_string((int64_t{1} << 30) - 1));
  EXPECT_EQ(last.TilesType, 2);
}

TEST(TileRange, SatelliteOverTwoByThreeTilesIsOrderedByYThenXThenType) {
  // Zoom 3: x 4..5, y 2..4.
  MapInfo t = Task("1", 3, 3, "1", "89", "60", "-30");
  TileRangeResult r = TileRange::Make(t, {1, 2});
  ASSERT_EQ(r.range.Count(), 12);
  std::vector<std::string> got;
  TileCursor cur = r.range.Walk(0, 12);
  while (auto tile = cur.Next()) got.push_back(tile->TilesCol + "," + tile->TilesRow + "," + std::to_string(tile->TilesType));
  // TilesCol holds y and TilesRow holds x, so each entry reads y,x,type.
  const std::vector<std::string> want = {"2,4,1", "2,4,2", "2,5,1", "2,5,2", "3,4,1", "3,4,2",
                                         "3,5,1", "3,5,2", "4,4,1", "4,4,2", "4,5,1", "4,5,2"};
  EXPECT_EQ(got, want);
}

// Each stage but the last holds total / dividor positions, and the last adds the remainder. For
// example, 10 in 3 gives 3, 3 and 10 - 6 = 4, while 3 in 5 rounds down to 0 and leaves four empty
// stages. Stages must also join end to begin and finish at total.
TEST(StageSplit, PositionRanges) {
  struct Case {
    const char* name;
    int64_t total, dividor;
    std::vector<int64_t> counts;
  };
  const std::vector<Case> cases = {
      {"10 in 3", 10, 3, {3, 3, 4}},
      {"3 in 5: four empty stages", 3, 5, {0, 0, 0, 0, 3}},
      {"one stage", 7, 1, {7}},
      {"even split", 8, 4, {2, 2, 2, 2}},
      {"nothing", 0, 2, {0, 0}},
  };
  for (const auto& c : cases) {
    int64_t next = 0;
    for (int64_t i = 0; i < c.dividor; ++i) {
      StageRange s = StageOf(c.total, c.dividor, i);
      EXPECT_EQ(s.begin, next) << c.name << " stage " << i;
      EXPECT_EQ(s.Count(), c.counts[i]) << c.name << " stage " << i;
      next = s.end;
    }
    EXPECT_EQ(next, c.total) << c.name;
  }
}

TEST(TileRange, MatchesTheMaterialisedListOnRandomTasks) {
  // A fixed seed makes any failing round reproducible from its printed name.
  std::mt19937_64 rng(20240501);
  auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto pick = [&rng](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  const std::vector<nlohmann::ordered_json> typeValues = {"0", "1", "2", "3", 2, "x"};
  int nonEmpty = 0;
  for (int round = 0; round < 400; ++round) {
    // East may lie west of west, south may lie north of north, maxZ may be one below minZ, and
    // west reaches -200, so empty and off-edge tasks are drawn too.
    const double west = uniform(-200, 180), east = west + uniform(-5, 120);
    const double north = uniform(-60, 89.9), south = north - uniform(-5, 100);
    const int64_t minZ = pick(0, 5), maxZ = minZ + pick(-1, 3);
    MapInfo task = Task(typeValues[pick(0, typeValues.size() - 1)], minZ, maxZ, std::to_string(west),
                        std::to_string(east), std::to_string(north), std::to_string(south));
    const std::string name = "round " + std::to_string(round) + " " + task.MinLng + "," + task.MinLat + " " +
                             task.MaxLng + "," + task.MaxLat + " z" + std::to_string(minZ) + "-" +
                             std::to_string(maxZ);
    const std::vector<int64_t> types = DecodeMapType(task.Type).tileTypes;
    TileRangeResult r = TileRange::Make(task, types);
    // Zooms stay at 8 or below, so no drawn task may be refused.
    ASSERT_TRUE(r.err.empty()) << name;
    const std::vector<Tile> want = testing::Materialise(task, types);
    ASSERT_EQ(r.range.Count(), static_cast<int64_t>(want.size())) << name;
    if (want.empty()) continue;
    ++nonEmpty;

    const int64_t total = r.range.Count();
    // Every position on its own, and the stages walked from their first position.
    for (int64_t i = 0; i < total; ++i) ASSERT_EQ(Key(r.range.At(i)), Key(want[i])) << name << " position " << i;
    // Each stage is walked with its own cursor from its first position and must yield exactly
    // [begin, end) in order.
    const int64_t dividor = pick(1, 7);
    int64_t walked = 0;
    for (int64_t s = 0; s < dividor; ++s) {
      StageRange stage = StageOf(total, dividor, s);
      TileCursor cur = r.range.Walk(stage.begin, stage.end);
      int64_t pos = stage.begin;
      while (auto tile = cur.Next()) {
        ASSERT_LT(pos, stage.end) << name << " stage " << s;
        ASSERT_EQ(Key(*tile), Key(want[pos])) << name << " stage " << s << " position " << pos;
        ++pos;
      }
      ASSERT_EQ(pos, stage.end) << name << " stage " << s;
      walked += stage.Count();
    }
    ASSERT_EQ(walked, total) << name;
  }
  // Over half the 400 rounds must be non-empty, so the position checks really run.
  EXPECT_GT(nonEmpty, 200);
}

}  // namespace
}  // namespace vantorix::downloader
