#include "graphics/plane_decoder.h"

#include <gtest/gtest.h>

#include "base/run_failure.h"

namespace lev2bmp {
namespace {

using Bytes = std::vector<uint8_t>;

// A file of planes of planeSize bytes, filled per plane.
Bytes PlanarFile(std::vector<uint8_t> fills, size_t planeSize) {
  Bytes file;
  for (uint8_t fill : fills) file.insert(file.end(), planeSize, fill);
  return file;
}

Bytes RandomBytes(size_t n, uint32_t seed) {
  Bytes bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  return bytes;
}

// The byte of file at offset, 0 past its end.
int ByteAt(const Bytes& file, int64_t offset) {
  return offset < static_cast<int64_t>(file.size()) ? file[static_cast<size_t>(offset)] : 0;
}

// The pixel rule: bit 7 - px of each plane's byte i, plane 0 the highest
// colour bit, plane 4 (the mask) bit 4.
int PixelValue(const Bytes& file, int64_t start, int64_t planeSize, int planes, int64_t i, int px) {
  int value = 0;
  for (int k = 0; k < planes; ++k) {
    const int bit = (ByteAt(file, start + k * planeSize + i) >> (7 - px)) & 1;
    value |= bit << (k == 4 ? 4 : 3 - k);
  }
  return value;
}

Bytes Tile(const Bytes& file, int64_t start, int64_t planeSize) {
  TileBlock block;
  block.fill(0xEE);
  DecodeTile(SourceOf("L", file), start, planeSize, block.data());
  return Bytes(block.begin(), block.end());
}

Bytes Sprite(const Bytes& file, int64_t start, int64_t planeSize, int64_t byteCount) {
  Bytes block;
  DecodeSprite(SourceOf("S", file), start, planeSize, byteCount, block);
  return block;
}

TEST(PlaneDecoder, WorkedExample) {
  Bytes file = {0x80, 0x00, 0xFF, 0x01, 0xF0};  // one byte in each of five planes
  EXPECT_EQ(Sprite(file, 0, 1, 1), (Bytes{26, 18, 18, 18, 2, 2, 2, 3}));
  Bytes latch(4 * 32, 0);
  for (int k = 0; k < 4; ++k) latch[static_cast<size_t>(32 * k)] = file[static_cast<size_t>(k)];
  const Bytes tile = Tile(latch, 0, 32);
  EXPECT_EQ(Bytes(tile.begin(), tile.begin() + 4), (Bytes{0xA2, 0x22, 0x22, 0x23}));
}

// Tiles are decoded by a bit transpose: every bit of every plane in every
// position, inside the file, running past its end and wholly past it, must
// give what the pixel rule gives.
TEST(PlaneDecoder, TilesMatchThePixelRule) {
  const Bytes file = RandomBytes(4 * 40, 99);
  for (int64_t start : {0, 3, 8, 30, 200}) {
    for (int64_t planeSize : {32, 40, 50}) {
      const Bytes block = Tile(file, start, planeSize);
      for (int64_t i = 0; i < 32; ++i) {
        for (int px = 0; px < 8; ++px) {
          const uint8_t packed = block[static_cast<size_t>(4 * i + px / 2)];
          ASSERT_EQ(px % 2 == 0 ? packed >> 4 : packed & 15,
                    PixelValue(file, start, planeSize, 4, i, px))
              << "start " << start << ", plane size " << planeSize << ", byte " << i << ", pixel "
              << px;
        }
      }
    }
  }
}

// The transpose against the pixel-by-pixel decode: every byte value in every
// plane at every one of its 32 places, over a background of random bytes in
// the other planes and places, and over one of zeros.
TEST(PlaneDecoder, TheTransposeDecodesEveryByteValueAsThePixelRuleDoes) {
  for (const uint32_t seed : {0u, 5u}) {
    uint8_t planes[4][TileByteCount];
    for (int k = 0; k < 4; ++k) {
      const Bytes background = RandomBytes(TileByteCount, seed * 17 + static_cast<uint32_t>(k));
      for (int64_t i = 0; i < TileByteCount; ++i) {
        planes[k][i] = seed == 0 ? 0 : background[static_cast<size_t>(i)];
      }
    }
    const uint8_t* const views[4] = {planes[0], planes[1], planes[2], planes[3]};
    for (int k = 0; k < 4; ++k) {
      for (int64_t i = 0; i < TileByteCount; ++i) {
        const uint8_t kept = planes[k][i];
        for (int value = 0; value < 256; ++value) {
          planes[k][i] = static_cast<uint8_t>(value);
          TileBlock fast, plain;
          fast.fill(0xEE);
          plain.fill(0x11);
          DecodeTileBytes(views, fast.data());
          DecodeTileBytesByPixel(views, plain.data());
          ASSERT_EQ(fast, plain) << "plane " << k << ", byte " << i << ", value " << value
                                 << ", background " << seed;
        }
        planes[k][i] = kept;
      }
    }
  }
}

// The reference itself against the pixel rule as the tests state it.
TEST(PlaneDecoder, TheReferenceDecodeFollowsThePixelRule) {
  const Bytes file = RandomBytes(4 * 32, 3);
  const uint8_t* const planes[4] = {&file[0], &file[32], &file[64], &file[96]};
  TileBlock block;
  DecodeTileBytesByPixel(planes, block.data());
  for (int64_t i = 0; i < 32; ++i) {
    for (int px = 0; px < 8; ++px) {
      const uint8_t packed = block[static_cast<size_t>(4 * i + px / 2)];
      ASSERT_EQ(px % 2 == 0 ? packed >> 4 : packed & 15, PixelValue(file, 0, 32, 4, i, px))
          << "byte " << i << ", pixel " << px;
    }
  }
}

// Sprites of every length, with their mask as bit 4.
TEST(PlaneDecoder, SpritesOfEveryLengthMatchThePixelRule) {
  const Bytes file = RandomBytes(5 * 70, 7);
  for (int64_t byteCount = 0; byteCount <= 70; ++byteCount) {
    const Bytes block = Sprite(file, 0, 70, byteCount);
    ASSERT_EQ(block.size(), static_cast<size_t>(8 * byteCount));
    for (int64_t i = 0; i < byteCount; ++i) {
      for (int px = 0; px < 8; ++px) {
        ASSERT_EQ(block[static_cast<size_t>(8 * i + px)], PixelValue(file, 0, 70, 5, i, px))
            << "length " << byteCount << ", byte " << i << ", pixel " << px;
      }
    }
  }
}

TEST(PlaneDecoder, BlocksFollowTheSourceBytesInOrder) {
  // Sprite 2 bytes wide: source bytes 0 and 1 are row 0, 2 and 3 row 1.
  Bytes file = {0x80, 0x01, 0x40, 0x00};  // plane 0 only; other planes past the end
  Bytes block = Sprite(file, 0, 4, 4);
  ASSERT_EQ(block.size(), 32u);
  EXPECT_EQ(block[0], 8);
  EXPECT_EQ(block[15], 8);
  EXPECT_EQ(block[17], 8);
  int lit = 0;
  for (uint8_t v : block) lit += v != 0;
  EXPECT_EQ(lit, 3);
}

TEST(PlaneDecoder, FullAndEmptyPlanes) {
  EXPECT_EQ(Tile(PlanarFile({0xFF, 0xFF, 0xFF, 0xFF}, 32), 0, 32), Bytes(128, 0xFF));
  EXPECT_EQ(Tile(PlanarFile({0, 0, 0, 0}, 32), 0, 32), Bytes(128, 0));
  EXPECT_EQ(Sprite(PlanarFile({0, 0, 0, 0, 0xFF}, 10), 0, 10, 10), Bytes(80, 16));
}

TEST(PlaneDecoder, ATileReadsNoMaskPlane) {
  EXPECT_EQ(Tile(PlanarFile({0, 0, 0, 0, 0xFF}, 32), 0, 32), Bytes(128, 0));
}

TEST(PlaneDecoder, PlaneBytesPastTheEndReadZero) {
  // Plane 3 of this tile lies past the end: the lowest colour bit is 0.
  Bytes file = PlanarFile({0xFF, 0xFF, 0xFF, 0xFF}, 32);
  file.resize(3 * 32 + 10);
  Bytes block = Tile(file, 0, 32);
  EXPECT_EQ(block[0], 0xFF);  // source byte 0 still has plane 3
  EXPECT_EQ(block[5 * 4], 0xFF);
  EXPECT_EQ(block[10 * 4], 0xEE);
  EXPECT_EQ(block[127], 0xEE);
}

TEST(PlaneDecoder, SizeLimit) {
  Bytes file(10, 0x55);
  EXPECT_EQ(Sprite(file, 0, 2000, 2000).size(), 16000u);
  try {
    // The limit comes before any other test of the arguments.
    Sprite(file, -1000, -5, 2001);
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.message, "Tried to read too much data!");
  }
}

TEST(PlaneDecoder, ZeroBytesReadNothingAndLeaveAnEmptyBlock) {
  Bytes file(10, 0x55);
  Bytes block;
  DecodeSprite(SourceOf("S", file), 0, 2, 2, block);
  ASSERT_EQ(block.size(), 16u);
  DecodeSprite(SourceOf("S", file), -100, 10, 0, block);
  EXPECT_TRUE(block.empty());
}

TEST(PlaneDecoder, RefusedRequests) {
  Bytes file(10, 0);
  EXPECT_THROW(Sprite(file, 0, 10, -1), RunError);
  EXPECT_THROW(Sprite(file, -1, 10, 4), RunError);
  // plane 1 of a negative plane size lies before the start of the file
  EXPECT_THROW(Sprite(file, 4, -10, 4), RunError);
  EXPECT_THROW(Tile(file, -1, 32), RunError);
  EXPECT_THROW(Tile(file, 64, -40), RunError);
}

}  // namespace
}  // namespace lev2bmp
