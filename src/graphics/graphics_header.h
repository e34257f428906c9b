// The graphics header file: the five fields that locate tiles and sprites in
// the planar latch and sprite files, and the sprite table that describes each
// sprite.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace lev2bmp {

// Graphics header fields (little-endian, signed; packed, so the long at 30
// follows the word at 28 directly):
//   offset  width  field
//   0       long   LatchPlaneSize     bytes in one plane of the latch file
//   4       long   SpritePlaneSize    bytes in one plane of the sprite file
//   12      long   SpriteTableOffset  where sprite table entry 0 begins
//   28      word   TileCount          the last tile number drawn (0..TileCount)
//   30      long   TileDataOffset     where tile 0 begins in each latch plane
// Values are widened to 64 bits, so that offsets computed from them are exact.
struct GraphicsHeader {
  int64_t LatchPlaneSize = 0;
  int64_t SpritePlaneSize = 0;
  int64_t SpriteTableOffset = 0;
  /// Not a count: the last tile number, so tiles 0 to TileCount are drawn.
  int64_t TileCount = 0;
  int64_t TileDataOffset = 0;
};

/// Reads LatchPlaneSize, TileCount and TileDataOffset; missing bytes read as 0.
void ReadTileFields(const ByteSource& headerFile, GraphicsHeader& header);

/// Reads SpritePlaneSize and SpriteTableOffset; missing bytes read as 0.
void ReadSpriteFields(const ByteSource& headerFile, GraphicsHeader& header);

/// Bytes in one sprite table entry.
constexpr int64_t SpriteEntrySize = 128;

// Sprite table entry, the first 8 of its 128 bytes (words, signed):
//   0  ByteWidth      bytes per sprite row in each plane (8 pixels each)
//   2  RowCount       pixel rows
//   4  DataOffset     byte part of the data position
//   6  DataParagraph  data position in units of 16 bytes
struct SpriteEntry {
  int32_t ByteWidth = 0;
  int32_t RowCount = 0;
  int32_t DataOffset = 0;
  int32_t DataParagraph = 0;
};

/// Where the entry of sprite number n begins in the header file.
int64_t SpriteEntryOffset(const GraphicsHeader& header, int64_t n);

/// Reads the entry of sprite number n afresh. An entry past the end of the file
/// reads as zeros; throws RunError when it would lie before the file's start.
SpriteEntry ReadSpriteEntry(const ByteSource& headerFile, const GraphicsHeader& header, int64_t n);

/// Where tile t begins in each latch plane.
int64_t TileDataStart(const GraphicsHeader& header, int64_t t);

/// Where the sprite's bytes begin in each plane of the sprite file.
int64_t SpriteDataStart(const SpriteEntry& entry);

/// The sprite's bytes in each plane.
int64_t SpriteByteCount(const SpriteEntry& entry);

}  // namespace lev2bmp
