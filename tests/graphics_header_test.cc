/*
 * Checks how the graphics header is decoded and how offsets and sizes are worked out from it. Most
 * tests build the bytes with the level writer, sometimes cut or patch them, and read them back.
 * Tile fields and sprite fields are filled by separate calls into one GraphicsHeader, so a test
 * calls just the reader whose fields it looks at.
 */
#include "graphics/graphics_header.h"

#include <gtest/gtest.h>

#include "base/run_failure.h"
#include "level_writer.h"

namespace lev2bmp {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(GraphicsHeader, FieldsAtTheirOffsets) {
  writer::HeaderFields fields;
  fields.LatchPlaneSize = 0x12345;
  fields.SpritePlaneSize = 0x7FFFFFFF;
  fields.SpriteTableOffset = 256;
  fields.TileCount = 500;
  fields.TileDataOffset = -8;
  Bytes bytes = writer::GraphicsHeaderBytes(fields, {});
  // No entries are given, so the table offset of 256 adds no bytes to the fixed fields.
  ASSERT_EQ(bytes.size(), 34u);
  GraphicsHeader header;
  ReadTileFields(SourceOf("EGAHEAD.X", bytes), header);
  ReadSpriteFields(SourceOf("EGAHEAD.X", bytes), header);
  EXPECT_EQ(header.LatchPlaneSize, 0x12345);
  EXPECT_EQ(header.SpritePlaneSize, 0x7FFFFFFF);
  EXPECT_EQ(header.SpriteTableOffset, 256);
  EXPECT_EQ(header.TileCount, 500);
  EXPECT_EQ(header.TileDataOffset, -8);
  // Offsets are exact: no wrap past the 32-bit limit.
  EXPECT_EQ(4 * header.SpritePlaneSize, 4 * int64_t{0x7FFFFFFF});
}

TEST(GraphicsHeader, ShortHeaderFieldsReadZeroAndTileCountIsSigned) {
  writer::HeaderFields fields;
  fields.LatchPlaneSize = 77;
  fields.TileCount = -1;
  fields.TileDataOffset = 0x01020304;
  Bytes bytes = writer::GraphicsHeaderBytes(fields, {});
  GraphicsHeader header;
  ReadTileFields(SourceOf("H", bytes), header);
  EXPECT_EQ(header.TileCount, -1);

  // TileCount lies in bytes 28 and 29 and TileDataOffset in 30 to 33, so this cut removes both.
  // The header is reused on purpose: the old -1 must be overwritten with 0, not left standing.
  bytes.resize(28);
  ReadTileFields(SourceOf("H", bytes), header);
  EXPECT_EQ(header.LatchPlaneSize, 77);
  EXPECT_EQ(header.TileCount, 0);
  EXPECT_EQ(header.TileDataOffset, 0);

  bytes.resize(32);  // half of TileDataOffset remains
  // The two bytes left are the low half; the two past the end count as zero.
  bytes[28] = 0, bytes[29] = 0, bytes[30] = 4, bytes[31] = 3;
  ReadTileFields(SourceOf("H", bytes), header);
  EXPECT_EQ(header.TileDataOffset, 0x0304);
}

TEST(GraphicsHeader, SpriteEntriesAndWhereTheirBytesLie) {
  writer::HeaderFields fields;
  fields.SpriteTableOffset = 40;
  std::vector<writer::EntryFields> entries(4);
  entries[3] = {5, 400, 5, 2};
  Bytes bytes = writer::GraphicsHeaderBytes(fields, entries);
  GraphicsHeader header;
  ReadSpriteFields(SourceOf("H", bytes), header);
  EXPECT_EQ(SpriteEntryOffset(header, 0), 40);
  // Entries are 128 bytes apart: 3 * 128 = 384.
  EXPECT_EQ(SpriteEntryOffset(header, 3), 40 + 384);
  SpriteEntry entry = ReadSpriteEntry(SourceOf("H", bytes), header, 3);
  EXPECT_EQ(entry.ByteWidth, 5);
  EXPECT_EQ(entry.RowCount, 400);
  // The start is 16 times the fourth word plus the third, 16 * 2 + 5 = 37; the byte count is 5 *
  // 400 = 2000.
  EXPECT_EQ(SpriteDataStart(entry), 37);
  EXPECT_EQ(SpriteByteCount(entry), 2000);

  // An entry wholly past the end is all zeros: an empty sprite.
  entry = ReadSpriteEntry(SourceOf("H", bytes), header, 100);
  EXPECT_EQ(SpriteByteCount(entry), 0);
  EXPECT_EQ(SpriteDataStart(entry), 0);
}

TEST(GraphicsHeader, NegativeWordsAndOffsets) {
  // Words are signed and nothing is clamped: 16 * -1 - 5 = -21, and -1 * 3 = -3.
  SpriteEntry entry{-1, 3, -5, -1};
  EXPECT_EQ(SpriteDataStart(entry), -21);
  EXPECT_EQ(SpriteByteCount(entry), -3);
  GraphicsHeader header;
  header.TileDataOffset = 0x7FFFFFF0;
  EXPECT_EQ(TileDataStart(header, 0), 0x7FFFFFF0);
  // Tiles take 32 bytes each, and the sum must pass the 32-bit limit without wrapping.
  EXPECT_EQ(TileDataStart(header, 1000), 0x7FFFFFF0 + 32000LL);

  // Entry 1 would start at -200 + 128 = -72, before the file, which is an error, unlike reading
  // past the end. Entry 2 starts at 56 and fits in the 300 bytes.
  header.SpriteTableOffset = -200;
  Bytes bytes(300, 0);
  EXPECT_THROW(ReadSpriteEntry(SourceOf("H", bytes), header, 1), RunError);
  EXPECT_NO_THROW(ReadSpriteEntry(SourceOf("H", bytes), header, 2));
}

}  // namespace
}  // namespace lev2bmp
