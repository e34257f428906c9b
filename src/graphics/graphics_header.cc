/*
 * Reads header fields and sprite entries from fixed byte positions and computes from them where
 * tile and sprite data lie. The two field readers fill separate parts of one GraphicsHeader, so
 * the matching one must run before an offset is computed from it.
 */
#include "graphics/graphics_header.h"

namespace lev2bmp {

void ReadTileFields(const ByteSource& headerFile, GraphicsHeader& header) {
  header.LatchPlaneSize = ReadLong(headerFile, 0);
  header.TileCount = ReadWord(headerFile, 28);
  header.TileDataOffset = ReadLong(headerFile, 30);
}

void ReadSpriteFields(const ByteSource& headerFile, GraphicsHeader& header) {
  header.SpritePlaneSize = ReadLong(headerFile, 4);
  header.SpriteTableOffset = ReadLong(headerFile, 12);
}

int64_t SpriteEntryOffset(const GraphicsHeader& header, int64_t n) {
  return header.SpriteTableOffset + SpriteEntrySize * n;
}

SpriteEntry ReadSpriteEntry(const ByteSource& headerFile, const GraphicsHeader& header, int64_t n) {
  uint8_t bytes[8];
  ReadAt(headerFile, SpriteEntryOffset(header, n), bytes, 8);
  SpriteEntry entry;
  entry.ByteWidth = LoadWord(bytes);
  entry.RowCount = LoadWord(bytes + 2);
  entry.DataOffset = LoadWord(bytes + 4);
  entry.DataParagraph = LoadWord(bytes + 6);
  return entry;
}

int64_t TileDataStart(const GraphicsHeader& header, int64_t t) {
  // A tile takes 32 bytes in a plane: with TileDataOffset 100, tile 3 begins at 196.
  return header.TileDataOffset + 32 * t;
}

int64_t SpriteDataStart(const SpriteEntry& entry) {
  // Paragraph 2 with offset 5 gives byte 37.
  return 16 * int64_t{entry.DataParagraph} + entry.DataOffset;
}

int64_t SpriteByteCount(const SpriteEntry& entry) {
  return int64_t{entry.ByteWidth} * entry.RowCount;
}

}  // namespace lev2bmp
