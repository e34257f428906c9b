// Turning EGA planar bytes into pixels. DecodePlanes is the pure codec;
// PlaneDecoder gathers one item's plane bytes from its file and holds the
// limit on an item's size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/bytes.h"

namespace lev2bmp {

/// The most bytes per plane that one item may have.
constexpr int64_t PlaneByteLimit = 2000;

/// A decoded tile: 16 rows of 8 bytes, two pixels a byte, the left one in the
/// high nibble, as a 4-bit bitmap row stores them.
using TileBlock = std::vector<uint8_t>;
/// A decoded sprite: one byte a pixel, the colour index plus 16 where the
/// mask bit is set.
using SpriteBlock = std::vector<uint8_t>;

/// Decodes byteCount bytes of each plane (4 or 5 planes; plane k starts at
/// planes[k]). A pixel's value takes bit 3 from plane 0 down to bit 0 from
/// plane 3, and bit 4 from plane 4, the mask.
/// Four planes give a TileBlock: two pixels a byte, the left in the high
/// nibble, 4*byteCount bytes. Five give a SpriteBlock: one byte a pixel,
/// values 0 to 31, 8*byteCount bytes.
std::vector<uint8_t> DecodePlanes(int planeCount, const uint8_t* const* planes,
                                  int64_t byteCount);

/// Reads byteCount bytes of every plane, plane k at start + k*planeSize, and
/// decodes them. Throws RunStop "Tried to read too much data!" when byteCount
/// is above PlaneByteLimit, before anything is read; RunError for a negative
/// byteCount, a plane count other than 4 or 5, or a plane offset below 0.
std::vector<uint8_t> PlaneDecoder(const ByteSource& source, int planeCount,
                                  int64_t start, int64_t planeSize, int64_t byteCount);

}  // namespace lev2bmp
