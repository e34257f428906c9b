/*
 * Checks that an unpacked level reads back correctly: first its header words, then single map rows
 * of either plane, found by offset. The inputs are byte vectors built in memory, some cut short on
 * purpose, since missing bytes must read as zeros.
 */
#include "level/work_file.h"

#include <gtest/gtest.h>

#include "base/run_failure.h"
#include "level_writer.h"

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

  // Only the width is there, low byte first: 5 + 1 * 256 = 261.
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
  // 32 header bytes + 3 rows of 12 bytes. The pointer must lead into the work bytes themselves, so
  // a whole row is not copied.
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
  // Row 1 starts at 38, so only bytes 38 and 39 remain.
  work.resize(32 + 6 + 2);  // row 1 has one cell left
  LevelHeader header = ReadLevelHeader(SourceOf("TEMP.000", work));
  MapRow row = MakeMapRow(header);
  ReadMapRow(SourceOf("TEMP.000", work), header, 0, 1, row);
  EXPECT_EQ(CellAt(row, 0), 9);
  EXPECT_EQ(CellAt(row, 1), 0);
  EXPECT_EQ(CellAt(row, 2), 0);
  // This row would start at 32 + 12 + 6 = 50, past the end at 40; the 9 read before must not
  // linger in the reused row.
  ReadMapRow(SourceOf("TEMP.000", work), header, 1, 1, row);
  EXPECT_EQ(CellAt(row, 0), 0);
}

}  // namespace
}  // namespace lev2bmp
