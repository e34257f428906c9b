#include "bitmap/tile_pass.h"

#include "bitmap/band_drawing.h"

#include <gtest/gtest.h>

#include "base/run_failure.h"
#include "level_writer.h"

namespace lev2bmp {
namespace {

using Bytes = std::vector<uint8_t>;

// One tile pass over a map, with tiles whose every pixel is colour t + 1, and
// its plan drawn into a picture in memory.
struct TileRun {
  std::string out;
  Bytes bitmap;
};

TileRun RunTiles(const writer::LevelMap& map, int tileCount, int64_t tileDataOffset = 0) {
  std::vector<writer::Tile> tiles(static_cast<size_t>(std::max(tileCount + 1, 1)));
  for (size_t t = 0; t < tiles.size(); ++t) {
    for (auto& row : tiles[t].pixels) {
      for (uint8_t& pixel : row) pixel = static_cast<uint8_t>((t + 1) % 16);
    }
  }
  writer::GraphicsSet set = writer::BuildGraphics(tiles, static_cast<int16_t>(tileCount), {});
  Bytes work = writer::WorkFileBytes(map);
  LevelHeader level = ReadLevelHeader(SourceOf("TEMP.000", work));
  GraphicsHeader graphics;
  ReadTileFields(SourceOf("H", set.header), graphics);
  graphics.TileDataOffset = tileDataOffset;
  BitmapGeometry geometry = GeometryOf(16 * map.width, 16 * map.height);
  TileRun run;
  run.bitmap.assign(static_cast<size_t>(geometry.length), 0);
  Console console = CapturingConsole(run.out);
  DrawPlan plan = PlanFor(level, SourceOf("TEMP.000", work));
  TilePass(
      console,
      PassFiles{SourceOf("TEMP.000", work), SourceOf("H", set.header), SourceOf("L", set.latch)},
      graphics, plan);
  Flush(console);
  if (geometry.heightPx > 0) {
    DrawTiles(plan, Band{0, geometry.heightPx, geometry.rowBytes, run.bitmap.data() + 118});
  }
  return run;
}

uint8_t PixelByte(const TileRun& run, const writer::LevelMap& map, int Y, int X) {
  BitmapGeometry geometry = GeometryOf(16 * map.width, 16 * map.height);
  return run.bitmap[static_cast<size_t>(PixelRowOffset(geometry, Y, X))];
}

TEST(TilePass, ProgressLineFormat) {
  writer::LevelMap map = writer::BlankMap(100, 40);
  for (int16_t& cell : map.tiles) cell = -1;
  TileRun run = RunTiles(map, 5);
  std::string expected;
  for (int t = 0; t <= 5; ++t) {
    expected += "Drawing level...size 100  x 40 ...tile " + std::to_string(t) + " \n";
  }
  EXPECT_EQ(run.out, expected);
}

TEST(TilePass, ProgressLinesCarryAcrossEveryDigitCount) {
  // Tile numbers up to 10000: each line's number goes from 9 to 10, 99 to
  // 100 and so on, and the map's size stays as it is.
  writer::LevelMap map = writer::BlankMap(9, 99);
  for (int16_t& cell : map.tiles) cell = -1;
  TileRun run = RunTiles(map, 10000);
  std::string expected;
  for (int t = 0; t <= 10000; ++t) {
    expected += "Drawing level...size 9  x 99 ...tile " + std::to_string(t) + " \n";
  }
  EXPECT_EQ(run.out, expected);
}

TEST(TilePass, NegativeTileCountDrawsNothingAndPrintsNothing) {
  writer::LevelMap map = writer::BlankMap(2, 2);
  TileRun run = RunTiles(map, -1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.bitmap, Bytes(run.bitmap.size(), 0));
}

TEST(TilePass, EmptyMapStillPrintsEveryLine) {
  TileRun run = RunTiles(writer::BlankMap(0, 3), 1);
  EXPECT_EQ(run.out,
            "Drawing level...size 0  x 3 ...tile 0 \nDrawing level...size 0  x 3 ...tile 1 \n");
}

TEST(TilePass, CellsOutsideTheRangeStayBlackAndCornersLand) {
  writer::LevelMap map = writer::BlankMap(3, 2);
  map.tiles = {0, -1, 4, 5, 2, 3};  // tile count 4: -1 and 5 are never drawn
  TileRun run = RunTiles(map, 4);
  EXPECT_EQ(PixelByte(run, map, 0, 0), 0x11);        // cell (0,0), tile 0
  EXPECT_EQ(PixelByte(run, map, 0, 8), 0x00);        // -1
  EXPECT_EQ(PixelByte(run, map, 15, 16 + 7), 0x55);  // tile 4 = the count itself
  EXPECT_EQ(PixelByte(run, map, 16, 0), 0x00);       // 5, above the count
  EXPECT_EQ(PixelByte(run, map, 31, 23), 0x44);      // bottom-right, tile 3
  BitmapGeometry geometry = GeometryOf(48, 32);
  // The top-left cell's first row is the last row in the file; the bottom-right
  // cell's last row ends the first row in the file.
  EXPECT_EQ(PixelRowOffset(geometry, 0, 0), 118 + (32 - 1) * 24);
  EXPECT_EQ(PixelRowOffset(geometry, 31, 16), 118 + 8 * 2);
  EXPECT_EQ(run.bitmap[118 + 16], 0x44);
  EXPECT_EQ(run.bitmap[118 + 31 * 24], 0x11);
}

TEST(TilePass, ANumberFirstHeldAtTheLastCellIsDrawn) {
  // Every number but the last is held in the first row; the last comes only
  // in the map's last cell, which the scan for held numbers must still reach.
  writer::LevelMap map = writer::BlankMap(3, 3);
  map.tiles = {2, 0, 1, 3, 0, 2, 1, 3, 4};
  TileRun run = RunTiles(map, 4);
  EXPECT_EQ(PixelByte(run, map, 47, 47), 0x55);
  EXPECT_EQ(PixelByte(run, map, 0, 0), 0x33);
  EXPECT_EQ(PixelByte(run, map, 16, 0), 0x44);
}

TEST(TilePass, ATileNoCellHoldsIsNeverDecoded) {
  // Tiles 0 to 4 begin before the start of the latch file: decoding one would
  // fail, so drawing tile 5 alone shows that they were not decoded.
  writer::LevelMap map = writer::BlankMap(2, 1);
  map.tiles = {5, 5};
  TileRun run = RunTiles(map, 5, -32 * 5);
  EXPECT_EQ(PixelByte(run, map, 0, 0), 0x11);
  EXPECT_EQ(PixelByte(run, map, 15, 15), 0x11);

  map.tiles = {4, 5};
  EXPECT_THROW(RunTiles(map, 5, -32 * 5), RunError);
}

}  // namespace
}  // namespace lev2bmp
