#include "bitmap/tile_pass.h"

#include <cstring>
#include <string>

#include "graphics/plane_decoder.h"
#include "level/plane_index.h"

namespace lev2bmp {
namespace {

void StampTile(std::span<uint8_t> bitmap, const BitmapGeometry& geometry,
               const TileBlock& block, int32_t r, int32_t c) {
  // Rows are stored bottom first: each pixel row of the tile lies one bitmap
  // row before the one above it.
  int64_t offset = PixelRowOffset(geometry, 16 * int64_t{r}, 8 * int64_t{c});
  for (int64_t y = 0; y < 16; ++y, offset -= geometry.rowBytes) {
    std::memcpy(bitmap.data() + offset, block.data() + 8 * y, 8);
  }
}

// Steps the number at the end of line (" 41 " becomes " 42 ", " 99 " becomes
// " 100 "), so that a progress line is never formatted afresh. The number is
// never negative, so a blank stands before its first digit.
void StepNumberText(std::string& line) {
  size_t i = line.size() - 2;  // the last digit, before the trailing blank
  while (line[i] == '9') line[i--] = '0';
  if (line[i] == ' ') {
    line.insert(i + 1, 1, '1');
  } else {
    ++line[i];
  }
}

}  // namespace

void TilePass(Console& console, const PassFiles& files, const LevelHeader& level,
              const GraphicsHeader& graphics) {
  const BitmapGeometry geometry = GeometryOf(16 * int64_t{level.width}, 16 * int64_t{level.height});
  // The progress line of tile number 0; each later one steps its number on.
  std::string line = "Drawing level...size" + FormatNumber(level.width) + " x" +
                     FormatNumber(level.height) + "...tile" + FormatNumber(0);
  // TileCount comes from a 16-bit word: it fits.
  const PlaneIndex index =
      IndexPlane(files.work, level, 0, 0, static_cast<int32_t>(graphics.TileCount));
  TileBlock block;
  for (int64_t t = 0; t <= graphics.TileCount; ++t) {
    if (t > 0) StepNumberText(line);
    ShowProgressLine(console, line);
    // Decoded at the first cell that holds t, and only then.
    bool decoded = false;
    ForEachCellHolding(index, t, [&](int32_t r, int32_t c) {
      if (!decoded) {
        DecodeTile(files.graphicsData, TileDataStart(graphics, t), graphics.LatchPlaneSize, block);
        decoded = true;
      }
      StampTile(files.bitmap, geometry, block, r, c);
    });
  }
}

}  // namespace lev2bmp
