#include "level/plane_index.h"

#include <gtest/gtest.h>

#include <random>

#include "base/run_failure.h"
#include "level_writer.h"

namespace lev2bmp {
namespace {

using Bytes = std::vector<uint8_t>;
using Hits = std::vector<std::pair<int32_t, int32_t>>;

// An index of every value from lowest to highest.
PlaneIndex IndexOf(const Bytes& work, int plane, int32_t lowest, int32_t highest) {
  const ByteSource source = SourceOf("TEMP.000", work);
  std::vector<int32_t> values;
  for (int32_t v = lowest; v <= highest; ++v) values.push_back(v);
  return IndexPlane(source, ReadLevelHeader(source), plane, values);
}

Hits HitsOf(const PlaneIndex& index, int64_t value) {
  Hits hits;
  for (int32_t position : CellsHolding(index, value)) {
    hits.emplace_back(position / index.width, position % index.width);
  }
  return hits;
}

// The cells of a plane that hold value, found by reading every row.
Hits Scanned(const Bytes& work, int plane, int64_t value) {
  const ByteSource source = SourceOf("TEMP.000", work);
  const LevelHeader header = ReadLevelHeader(source);
  Hits hits;
  if (header.width <= 0) return hits;
  MapRow row = MakeMapRow(header);
  for (int32_t r = 0; r < header.height; ++r) {
    ReadMapRow(source, header, plane, r, row);
    for (int32_t c = 0; c < header.width; ++c) {
      if (CellAt(row, c) == value) hits.emplace_back(r, c);
    }
  }
  return hits;
}

TEST(PlaneIndex, CellsOfAValueComeRowByRowAcrossRowEnds) {
  // W = 9, H = 3: hits at the ends of rows, where a position wraps.
  writer::LevelMap map = writer::BlankMap(9, 3);
  for (int i : {0, 8, 9, 17, 26}) map.tiles[i] = 42;
  map.tiles[5] = 41;
  map.tiles[6] = 43;
  map.sprites[13] = 42;
  Bytes work = writer::WorkFileBytes(map);
  PlaneIndex tiles = IndexOf(work, 0, 41, 43);
  EXPECT_EQ(HitsOf(tiles, 42), (Hits{{0, 0}, {0, 8}, {1, 0}, {1, 8}, {2, 8}}));
  EXPECT_EQ(HitsOf(tiles, 41), (Hits{{0, 5}}));
  EXPECT_EQ(HitsOf(tiles, 43), (Hits{{0, 6}}));
  // Zeros lie outside this range, so they take no room.
  EXPECT_EQ(tiles.positions.size(), 7u);
  EXPECT_EQ(HitsOf(IndexOf(work, 1, 0, 100), 42), (Hits{{1, 4}}));
  EXPECT_EQ(HitsOf(IndexOf(work, 0, 0, 100), 0).size(), 20u);
}

TEST(PlaneIndex, ValuesOutsideTheRangeHoldNoCells) {
  writer::LevelMap map = writer::BlankMap(4, 1);
  map.tiles = {-1, 0, 5, 6};
  Bytes work = writer::WorkFileBytes(map);
  PlaneIndex index = IndexOf(work, 0, 0, 5);
  for (int64_t value : {int64_t{-1}, int64_t{6}, int64_t{65536}, int64_t{-32769}}) {
    EXPECT_TRUE(CellsHolding(index, value).empty()) << value;
  }
  EXPECT_EQ(HitsOf(index, 5), (Hits{{0, 2}}));
  // A range of no values, as for a negative tile count.
  PlaneIndex none = IndexOf(work, 0, 0, -1);
  EXPECT_TRUE(none.ends.empty());
  EXPECT_TRUE(CellsHolding(none, 0).empty());
}

TEST(PlaneIndex, OnlyTheValuesAskedForAreIndexed) {
  writer::LevelMap map = writer::BlankMap(5, 1);
  map.sprites = {255, 4, 3, 1, 255};
  Bytes work = writer::WorkFileBytes(map);
  const ByteSource source = SourceOf("TEMP.000", work);
  const int32_t values[] = {1, 2, 3, 255};
  PlaneIndex index = IndexPlane(source, ReadLevelHeader(source), 1, values);
  EXPECT_EQ(HitsOf(index, 255), (Hits{{0, 0}, {0, 4}}));
  EXPECT_EQ(HitsOf(index, 3), (Hits{{0, 2}}));
  EXPECT_EQ(HitsOf(index, 1), (Hits{{0, 3}}));
  EXPECT_TRUE(HitsOf(index, 2).empty());
  // 4 lies between the values asked for but is not one of them.
  EXPECT_TRUE(HitsOf(index, 4).empty());
  EXPECT_EQ(index.positions.size(), 4u);
}

TEST(PlaneIndex, CellsPastTheEndOfTheWorkFileHoldZero) {
  writer::LevelMap map = writer::BlankMap(9, 3);
  for (int i : {0, 8, 9, 17, 26}) map.tiles[i] = 42;
  map.sprites[13] = 42;
  Bytes work = writer::WorkFileBytes(map);
  // Cut inside row 2 of plane 1.
  Bytes cut(work.begin(), work.begin() + 32 + 54 + 18 * 2 + 6);
  EXPECT_EQ(HitsOf(IndexOf(cut, 1, 0, 42), 42), (Hits{{1, 4}}));
  Hits zeros = HitsOf(IndexOf(cut, 1, 0, 42), 0);
  EXPECT_EQ(zeros.size(), 26u);
  EXPECT_EQ(zeros.back(), (std::pair<int32_t, int32_t>{2, 8}));
  // Cut after row 0 of plane 0: every cell of plane 1 holds zero.
  Bytes short0(work.begin(), work.begin() + 32 + 18);
  EXPECT_EQ(HitsOf(IndexOf(short0, 0, 0, 42), 42), (Hits{{0, 0}, {0, 8}}));
  EXPECT_EQ(HitsOf(IndexOf(short0, 1, 0, 42), 0).size(), 27u);
}

TEST(PlaneIndex, PlaneOneIsFoundByTheHeadersPlaneSize) {
  // A plane size of 4 puts plane 1 at 36, inside plane 0's bytes; an odd one
  // puts its cells across word boundaries.
  writer::LevelMap map = writer::BlankMap(4, 2);
  map.tiles[2] = 7;
  map.tiles[3] = 0x0101;
  Bytes work = writer::WorkFileBytes(map);
  StoreWord(work.data() + 14, 4);
  EXPECT_EQ(HitsOf(IndexOf(work, 1, 0, 300), 7), (Hits{{0, 0}}));
  StoreWord(work.data() + 14, 5);
  EXPECT_EQ(HitsOf(IndexOf(work, 1, 0, 300), 0x0100), (Hits{{0, 0}}));
  EXPECT_EQ(HitsOf(IndexOf(work, 1, 0, 300), 1), (Hits{{0, 1}}));
}

TEST(PlaneIndex, EmptyMapsIndexNothing) {
  for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-3, 4}, {4, -3}}) {
    Bytes work(64, 0);
    StoreWord(work.data(), static_cast<uint32_t>(w));
    StoreWord(work.data() + 2, static_cast<uint32_t>(h));
    EXPECT_TRUE(HitsOf(IndexOf(work, 0, 0, 10), 0).empty()) << w << " x " << h;
  }
}

TEST(PlaneIndex, MatchesAScanOfEveryRowOnRandomMaps) {
  // Small value ranges, so that values repeat; plane sizes that put plane 1
  // where the header says; work files cut anywhere.
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    writer::LevelMap map =
        writer::BlankMap(1 + static_cast<int>(rng() % 20), 1 + static_cast<int>(rng() % 20));
    for (int16_t& cell : map.tiles) cell = static_cast<int16_t>(static_cast<int>(rng() % 9) - 2);
    for (int16_t& cell : map.sprites) cell = static_cast<int16_t>(static_cast<int>(rng() % 9) - 2);
    const int planeBytes = 2 * map.width * map.height;
    if (round % 3 == 1) map.mapPlaneSize = static_cast<int>(rng() % (2 * planeBytes + 1));
    Bytes work = writer::WorkFileBytes(map);
    if (round % 2 == 1) work.resize(rng() % (work.size() + 1));
    for (int plane : {0, 1}) {
      PlaneIndex index = IndexOf(work, plane, -1, 4);
      for (int64_t value = -2; value <= 6; ++value) {
        Hits expected = value >= -1 && value <= 4 ? Scanned(work, plane, value) : Hits{};
        EXPECT_EQ(HitsOf(index, value), expected) << round << " " << plane << " " << value;
      }
    }
  }
}

// Sets of values of one run, two runs, and more (looked up cell by cell),
// at the ends of a cell's 16 bits and past them, on rows of any width:
// each value's cells are the ones a scan of every row finds.
TEST(PlaneIndex, AnySetOfValuesMatchesAScanOfEveryRow) {
  const std::vector<std::vector<int32_t>> sets = {
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255},
      {7},
      {-32768, -32767, 32766, 32767},
      {-40000, -5, 0, 5, 40000},
      {-3, -1, 1, 3, 5},
      {0, 1, 2, 3, 4, 5, 6, 7},
  };
  std::mt19937 rng(29);
  for (int round = 0; round < 60; ++round) {
    writer::LevelMap map =
        writer::BlankMap(1 + static_cast<int>(rng() % 70), 1 + static_cast<int>(rng() % 6));
    const auto cell = [&] {
      switch (rng() % 4) {
        case 0:
          return static_cast<int16_t>(static_cast<int>(rng() % 13) - 6);
        case 1:
          return static_cast<int16_t>(rng() % 300);
        case 2:
          return static_cast<int16_t>(rng());
        default:
          return static_cast<int16_t>(rng() % 2 == 0 ? 32767 - rng() % 3 : -32768 + rng() % 3);
      }
    };
    for (int16_t& value : map.sprites) value = cell();
    Bytes work = writer::WorkFileBytes(map);
    if (round % 3 == 2) work.resize(rng() % (work.size() + 1));
    const ByteSource source = SourceOf("TEMP.000", work);
    for (const std::vector<int32_t>& values : sets) {
      const PlaneIndex index = IndexPlane(source, ReadLevelHeader(source), 1, values);
      for (int32_t value : values) {
        EXPECT_EQ(HitsOf(index, value), Scanned(work, 1, value)) << round << " " << value;
      }
    }
  }
}

void ExpectSameIndex(const PlaneIndex& found, const PlaneIndex& expected, const char* what) {
  EXPECT_EQ(found.lowest, expected.lowest) << what;
  EXPECT_EQ(found.width, expected.width) << what;
  EXPECT_EQ(found.slotOf, expected.slotOf) << what;
  EXPECT_EQ(found.ends, expected.ends) << what;
  EXPECT_EQ(found.positions, expected.positions) << what;
}

TEST(PlaneIndex, AnIndexMadeAheadIsTheOneIndexPlaneMakes) {
  // Maps large enough to be indexed on threads, their rows shared in parts
  // (a value at each part's first and last cell), and a small one indexed
  // when taken. A large map's plane size does not fit the header's word:
  // plane 1 lies inside plane 0, at an odd offset too, and runs past the
  // file's end.
  struct Case {
    const char* what;
    int width, height;
    int planeSize;  // -1: the full plane
    size_t cut;     // bytes cut off the work file's end
    int64_t parts;  // 0: indexed when taken
  };
  const Case cases[] = {
      {"three parts", 1024, 1536, 32766, 0, 3},
      {"two parts, plane 1 at an odd offset", 1280, 820, 20001, 0, 2},
      {"parts past the file's end", 1400, 1200, 32767, 4800000, 3},
      {"small, indexed when taken", 60, 50, -1, 0, 0},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    writer::LevelMap map = writer::BlankMap(c.width, c.height);
    for (int16_t& cell : map.sprites) cell = static_cast<int16_t>(rng() % 300);
    for (int16_t& cell : map.tiles) cell = static_cast<int16_t>(rng() % 300);
    const int cells = c.width * c.height;
    ASSERT_EQ(std::min<int64_t>(cells / IndexedAheadFrom, 3), c.parts) << c.what;
    for (int part = 0; part <= 3; ++part) {
      const int row = c.height * part / 3;
      for (int at : {row * c.width - 1, row * c.width}) {
        if (at >= 0 && at < cells) map.tiles[static_cast<size_t>(at)] = 255;
      }
    }
    if (c.planeSize >= 0) map.mapPlaneSize = c.planeSize;
    Bytes work = writer::WorkFileBytes(map);
    work.resize(work.size() - c.cut);
    const ByteSource source = SourceOf("TEMP.000", work);
    const LevelHeader header = ReadLevelHeader(source);
    const std::vector<int32_t> codes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255};
    PlaneIndexing ahead = StartIndexing(source, header, 1, codes);
    ExpectSameIndex(TakeIndex(ahead), IndexPlane(source, header, 1, codes), c.what);
  }
}

TEST(PlaneIndex, AnIndexMadeAheadThrowsWhenItIsTaken) {
  // A plane size that puts plane 1 before the file's start, which a checked
  // header never gives, on a map indexed on threads and on a small one.
  for (auto [w, h] : {std::pair{800, 700}, {20, 10}}) {
    writer::LevelMap map = writer::BlankMap(w, h);
    Bytes work = writer::WorkFileBytes(map);
    StoreWord(work.data() + 14, static_cast<uint32_t>(-30000));
    const ByteSource source = SourceOf("TEMP.000", work);
    PlaneIndexing ahead = StartIndexing(source, ReadLevelHeader(source), 1, {1, 2, 255});
    EXPECT_THROW(TakeIndex(ahead), RunError) << w << " x " << h;
  }
}

}  // namespace
}  // namespace lev2bmp
