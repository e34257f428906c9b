// Turning EGA planar bytes into pixels: DecodeTile for the four planes of a
// 16x16 tile, DecodeSprite for a sprite's four colour planes and its mask.
// Each gathers the item's plane bytes from its file into a block the caller
// keeps; DecodeSprite holds the limit on an item's size.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/bytes.h"

namespace lev2bmp {

/// The most bytes per plane that one item may have.
constexpr int64_t PlaneByteLimit = 2000;

/// The bytes per plane of one 16x16 tile.
constexpr int64_t TileByteCount = 32;

/// A decoded tile: 16 rows of 8 bytes, two pixels a byte, the left one in the
/// high nibble, as a 4-bit bitmap row stores them.
using TileBlock = std::array<uint8_t, 4 * TileByteCount>;
/// A decoded sprite: one byte a pixel, the colour index plus 16 where the
/// mask bit is set.
using SpriteBlock = std::vector<uint8_t>;

/// Decodes a tile from its four planes' 32 bytes each (planes[k] is plane k)
/// into 128 bytes at out, by a bit transpose on 64-bit words. Cannot fail.
void DecodeTileBytes(const uint8_t* const planes[4], uint8_t* out);

/// The same decode as DecodeTileBytes, one pixel at a time by the pixel rule:
/// the reference the transpose is tested and timed against. Cannot fail.
void DecodeTileBytesByPixel(const uint8_t* const planes[4], uint8_t* out);

/// Decodes the tile whose plane k lies at start + k*planeSize into the
/// TileBlock's 128 bytes at out; bytes past the end of the source read as
/// zero. Throws RunError for a plane offset below 0.
void DecodeTile(const ByteSource& source, int64_t start, int64_t planeSize, uint8_t* out);

/// Decodes the sprite of byteCount bytes in each of five planes, plane k at
/// start + k*planeSize (plane 4 the mask), into block, resized to 8*byteCount
/// bytes (its storage is kept for the next call). Throws RunStop "Tried to
/// read too much data!" when byteCount is above PlaneByteLimit, before
/// anything is read; RunError for a negative byteCount or a plane offset below 0.
void DecodeSprite(const ByteSource& source, int64_t start, int64_t planeSize, int64_t byteCount,
                  SpriteBlock& block);

}  // namespace lev2bmp
