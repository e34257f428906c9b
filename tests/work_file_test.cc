#include "level/work_file.h"

#include <gtest/gtest.h>

#include "level_writer.h"
#include "platform/run_failure.h"

namespace lev2bmp {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(WorkFile, HeaderWordsAreSignedAndShortFilesReadZero) {
  Bytes work(16, 0);
  work[0] = 6;
  work[2] = 0xFF;
  work[3] = 0xFF;
  work[14] = 120;
  LevelHeader header = ReadLevelHeader(SourceOf("TEMP.000", work));
  EXPECT_EQ(header.width, 6);
  EXPECT_EQ(header.height, -1);
  EXPECT_EQ(header.mapPlaneSize, 120);

  Bytes twoBytes = {5, 1};
  header = ReadLevelHeader(SourceOf("TEMP.000", twoBytes));
  EXPECT_EQ(header.width, 261);
  EXPECT_EQ(header.height, 0);
  EXPECT_EQ(header.mapPlaneSize, 0);
}

TEST(WorkFile, RowsOfBothPlanesAreFoundByOffset) {
  // W = 6, H = 10, plane size 120: row 3 of plane 0 at 68, of plane 1 at 188.
  writer::LevelMap map = writer::BlankMap(6, 10);
  map.tiles[3 * 6 + 5] = 1234;
  map.sprites[3 * 6 + 5] = -7;
  Bytes work = writer::WorkFileBytes(map);
  LevelHeader header = ReadLevelHeader(SourceOf("TEMP.000", work));
  MapRow row = MakeMapRow(header);
  ReadMapRow(SourceOf("TEMP.000", work), header, 0, 3, row);
  EXPECT_EQ(row.cells, work.data() + 68);
  EXPECT_EQ(CellAt(row, 5), 1234);
  ReadMapRow(SourceOf("TEMP.000", work), header, 1, 3, row);
  EXPECT_EQ(row.cells, work.data() + 188);
  EXPECT_EQ(CellAt(row, 5), -7);
}

TEST(WorkFile, RowsPastTheEndReadAsZeros) {
  writer::LevelMap map = writer::BlankMap(3, 2);
  for (int16_t& cell : map.tiles) cell = 9;
  Bytes work = writer::WorkFileBytes(map);
  work.resize(32 + 6 + 2);  // row 1 has one cell left
  LevelHeader header = ReadLevelHeader(SourceOf("TEMP.000", work));
  MapRow row = MakeMapRow(header);
  ReadMapRow(SourceOf("TEMP.000", work), header, 0, 1, row);
  EXPECT_EQ(CellAt(row, 0), 9);
  EXPECT_EQ(CellAt(row, 1), 0);
  EXPECT_EQ(CellAt(row, 2), 0);
  ReadMapRow(SourceOf("TEMP.000", work), header, 1, 1, row);
  EXPECT_EQ(CellAt(row, 0), 0);
}

TEST(WorkFile, ForEachInCellsVisitsEveryOccurrenceInOrderAndNothingElse) {
  // Counts around the groups of 8 and the stretches of 64; values whose
  // neighbours differ from them in one byte only, or by one.
  for (int count : {0, 1, 3, 7, 8, 9, 15, 31, 32, 33, 39, 40, 45, 63, 64, 65, 70, 127, 128,
                    130, 150, 200}) {
    for (int32_t value : {0, 1, 255, -1, -32768, 32767, 0x0101}) {
      for (int at : {-1, 0, 1, 6, 7, 8, 30, 31, 32, 33, 38, 39, 40, 44, 63, 64, 69, 127, 128,
                     129, 149, 194, 199}) {
        if (at >= count) continue;
        Bytes cells(2 * static_cast<size_t>(count));
        for (int c = 0; c < count; ++c) {
          StoreWord(cells.data() + 2 * c, static_cast<uint32_t>(
              value ^ (c % 3 == 0 ? 0x0100 : c % 3 == 1 ? 0x0001 : 0x8000)));
        }
        std::vector<int64_t> expected;
        if (at >= 0) expected.push_back(at);
        if (at >= 0 && at + 5 < count) expected.push_back(at + 5);
        for (int64_t c : expected) StoreWord(cells.data() + 2 * c, static_cast<uint32_t>(value));
        std::vector<int64_t> found;
        ForEachInCells(cells.data(), count, MatchFor(value),
                       [&](int64_t i) { found.push_back(i); });
        EXPECT_EQ(found, expected) << count << " " << value << " " << at;
      }
    }
  }
}

TEST(WorkFile, BothStretchScansFindTheFirstStretchThatHoldsTheValue) {
  using cell_scan::StretchCells;
  // Four stretches; the value at the first or last cell of one, or nowhere,
  // and its byte-swapped and one-off neighbours everywhere else.
  const int64_t count = 4 * StretchCells;
  for (int32_t value : {0, 1, 0x0102, -1, -32768, 32767}) {
    for (int64_t at : {int64_t{-1}, int64_t{0}, StretchCells - 1, StretchCells, 3 * StretchCells + 63}) {
      Bytes cells(2 * count);
      for (int64_t c = 0; c < count; ++c) {
        StoreWord(cells.data() + 2 * c, static_cast<uint32_t>(value ^ (c % 2 ? 0x0100 : 0x0001)));
      }
      if (at >= 0) StoreWord(cells.data() + 2 * at, static_cast<uint32_t>(value));
      const int64_t stretch = at < 0 ? count : at - at % StretchCells;
      const CellMatch match = MatchFor(value);
      EXPECT_EQ(cell_scan::NextStretchNarrow(cells.data(), 0, count, match), stretch) << value << " " << at;
      EXPECT_EQ(NextStretchHolding(cells.data(), 0, count, match), stretch) << value << " " << at;
#if defined(__x86_64__)
      if (__builtin_cpu_supports("avx2")) {
        EXPECT_EQ(cell_scan::NextStretchWide(cells.data(), 0, count, match), stretch) << value << " " << at;
      }
#endif
      // Starting past the stretch that holds it finds nothing.
      if (at >= 0) {
        EXPECT_EQ(NextStretchHolding(cells.data(), stretch + StretchCells, count, match), count);
      }
    }
  }
}

TEST(WorkFile, ValuesOutside16BitsMatchNoCell) {
  Bytes cells(2 * 70, 0);
  for (int32_t value : {65536, -32769, 70000}) {
    int visits = 0;
    ForEachInCells(cells.data(), 70, MatchFor(value), [&](int64_t) { ++visits; });
    EXPECT_EQ(visits, 0) << value;
  }
}

// The cells of a plane found by ForEachInPlane, as (row, column) pairs.
std::vector<std::pair<int32_t, int32_t>> PlaneHits(const Bytes& work, int plane, int32_t value) {
  LevelHeader header = ReadLevelHeader(SourceOf("TEMP.000", work));
  std::vector<std::pair<int32_t, int32_t>> hits;
  ForEachInPlane(SourceOf("TEMP.000", work), header, plane, MatchFor(value),
                 [&](int32_t r, int32_t c) { hits.emplace_back(r, c); });
  return hits;
}

TEST(WorkFile, ForEachInPlaneGoesRowByRowWhetherThePlaneIsWholeOrCut) {
  // W = 9, H = 3: hits at the ends of rows, where a flat scan's index wraps.
  writer::LevelMap map = writer::BlankMap(9, 3);
  for (int i : {0, 8, 9, 17, 26}) map.tiles[i] = 42;
  map.sprites[13] = 42;
  Bytes work = writer::WorkFileBytes(map);
  using Hits = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(PlaneHits(work, 0, 42), (Hits{{0, 0}, {0, 8}, {1, 0}, {1, 8}, {2, 8}}));
  EXPECT_EQ(PlaneHits(work, 1, 42), (Hits{{1, 4}}));
  EXPECT_EQ(PlaneHits(work, 0, 0).size(), 22u);

  // Cut inside row 2 of plane 1: the missing cells read as zero.
  Bytes cut(work.begin(), work.begin() + 32 + 54 + 18 * 2 + 6);
  EXPECT_EQ(PlaneHits(cut, 0, 42), (Hits{{0, 0}, {0, 8}, {1, 0}, {1, 8}, {2, 8}}));
  EXPECT_EQ(PlaneHits(cut, 1, 42), (Hits{{1, 4}}));
  Hits zeros = PlaneHits(cut, 1, 0);
  EXPECT_EQ(zeros.size(), 26u);
  EXPECT_EQ(zeros.back(), (std::pair<int32_t, int32_t>{2, 8}));

  // Cut after row 0 of plane 0: every cell of plane 1 reads as zero.
  Bytes short0(work.begin(), work.begin() + 32 + 18);
  EXPECT_EQ(PlaneHits(short0, 0, 42), (Hits{{0, 0}, {0, 8}}));
  EXPECT_EQ(PlaneHits(short0, 1, 0).size(), 27u);
}

TEST(WorkFile, PlaneOneIsFoundByTheHeadersPlaneSize) {
  // A plane size of 4 puts plane 1 at 36, inside plane 0's bytes.
  writer::LevelMap map = writer::BlankMap(4, 2);
  map.tiles[2] = 7;
  Bytes work = writer::WorkFileBytes(map);
  StoreWord(work.data() + 14, 4);
  using Hits = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(PlaneHits(work, 1, 7), (Hits{{0, 0}}));
}

TEST(WorkFile, EmptyMapsVisitNothing) {
  for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-3, 4}, {4, -3}}) {
    Bytes work(64, 0);
    StoreWord(work.data(), static_cast<uint32_t>(w));
    StoreWord(work.data() + 2, static_cast<uint32_t>(h));
    EXPECT_TRUE(PlaneHits(work, 0, 0).empty()) << w << " x " << h;
  }
}

}  // namespace
}  // namespace lev2bmp
