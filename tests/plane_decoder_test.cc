#include "graphics/plane_decoder.h"

#include <gtest/gtest.h>

#include "platform/run_failure.h"

namespace lev2bmp {
namespace {

using Bytes = std::vector<uint8_t>;

// A file of planeCount planes of planeSize bytes, filled per plane.
Bytes PlanarFile(std::vector<uint8_t> fills, size_t planeSize) {
  Bytes file;
  for (uint8_t fill : fills) file.insert(file.end(), planeSize, fill);
  return file;
}

// The block of one PlaneDecoder call.
Bytes Decode(const ByteSource& source, int planeCount, int64_t start, int64_t planeSize,
             int64_t byteCount) {
  Bytes block;
  PlaneDecoder(source, planeCount, start, planeSize, byteCount, block);
  return block;
}

TEST(PlaneDecoder, WorkedExample) {
  const uint8_t p0 = 0x80, p1 = 0x00, p2 = 0xFF, p3 = 0x01, p4 = 0xF0;
  const uint8_t* planes[] = {&p0, &p1, &p2, &p3, &p4};
  Bytes out(8, 0xEE);
  DecodePlanes(4, planes, 1, out.data());
  EXPECT_EQ(out, (Bytes{0xA2, 0x22, 0x22, 0x23, 0xEE, 0xEE, 0xEE, 0xEE}));
  DecodePlanes(5, planes, 1, out.data());
  EXPECT_EQ(out, (Bytes{26, 18, 18, 18, 2, 2, 2, 3}));
}

// Tiles, and each whole tile's worth of bytes of a longer item, go through a
// bit transpose, the rest byte by byte: every length, and every bit of every
// plane in every position, must give what the pixel rule gives.
TEST(PlaneDecoder, EveryLengthMatchesThePixelRule) {
  Bytes random(4 * 70);
  uint32_t x = 7;
  for (uint8_t& b : random) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  for (int64_t byteCount = 0; byteCount <= 70; ++byteCount) {
    const uint8_t* planes[4];
    for (int k = 0; k < 4; ++k) planes[k] = random.data() + 70 * k;
    Bytes out(static_cast<size_t>(4 * byteCount));
    DecodePlanes(4, planes, byteCount, out.data());
    for (int64_t i = 0; i < byteCount; ++i) {
      for (int px = 0; px < 8; ++px) {
        int value = 0;
        for (int k = 0; k < 4; ++k) value |= ((planes[k][i] >> (7 - px)) & 1) << (3 - k);
        uint8_t packed = out[static_cast<size_t>(4 * i + px / 2)];
        ASSERT_EQ(px % 2 == 0 ? packed >> 4 : packed & 15, value)
            << "length " << byteCount << ", byte " << i << ", pixel " << px;
      }
    }
  }
}

TEST(PlaneDecoder, BlocksFollowTheSourceBytesInOrder) {
  // Sprite 2 bytes wide: source bytes 0 and 1 are row 0, 2 and 3 row 1.
  Bytes file = {0x80, 0x01, 0x40, 0x00};  // plane 0 only; other planes past the end
  Bytes block = Decode(SourceOf("S", file), 5, 0, 4, 4);
  ASSERT_EQ(block.size(), 32u);
  EXPECT_EQ(block[0], 8);
  EXPECT_EQ(block[15], 8);
  EXPECT_EQ(block[17], 8);
  int lit = 0;
  for (uint8_t v : block) lit += v != 0;
  EXPECT_EQ(lit, 3);
}

TEST(PlaneDecoder, FullAndEmptyPlanes) {
  EXPECT_EQ(Decode(SourceOf("L", PlanarFile({0xFF, 0xFF, 0xFF, 0xFF}, 32)), 4, 0, 32, 32),
            Bytes(128, 0xFF));
  EXPECT_EQ(Decode(SourceOf("L", PlanarFile({0, 0, 0, 0}, 32)), 4, 0, 32, 32), Bytes(128, 0));
  EXPECT_EQ(Decode(SourceOf("S", PlanarFile({0, 0, 0, 0, 0xFF}, 10)), 5, 0, 10, 10),
            Bytes(80, 16));
}

TEST(PlaneDecoder, AFourPlaneCallReadsNoMaskPlane) {
  Bytes block = Decode(SourceOf("L", PlanarFile({0, 0, 0, 0, 0xFF}, 2)), 4, 0, 2, 2);
  EXPECT_EQ(block, Bytes(8, 0));
}

TEST(PlaneDecoder, PlaneBytesPastTheEndReadZero) {
  // Plane 3 of this tile lies past the end: the lowest colour bit is 0.
  Bytes file = PlanarFile({0xFF, 0xFF, 0xFF, 0xFF}, 32);
  file.resize(3 * 32 + 10);
  Bytes block = Decode(SourceOf("L", file), 4, 0, 32, 32);
  EXPECT_EQ(block[0], 0xFF);   // source byte 0 still has plane 3
  EXPECT_EQ(block[5 * 4], 0xFF);
  EXPECT_EQ(block[10 * 4], 0xEE);
  EXPECT_EQ(block[127], 0xEE);
}

TEST(PlaneDecoder, SizeLimit) {
  Bytes file(10, 0x55);
  EXPECT_EQ(Decode(SourceOf("S", file), 5, 0, 2000, 2000).size(), 16000u);
  try {
    // The limit comes before any other test of the arguments.
    Decode(SourceOf("S", file), 5, -1000, -5, 2001);
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.message, "Tried to read too much data!");
  }
}

TEST(PlaneDecoder, ZeroBytesReadNothingAndLeaveAnEmptyBlock) {
  Bytes file(10, 0x55);
  Bytes block;
  PlaneDecoder(SourceOf("S", file), 5, 0, 2, 2, block);
  ASSERT_EQ(block.size(), 16u);
  PlaneDecoder(SourceOf("S", file), 5, -100, 10, 0, block);
  EXPECT_TRUE(block.empty());
  EXPECT_TRUE(Decode(SourceOf("L", file), 4, 0, 10, 0).empty());
}

TEST(PlaneDecoder, DecodeTileGivesTheFourPlaneBlock) {
  // Planes inside the file, one running past its end, and one wholly past it.
  Bytes random(4 * 40);
  uint32_t x = 99;
  for (uint8_t& b : random) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  for (int64_t start : {0, 3, 8, 30}) {
    for (int64_t planeSize : {32, 40, 50}) {
      TileBlock block;
      block.fill(0xEE);
      DecodeTile(SourceOf("L", random), start, planeSize, block);
      EXPECT_EQ(Bytes(block.begin(), block.end()), Decode(SourceOf("L", random), 4, start, planeSize, 32))
          << start << " " << planeSize;
    }
  }
  TileBlock block;
  EXPECT_THROW(DecodeTile(SourceOf("L", random), -1, 32, block), RunError);
  EXPECT_THROW(DecodeTile(SourceOf("L", random), 64, -40, block), RunError);
}

TEST(PlaneDecoder, RefusedRequests) {
  Bytes file(10, 0);
  EXPECT_THROW(Decode(SourceOf("S", file), 5, 0, 10, -1), RunError);
  EXPECT_THROW(Decode(SourceOf("S", file), 5, -1, 10, 4), RunError);
  // plane 1 of a negative plane size lies before the start of the file
  EXPECT_THROW(Decode(SourceOf("S", file), 4, 4, -10, 4), RunError);
  EXPECT_THROW(Decode(SourceOf("S", file), 3, 0, 10, 4), RunError);
}

TEST(PlaneDecoder, ValuesStayInRange) {
  Bytes random(5 * 64);
  uint32_t x = 12345;
  for (uint8_t& b : random) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  for (uint8_t v : Decode(SourceOf("S", random), 5, 0, 64, 64)) EXPECT_LE(v, 31);
}

}  // namespace
}  // namespace lev2bmp
