#include "bitmap/tile_pass.h"

#include <string>

#include "graphics/plane_decoder.h"

namespace lev2bmp {
namespace {

// Gives each number 0 to TileCount that some cell holds its place in
// plan.tiles, in the order of the cells that first hold them; returns how
// many there are. The picture then takes the tiles from the cache almost in
// the order they lie in, where the numbers' order would send it back and
// forth across the whole cache.
int32_t PlaceHeldTiles(const ByteSource& work, DrawPlan& plan) {
  const LevelHeader& level = plan.level;
  const int64_t numbers = static_cast<int64_t>(plan.tileSlot.size());
  int32_t held = 0;
  if (numbers == 0) return held;
  MapRow row = MakeMapRow(level);
  // Once every number has its place, no later cell can change one: a large
  // map holds all of a few hundred numbers within its first rows.
  for (int32_t r = 0; r < level.height && held < numbers; ++r) {
    ReadMapRow(work, level, 0, r, row);
    for (int32_t c = 0; c < level.width; ++c) {
      const int32_t t = CellAt(row, c);
      if (t < 0 || t >= numbers) continue;
      int32_t& slot = plan.tileSlot[static_cast<size_t>(t)];
      if (slot < 0) slot = held++;
    }
  }
  return held;
}

}  // namespace

void TilePass(Console& console, const PassFiles& files, const GraphicsHeader& graphics,
              DrawPlan& plan) {
  const LevelHeader& level = plan.level;
  // The progress lines' text before the tile number.
  const std::string prefix = "Drawing level...size" + FormatNumber(level.width) + " x" +
                             FormatNumber(level.height) + "...tile";
  // TileCount comes from a 16-bit word: at most 32,768 numbers.
  plan.tileSlot.assign(static_cast<size_t>(std::max<int64_t>(graphics.TileCount + 1, 0)), -1);
  // Not cleared: a tile is only drawn once it is decoded.
  plan.tiles =
      AllocateWorkMemory(static_cast<size_t>(PlaceHeldTiles(files.work, plan)) * sizeof(TileBlock));
  for (int64_t t = 0; t <= graphics.TileCount; ++t) {
    ShowProgressLine(console, prefix, t);
    // Decoded when some cell holds t, and only then.
    const int32_t slot = plan.tileSlot[static_cast<size_t>(t)];
    if (slot >= 0) {
      DecodeTile(files.graphicsData, TileDataStart(graphics, t), graphics.LatchPlaneSize,
                 TileAt(plan, slot));
    }
    plan.tileNumbersDone = t + 1;
  }
  plan.tilePassEnded = true;
}

}  // namespace lev2bmp
