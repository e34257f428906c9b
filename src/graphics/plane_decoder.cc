#include "graphics/plane_decoder.h"

#include <array>
#include <string>

#include "base/run_failure.h"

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

// Exchanges the bits of x at p + shift with the bits of y at p, for every p
// in mask: one step of a bit-matrix transpose.
inline void SwapBits(uint64_t& x, uint64_t& y, int shift, uint64_t mask) {
  uint64_t t = ((x >> shift) ^ y) & mask;
  y ^= t;
  x ^= t << shift;
}

}  // namespace

// Decodes 32 bytes of each of four planes (a tile, 256 pixels) into 128
// output bytes by transposing bits in 64-bit words, eight plane bytes side by
// side in each: a[k][g] holds bytes 8g to 8g+7 of word k, its byte lane L
// plane byte 8g+L, whose bit 7 is the leftmost pixel. Every step treats the
// four groups g alike, which lets compilers do them side by side in vector
// registers; even without that it takes two thirds of the time of looking
// each plane byte up in a table.
void DecodeTileBytes(const uint8_t* const planes[4], uint8_t* out) {
  uint64_t a[4][4];
  for (int k = 0; k < 4; ++k) {
    for (int g = 0; g < 4; ++g) a[k][g] = LoadLongLong(planes[k] + 8 * g);
  }
  // Pairs of bits: words 0 and 2 hold planes 0,1 and 2,3 of the even pixels
  // of each lane, words 1 and 3 of the odd ones.
  for (int g = 0; g < 4; ++g) {
    SwapBits(a[1][g], a[0][g], 1, 0x5555555555555555u);
    SwapBits(a[3][g], a[2][g], 1, 0x5555555555555555u);
  }
  // Whole pixels: each lane of word 0 holds pixels 0 and 4 of its byte, word 1
  // pixels 1 and 5, word 2 pixels 2 and 6, word 3 pixels 3 and 7, the first
  // in the high half.
  for (int g = 0; g < 4; ++g) {
    SwapBits(a[2][g], a[0][g], 2, 0x3333333333333333u);
    SwapBits(a[3][g], a[1][g], 2, 0x3333333333333333u);
  }
  // Output bytes: each lane of word 0 now holds pixels 0,1, of word 2 pixels
  // 2,3, of word 1 pixels 4,5 and of word 3 pixels 6,7.
  for (int g = 0; g < 4; ++g) {
    SwapBits(a[1][g], a[0][g], 4, 0x0F0F0F0F0F0F0F0Fu);
    SwapBits(a[3][g], a[2][g], 4, 0x0F0F0F0F0F0F0F0Fu);
  }
  // A lane's four output bytes lie one in each word; a transpose of bytes
  // puts them side by side, lanes 0 and 1 in word 0, 2 and 3 in word 1, 4 and
  // 5 in word 2, 6 and 7 in word 3.
  for (int g = 0; g < 4; ++g) {
    SwapBits(a[0][g], a[2][g], 8, 0x00FF00FF00FF00FFu);
    SwapBits(a[1][g], a[3][g], 8, 0x00FF00FF00FF00FFu);
  }
  for (int g = 0; g < 4; ++g) {
    SwapBits(a[0][g], a[1][g], 16, 0x0000FFFF0000FFFFu);
    SwapBits(a[2][g], a[3][g], 16, 0x0000FFFF0000FFFFu);
  }
  for (int g = 0; g < 4; ++g) {
    SwapBits(a[0][g], a[2][g], 32, 0x00000000FFFFFFFFu);
    SwapBits(a[1][g], a[3][g], 32, 0x00000000FFFFFFFFu);
  }
  for (int g = 0; g < 4; ++g) {
    for (int k = 0; k < 4; ++k) StoreLongLong(out + 32 * g + 8 * k, a[k][g]);
  }
}

void DecodeTileBytesByPixel(const uint8_t* const planes[4], uint8_t* out) {
  for (int64_t i = 0; i < TileByteCount; ++i) {
    for (int x = 0; x < 8; x += 2) {
      int pair = 0;
      for (int px = x; px < x + 2; ++px) {
        int value = 0;
        for (int k = 0; k < 4; ++k) value |= ((planes[k][i] >> (7 - px)) & 1) << (3 - k);
        pair = pair << 4 | value;
      }
      *out++ = static_cast<uint8_t>(pair);
    }
  }
}

void DecodeTile(const ByteSource& source, int64_t start, int64_t planeSize, uint8_t* out) {
  uint8_t scratch[4][TileByteCount];
  const uint8_t* planes[4];
  for (int k = 0; k < 4; ++k) {
    planes[k] = ViewAt(source, start + k * planeSize, TileByteCount, scratch[k]);
  }
  DecodeTileBytes(planes, out);
}

void DecodeSprite(const ByteSource& source, int64_t start, int64_t planeSize, int64_t byteCount,
                  SpriteBlock& block) {
  if (byteCount > PlaneByteLimit) throw RunStop{"Tried to read too much data!"};
  if (byteCount < 0) {
    Fail(std::string(source.name) + ": an item of " + std::to_string(byteCount) +
         " bytes per plane describes no picture");
  }
  // Planes that lie inside the file are decoded where they are; only one that
  // runs past its end is copied, to be filled with zeros.
  std::array<std::array<uint8_t, PlaneByteLimit>, 5> scratch;
  const uint8_t* planes[5];
  for (int k = 0; k < 5; ++k) {
    planes[k] =
        ViewAt(source, start + k * planeSize, byteCount, scratch[static_cast<size_t>(k)].data());
  }
  block.resize(static_cast<size_t>(8 * byteCount));
  uint8_t* out = block.data();
  for (int64_t i = 0; i < byteCount; ++i) {
    uint64_t values = Spread.bits[planes[0][i]] << 3 | Spread.bits[planes[1][i]] << 2 |
                      Spread.bits[planes[2][i]] << 1 | Spread.bits[planes[3][i]] |
                      Spread.bits[planes[4][i]] << 4;
    for (int x = 0; x < 8; ++x) *out++ = static_cast<uint8_t>(values >> (8 * x));
  }
}

}  // namespace lev2bmp
