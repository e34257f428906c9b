#include "bitmap/tile_pass.h"

#include <string>

#include "graphics/plane_decoder.h"

namespace lev2bmp {
namespace {

// A tile number that some cell holds, not decoded yet.
constexpr int32_t HeldNotDecoded = -2;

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

// Marks in plan.tileSlot the numbers 0 to TileCount that some cell holds;
// returns how many there are.
size_t MarkHeldTiles(const ByteSource& work, DrawPlan& plan) {
  const LevelHeader& level = plan.level;
  const int64_t numbers = static_cast<int64_t>(plan.tileSlot.size());
  size_t held = 0;
  if (numbers == 0) return held;
  MapRow row = MakeMapRow(level);
  for (int32_t r = 0; r < level.height; ++r) {
    ReadMapRow(work, level, 0, r, row);
    for (int32_t c = 0; c < level.width; ++c) {
      const int32_t t = CellAt(row, c);
      if (t < 0 || t >= numbers) continue;
      int32_t& slot = plan.tileSlot[static_cast<size_t>(t)];
      held += slot != HeldNotDecoded;
      slot = HeldNotDecoded;
    }
  }
  return held;
}

}  // namespace

void TilePass(Console& console, const PassFiles& files, const GraphicsHeader& graphics,
              DrawPlan& plan) {
  const LevelHeader& level = plan.level;
  // The progress line of tile number 0; each later one steps its number on.
  std::string line = "Drawing level...size" + FormatNumber(level.width) + " x" +
                     FormatNumber(level.height) + "...tile" + FormatNumber(0);
  // TileCount comes from a 16-bit word: at most 32,768 numbers.
  plan.tileSlot.assign(static_cast<size_t>(std::max<int64_t>(graphics.TileCount + 1, 0)), -1);
  plan.tiles.reserve(MarkHeldTiles(files.work, plan));
  for (int64_t t = 0; t <= graphics.TileCount; ++t) {
    if (t > 0) StepNumberText(line);
    ShowProgressLine(console, line);
    int32_t& slot = plan.tileSlot[static_cast<size_t>(t)];
    // Decoded when some cell holds t, and only then.
    if (slot != HeldNotDecoded) continue;
    TileBlock block;
    DecodeTile(files.graphicsData, TileDataStart(graphics, t), graphics.LatchPlaneSize, block);
    slot = static_cast<int32_t>(plan.tiles.size());
    plan.tiles.push_back(block);
  }
  plan.tilePassEnded = true;
}

}  // namespace lev2bmp
