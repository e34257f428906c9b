#include "graphics/plane_decoder.h"

#include <array>
#include <string>

#include "platform/run_failure.h"

namespace lev2bmp {

std::vector<uint8_t> DecodePlanes(int planeCount, const uint8_t* const* planes,
                                  int64_t byteCount) {
  const bool withMask = planeCount == 5;
  std::vector<uint8_t> block(static_cast<size_t>(byteCount) * (withMask ? 8 : 4));
  uint8_t* out = block.data();
  for (int64_t i = 0; i < byteCount; ++i) {
    uint8_t values[8];
    for (int bit = 7; bit >= 0; --bit) {
      int value = ((planes[0][i] >> bit) & 1) << 3 | ((planes[1][i] >> bit) & 1) << 2 |
                  ((planes[2][i] >> bit) & 1) << 1 | ((planes[3][i] >> bit) & 1);
      if (withMask) value |= ((planes[4][i] >> bit) & 1) << 4;
      values[7 - bit] = static_cast<uint8_t>(value);
    }
    if (withMask) {
      for (int x = 0; x < 8; ++x) *out++ = values[x];
    } else {
      for (int x = 0; x < 8; x += 2) *out++ = static_cast<uint8_t>(values[x] << 4 | values[x + 1]);
    }
  }
  return block;
}

std::vector<uint8_t> PlaneDecoder(const ByteSource& source, int planeCount,
                                  int64_t start, int64_t planeSize, int64_t byteCount) {
  if (byteCount > PlaneByteLimit) throw RunStop{"Tried to read too much data!"};
  if (byteCount < 0) {
    Fail(std::string(source.name) + ": an item of " + std::to_string(byteCount) +
         " bytes per plane describes no picture");
  }
  if (planeCount != 4 && planeCount != 5) {
    Fail("cannot decode " + std::to_string(planeCount) + " planes");
  }
  std::array<std::array<uint8_t, PlaneByteLimit>, 5> planeBytes;
  const uint8_t* planes[5];
  for (int k = 0; k < planeCount; ++k) {
    ReadAt(source, start + k * planeSize, planeBytes[k].data(), byteCount);
    planes[k] = planeBytes[k].data();
  }
  return DecodePlanes(planeCount, planes, byteCount);
}

}  // namespace lev2bmp
