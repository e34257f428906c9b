#include "graphics/plane_decoder.h"

#include <array>
#include <string>

#include "platform/run_failure.h"

namespace lev2bmp {

namespace {

// Spread[b] holds the eight bits of plane byte b one to an output byte, the
// leftmost pixel (bit 7) in byte 0. A pixel value is then assembled for eight
// pixels at once by shifting each plane's spread bits into their place.
struct SpreadTable {
  uint64_t bits[256];
  constexpr SpreadTable() : bits() {
    for (int b = 0; b < 256; ++b) {
      uint64_t spread = 0;
      for (int x = 0; x < 8; ++x) spread |= uint64_t((b >> (7 - x)) & 1) << (8 * x);
      bits[b] = spread;
    }
  }
};
constexpr SpreadTable Spread;

// Nibbles[b] holds the eight bits of plane byte b one to a 4-bit pixel, in
// the order of the packed output: byte j (bits 8j to 8j+7) has pixel 2j in
// its high half and pixel 2j+1 in its low half.
struct NibbleTable {
  uint32_t bits[256];
  constexpr NibbleTable() : bits() {
    for (int b = 0; b < 256; ++b) {
      uint32_t spread = 0;
      for (int x = 0; x < 8; ++x) {
        spread |= uint32_t((b >> (7 - x)) & 1) << (8 * (x / 2) + (x % 2 == 0 ? 4 : 0));
      }
      bits[b] = spread;
    }
  }
};
constexpr NibbleTable Nibbles;

}  // namespace

void DecodePlanes(int planeCount, const uint8_t* const* planes, int64_t byteCount,
                  uint8_t* out) {
  if (planeCount != 5) {
    for (int64_t i = 0; i < byteCount; ++i) {
      uint32_t packed = Nibbles.bits[planes[0][i]] << 3 | Nibbles.bits[planes[1][i]] << 2 |
                        Nibbles.bits[planes[2][i]] << 1 | Nibbles.bits[planes[3][i]];
      StoreLong(out, packed);
      out += 4;
    }
    return;
  }
  for (int64_t i = 0; i < byteCount; ++i) {
    uint64_t values = Spread.bits[planes[0][i]] << 3 | Spread.bits[planes[1][i]] << 2 |
                      Spread.bits[planes[2][i]] << 1 | Spread.bits[planes[3][i]] |
                      Spread.bits[planes[4][i]] << 4;
    for (int x = 0; x < 8; ++x) *out++ = static_cast<uint8_t>(values >> (8 * x));
  }
}

void DecodeTile(const ByteSource& source, int64_t start, int64_t planeSize, TileBlock& block) {
  uint8_t scratch[4][TileByteCount];
  const uint8_t* planes[4];
  for (int k = 0; k < 4; ++k) {
    planes[k] = ViewAt(source, start + k * planeSize, TileByteCount, scratch[k]);
  }
  DecodePlanes(4, planes, TileByteCount, block.data());
}

void PlaneDecoder(const ByteSource& source, int planeCount, int64_t start, int64_t planeSize,
                  int64_t byteCount, std::vector<uint8_t>& block) {
  if (byteCount > PlaneByteLimit) throw RunStop{"Tried to read too much data!"};
  if (byteCount < 0) {
    Fail(std::string(source.name) + ": an item of " + std::to_string(byteCount) +
         " bytes per plane describes no picture");
  }
  if (planeCount != 4 && planeCount != 5) {
    Fail("cannot decode " + std::to_string(planeCount) + " planes");
  }
  // Planes that lie inside the file are decoded where they are; only one that
  // runs past its end is copied, to be filled with zeros.
  std::array<std::array<uint8_t, PlaneByteLimit>, 5> scratch;
  const uint8_t* planes[5];
  for (int k = 0; k < planeCount; ++k) {
    planes[k] = ViewAt(source, start + k * planeSize, byteCount,
                       scratch[static_cast<size_t>(k)].data());
  }
  block.resize(static_cast<size_t>(byteCount * (planeCount == 5 ? 8 : 4)));
  DecodePlanes(planeCount, planes, byteCount, block.data());
}

}  // namespace lev2bmp
