// The tile pass: the level's background. Plane 0 is indexed by tile number
// once; then for each tile number in turn that tile is stamped into every cell
// that holds it, straight into the bitmap file.
#pragma once

#include <cstdint>
#include <span>

#include "bitmap/bitmap_file.h"
#include "graphics/graphics_header.h"
#include "level/work_file.h"
#include "platform/console.h"
#include "platform/bytes.h"

namespace lev2bmp {

/// What a drawing pass reads and draws into.
struct PassFiles {
  ByteSource work;
  ByteSource graphicsHeader;
  ByteSource graphicsData;  // the latch file for tiles, the sprite file for sprites
  std::span<uint8_t> bitmap;  // the mapped bitmap file, exactly its length
};

/// Draws tile numbers 0 to TileCount, each after clearing the screen and
/// printing its progress line. Cells holding other numbers stay as they are.
void TilePass(Console& console, const PassFiles& files, const LevelHeader& level,
              const GraphicsHeader& graphics);

}  // namespace lev2bmp
