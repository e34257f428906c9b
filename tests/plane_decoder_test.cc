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

TEST(PlaneDecoder, WorkedExample) {
  const uint8_t p0 = 0x80, p1 = 0x00, p2 = 0xFF, p3 = 0x01, p4 = 0xF0;
  const uint8_t* planes[] = {&p0, &p1, &p2, &p3, &p4};
  EXPECT_EQ(DecodePlanes(4, planes, 1), (Bytes{0xA2, 0x22, 0x22, 0x23}));
  EXPECT_EQ(DecodePlanes(5, planes, 1), (Bytes{26, 18, 18, 18, 2, 2, 2, 3}));
}

TEST(PlaneDecoder, BlocksFollowTheSourceBytesInOrder) {
  // Sprite 2 bytes wide: source bytes 0 and 1 are row 0, 2 and 3 row 1.
  Bytes file = {0x80, 0x01, 0x40, 0x00};  // plane 0 only; other planes past the end
  Bytes block = PlaneDecoder(SourceOf("S", file), 5, 0, 4, 4);
  ASSERT_EQ(block.size(), 32u);
  EXPECT_EQ(block[0], 8);
  EXPECT_EQ(block[15], 8);
  EXPECT_EQ(block[17], 8);
  int lit = 0;
  for (uint8_t v : block) lit += v != 0;
  EXPECT_EQ(lit, 3);
}

TEST(PlaneDecoder, FullAndEmptyPlanes) {
  EXPECT_EQ(PlaneDecoder(SourceOf("L", PlanarFile({0xFF, 0xFF, 0xFF, 0xFF}, 32)), 4, 0, 32, 32),
            Bytes(128, 0xFF));
  EXPECT_EQ(PlaneDecoder(SourceOf("L", PlanarFile({0, 0, 0, 0}, 32)), 4, 0, 32, 32), Bytes(128, 0));
  EXPECT_EQ(PlaneDecoder(SourceOf("S", PlanarFile({0, 0, 0, 0, 0xFF}, 10)), 5, 0, 10, 10),
            Bytes(80, 16));
}

TEST(PlaneDecoder, AFourPlaneCallReadsNoMaskPlane) {
  Bytes block = PlaneDecoder(SourceOf("L", PlanarFile({0, 0, 0, 0, 0xFF}, 2)), 4, 0, 2, 2);
  EXPECT_EQ(block, Bytes(8, 0));
}

TEST(PlaneDecoder, PlaneBytesPastTheEndReadZero) {
  // Plane 3 of this tile lies past the end: the lowest colour bit is 0.
  Bytes file = PlanarFile({0xFF, 0xFF, 0xFF, 0xFF}, 32);
  file.resize(3 * 32 + 10);
  Bytes block = PlaneDecoder(SourceOf("L", file), 4, 0, 32, 32);
  EXPECT_EQ(block[0], 0xFF);   // source byte 0 still has plane 3
  EXPECT_EQ(block[5 * 4], 0xFF);
  EXPECT_EQ(block[10 * 4], 0xEE);
  EXPECT_EQ(block[127], 0xEE);
}

TEST(PlaneDecoder, SizeLimit) {
  Bytes file(10, 0x55);
  EXPECT_EQ(PlaneDecoder(SourceOf("S", file), 5, 0, 2000, 2000).size(), 16000u);
  try {
    // The limit comes before any other test of the arguments.
    PlaneDecoder(SourceOf("S", file), 5, -1000, -5, 2001);
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.message, "Tried to read too much data!");
  }
}

TEST(PlaneDecoder, ZeroBytesReadNothing) {
  Bytes file(10, 0x55);
  EXPECT_TRUE(PlaneDecoder(SourceOf("S", file), 5, -100, 10, 0).empty());
  EXPECT_TRUE(PlaneDecoder(SourceOf("L", file), 4, 0, 10, 0).empty());
}

TEST(PlaneDecoder, RefusedRequests) {
  Bytes file(10, 0);
  EXPECT_THROW(PlaneDecoder(SourceOf("S", file), 5, 0, 10, -1), RunError);
  EXPECT_THROW(PlaneDecoder(SourceOf("S", file), 5, -1, 10, 4), RunError);
  // plane 1 of a negative plane size lies before the start of the file
  EXPECT_THROW(PlaneDecoder(SourceOf("S", file), 4, 4, -10, 4), RunError);
  EXPECT_THROW(PlaneDecoder(SourceOf("S", file), 3, 0, 10, 4), RunError);
}

TEST(PlaneDecoder, ValuesStayInRange) {
  Bytes random(5 * 64);
  uint32_t x = 12345;
  for (uint8_t& b : random) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  for (uint8_t v : PlaneDecoder(SourceOf("S", random), 5, 0, 64, 64)) EXPECT_LE(v, 31);
}

}  // namespace
}  // namespace lev2bmp
