// The tile pass: the level's background. For each tile number in turn it
// shows a progress line and, when some cell of plane 0 holds the number,
// decodes that tile once into the plan; every such cell is drawn with it.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "bitmap/draw_plan.h"
#include "console/console.h"
#include "graphics/graphics_header.h"
#include "level/work_file.h"

namespace lev2bmp {

/// What a pass reads.
struct PassFiles {
  ByteSource work;
  ByteSource graphicsHeader;
  ByteSource graphicsData;  // the latch file for tiles, the sprite file for sprites
};

/// Goes through tile numbers 0 to TileCount, each after clearing the screen
/// and printing its progress line, and plans the tiles of the cells that hold
/// them. Cells holding other numbers stay black. Throws RunError for a tile
/// that would lie before the start of the latch file, with the tiles before
/// it planned.
void TilePass(Console& console, const PassFiles& files, const GraphicsHeader& graphics,
              DrawPlan& plan);

}  // namespace lev2bmp
