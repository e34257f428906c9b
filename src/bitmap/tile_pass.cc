#include "bitmap/tile_pass.h"

#include <cstring>
#include <string>

#include "graphics/plane_decoder.h"
#include "level/plane_index.h"

namespace lev2bmp {
namespace {

void StampTile(std::span<uint8_t> bitmap, const BitmapGeometry& geometry,
               const TileBlock& block, int32_t r, int32_t c) {
  for (int64_t y = 0; y < 16; ++y) {
    int64_t offset = PixelRowOffset(geometry, 16 * int64_t{r} + y, 8 * int64_t{c});
    std::memcpy(bitmap.data() + offset, block.data() + 8 * y, 8);
  }
}

}  // namespace

void TilePass(Console& console, const PassFiles& files, const LevelHeader& level,
              const GraphicsHeader& graphics) {
  const BitmapGeometry geometry = GeometryOf(16 * int64_t{level.width}, 16 * int64_t{level.height});
  // Every progress line starts alike; only the tile number changes.
  const std::string lineStart = "Drawing level...size" + FormatNumber(level.width) + " x" +
                                FormatNumber(level.height) + "...tile";
  const PlaneIndex index = IndexPlane(files.work, level, 0, 0, graphics.TileCount);
  TileBlock block;
  for (int64_t t = 0; t <= graphics.TileCount; ++t) {
    ClearScreen(console);
    Print(console, lineStart);
    PrintNumber(console, t);
    LineEnd(console);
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
