#include "bitmap/tile_pass.h"

#include <cstring>
#include <vector>

#include "graphics/plane_decoder.h"

namespace lev2bmp {

void TilePass(Console& console, const PassFiles& files, const LevelHeader& level,
              const GraphicsHeader& graphics) {
  const BitmapGeometry geometry = GeometryOf(16 * int64_t{level.width}, 16 * int64_t{level.height});
  MapRow row = MakeMapRow(level);
  std::vector<uint8_t> block;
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
    for (int32_t r = 0; r < level.height; ++r) {
      ReadMapRow(files.work, level, 0, r, row);
      if (!RowHolds(row, static_cast<int32_t>(t))) continue;
      for (int32_t c = 0; c < level.width; ++c) {
        if (CellAt(row, c) != t) continue;
        if (block.empty()) {
          block = PlaneDecoder(files.graphicsData, 4, TileDataStart(graphics, t),
                               graphics.LatchPlaneSize, 32);
        }
        for (int64_t y = 0; y < 16; ++y) {
          int64_t offset = PixelRowOffset(geometry, 16 * int64_t{r} + y, 8 * int64_t{c});
          std::memcpy(files.bitmap.data() + offset, block.data() + 8 * y, 8);
        }
      }
    }
  }
}

}  // namespace lev2bmp
