// Turning EGA planar bytes into pixels. DecodePlanes is the pure codec;
// DecodeTile and PlaneDecoder gather one item's plane bytes from its file into
// a block the caller keeps, and PlaneDecoder holds the limit on an item's size.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/bytes.h"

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

/// Decodes byteCount bytes of each plane (4 or 5 planes; plane k starts at
/// planes[k]) into out. A pixel's value takes bit 3 from plane 0 down to bit 0
/// from plane 3, and bit 4 from plane 4, the mask.
/// Four planes give a TileBlock: two pixels a byte, the left in the high
/// nibble, 4*byteCount bytes. Five give a SpriteBlock: one byte a pixel,
/// values 0 to 31, 8*byteCount bytes. out must hold that many; nothing fails.
void DecodePlanes(int planeCount, const uint8_t* const* planes, int64_t byteCount,
                  uint8_t* out);

/// Decodes the tile whose plane k lies at start + k*planeSize into block;
/// bytes past the end of the source read as zero. Throws RunError for a plane
/// offset below 0.
void DecodeTile(const ByteSource& source, int64_t start, int64_t planeSize, TileBlock& block);

/// Reads byteCount bytes of every plane, plane k at start + k*planeSize, and
/// decodes them into block, resized to the decoded length (its storage is kept
/// for the next call). Throws RunStop "Tried to read too much data!" when
/// byteCount is above PlaneByteLimit, before anything is read; RunError for a
/// negative byteCount, a plane count other than 4 or 5, or a plane offset
/// below 0.
void PlaneDecoder(const ByteSource& source, int planeCount, int64_t start, int64_t planeSize,
                  int64_t byteCount, std::vector<uint8_t>& block);

}  // namespace lev2bmp
