/*
 * Pins down the bitmap's layout and the life of its file. The first tests compute on a GeometryOf
 * value alone: header bytes, palette bytes and pixel offsets are checked against numbers worked
 * out by hand. The later ones go through a real file in a temporary folder, in the order a drawing
 * uses: OpenOutput, CreateBitmap with the geometry, then FinishBitmap with the same geometry and
 * the palette. No pixels are drawn between the two, so whatever the pixel area holds comes from
 * CreateBitmap or from the file that was there before.
 */
#include "bitmap/bitmap_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/run_failure.h"

#include "test_support.h"

namespace lev2bmp {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(BitmapFile, HeaderOfATwoByOneMap) {
  BitmapGeometry geometry = GeometryOf(32, 16);
  EXPECT_EQ(geometry.rowBytes, 16);
  // Two pixels share a byte, so a row of 32 takes 16 bytes, and 118 + 16 rows * 16 = 374, which is
  // 0x176 and appears in the header as 0x76, 0x01.
  EXPECT_EQ(geometry.length, 374);
  std::array<uint8_t, 32> header = BitmapHeaderBytes(geometry);
  Bytes expected = {0x42, 0x4D, 0x76, 0x01, 0, 0, 0,    0, 0, 0, 0x76, 0,    0, 0, 0x28, 0,
                    0,    0,    0x20, 0,    0, 0, 0x10, 0, 0, 0, 0x01, 0x00, 4, 0, 0,    0};
  EXPECT_EQ(Bytes(header.begin(), header.end()), expected);
  // top pixel row of the left cell, bottom pixel row of the right cell
  EXPECT_EQ(PixelRowOffset(geometry, 0, 0), 358);
  // Rows are stored bottom up: row 15 comes first, at 118, and the right cell starts 8 bytes into
  // it.
  EXPECT_EQ(PixelRowOffset(geometry, 15, 8), 126);
}

TEST(BitmapFile, PaletteEntries) {
  Palette palette = BuildPalette();
  EXPECT_EQ(Bytes(palette.begin(), palette.begin() + 4), (Bytes{0, 0, 0, 0}));
  // An entry is four bytes in the order blue, green, red, zero, so entry 7 starts at byte 28.
  EXPECT_EQ(Bytes(palette.begin() + 28, palette.begin() + 32), (Bytes{0x54, 0xFC, 0xFC, 0}));
  EXPECT_EQ(Bytes(palette.begin() + 60, palette.begin() + 64), (Bytes{0xFC, 0xFC, 0xFC, 0}));
  EXPECT_EQ(Bytes(palette.begin() + 32, palette.begin() + 36), (Bytes{0xA8, 0, 0, 0}));  // blue
}

TEST(BitmapFile, PixelRowOffsets) {
  BitmapGeometry geometry = GeometryOf(32, 32);  // W = 2, H = 2
  struct Case {
    int r, c, y;
    int64_t offset;
  } cases[] = {{0, 0, 0, 614}, {0, 0, 15, 374}, {1, 1, 3, 318}, {1, 1, 15, 126}};
  // The last argument counts bytes, 8 to a cell of 16 pixels. For r = 1, c = 1, y = 3 the pixel
  // row is 19, with 12 rows stored before it: 118 + 12 * 16 + 8 = 318.
  for (const Case& k : cases) {
    EXPECT_EQ(PixelRowOffset(geometry, 16 * k.r + k.y, 8 * k.c), k.offset);
  }
}

TEST(BitmapFile, CreatedFileReplacesALongerOneAndIsBlack) {
  testing::ScopedTempDir dir;
  std::string path = dir.Path("LEVEL.BMP");
  testing::WriteFileBytes(path, Bytes(5000, 0x77));
  BitmapGeometry geometry = GeometryOf(32, 16);
  {
    File bitmap = OpenOutput(path, "LEVEL.BMP");
    CreateBitmap(bitmap, geometry);
    FinishBitmap(bitmap, geometry, BuildPalette());
  }
  Bytes file = *testing::ReadFileBytes(path);
  ASSERT_EQ(file.size(), 374u);
  std::array<uint8_t, 32> header = BitmapHeaderBytes(geometry);
  Palette palette = BuildPalette();
  EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
  EXPECT_EQ(Bytes(file.begin() + 32, file.begin() + 54), Bytes(22, 0));
  EXPECT_TRUE(std::equal(palette.begin(), palette.end(), file.begin() + 54));
  EXPECT_EQ(Bytes(file.begin() + 118, file.end()), Bytes(256, 0));
}

TEST(BitmapFile, EmptyMapGivesHeaderAndPaletteOnly) {
  testing::ScopedTempDir dir;
  std::string path = dir.Path("E.BMP");
  // No width gives rows of no bytes, so the length stays 118 whatever the height.
  BitmapGeometry geometry = GeometryOf(0, 16 * 5);
  {
    File bitmap = OpenOutput(path, "E.BMP");
    CreateBitmap(bitmap, geometry);
    FinishBitmap(bitmap, geometry, BuildPalette());
  }
  Bytes file = *testing::ReadFileBytes(path);
  ASSERT_EQ(file.size(), 118u);
  EXPECT_EQ(file[2], 118);
  EXPECT_EQ(file[117], 0);
}

// An old picture of the same length keeps its pixels for the drawing to write
// over, but loses its header at once: until the header is written last, the
// file is no picture, whatever stops the run.
TEST(BitmapFile, AnOldPictureOfTheSameLengthIsNoPictureUntilFinished) {
  testing::ScopedTempDir dir;
  std::string path = dir.Path("LEVEL.BMP");
  BitmapGeometry geometry = GeometryOf(32, 16);
  Bytes old(374, 0x77);
  std::array<uint8_t, 32> header = BitmapHeaderBytes(geometry);
  std::copy(header.begin(), header.end(), old.begin());
  testing::WriteFileBytes(path, old);
  File bitmap = OpenOutput(path, "LEVEL.BMP");
  CreateBitmap(bitmap, geometry);
  Bytes file = *testing::ReadFileBytes(path);
  ASSERT_EQ(file.size(), 374u);
  // Bytes 32 to 53 held 0x77, so this also shows that the clearing goes past the 32 header bytes,
  // up to the palette.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 54), Bytes(54, 0));
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()), Bytes(old.begin() + 54, old.end()));
  FinishBitmap(bitmap, geometry, BuildPalette());
  file = *testing::ReadFileBytes(path);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
  Palette palette = BuildPalette();
  EXPECT_TRUE(std::equal(palette.begin(), palette.end(), file.begin() + 54));
}

// A bitmap cut by another program and grown back to its length shows no
// shorter length: the header read back shows the cut.
TEST(BitmapFile, ABitmapCutAndGrownBackAfterItsHeaderIsAnError) {
  testing::ScopedTempDir dir;
  std::string path = dir.Path("LEVEL.BMP");
  BitmapGeometry geometry = GeometryOf(32, 16);
  File bitmap = OpenOutput(path, "LEVEL.BMP");
  CreateBitmap(bitmap, geometry);
  FinishBitmap(bitmap, geometry, BuildPalette());
  EXPECT_NO_THROW(FinishBitmap(bitmap, geometry, BuildPalette()));
  std::filesystem::resize_file(path, 0);
  // Growing fills with zeros and restores the length, so only comparing the first bytes can reveal
  // the cut.
  std::filesystem::resize_file(path, 374);
  Bytes start(118, 0);
  try {
    FailIfNotAsWritten(bitmap, geometry.length, BitmapStart(geometry, BuildPalette()));
    ADD_FAILURE() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.message, "LEVEL.BMP was cut short by another program while it was drawn");
  }
  std::filesystem::resize_file(path, 300);
  // Here the zeros in start match the file's first 118 bytes, which leaves the length, 300 against
  // 374, as the only difference.
  EXPECT_THROW(FailIfNotAsWritten(bitmap, geometry.length, start), RunError);
}

}  // namespace
}  // namespace lev2bmp
