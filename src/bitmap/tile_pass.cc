#include "bitmap/tile_pass.h"

#include <cstring>
#include <vector>

#include "graphics/plane_decoder.h"

namespace lev2bmp {
namespace {

// Out of line, so that the row scan keeps its registers to itself.
[[gnu::noinline]] void StampTile(std::span<uint8_t> bitmap, const BitmapGeometry& geometry,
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
  TileBlock block;
  for (int64_t t = 0; t <= graphics.TileCount; ++t) {
    ClearScreen(console);
    Print(console, "Drawing level...size");
    PrintNumber(console, level.width);
    Print(console, " x");
    PrintNumber(console, level.height);
    Print(console, "...tile");
    PrintNumber(console, t);
    LineEnd(console);
    block.clear();
    const CellMatch match = MatchFor(static_cast<int32_t>(t));
    ForEachInPlane(files.work, level, 0, match, [&](int32_t r, int32_t c) {
      if (block.empty()) {
        block = PlaneDecoder(files.graphicsData, 4, TileDataStart(graphics, t),
                             graphics.LatchPlaneSize, 32);
      }
      StampTile(files.bitmap, geometry, block, r, c);
    });
  }
}

}  // namespace lev2bmp
