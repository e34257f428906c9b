#include "bitmap/draw_plan.h"

#include <algorithm>

namespace lev2bmp {

DrawPlan PlanFor(const LevelHeader& level, const ByteSource& work) {
  DrawPlan plan;
  plan.level = level;
  plan.geometry = GeometryOf(level);
  plan.work = work;
  return plan;
}

std::vector<PlacedSprite> PlacedSprites(const DrawPlan& plan) {
  std::vector<PlacedSprite> placed;
  const BitmapGeometry& geometry = plan.geometry;
  for (const SpriteTurn& turn : plan.spriteTurns) {
    if (turn.sprite.block.empty()) continue;
    const std::span<const int32_t> cells =
        CellsHolding(plan.spriteCells, turn.code).first(turn.stamped);
    for (int32_t position : cells) {
      PlacedSprite stamp;
      stamp.code = turn.code;
      stamp.sprite = turn.spriteNumber;
      stamp.x = 16 * int64_t{position % plan.level.width};
      stamp.y = 16 * int64_t{position / plan.level.width};
      stamp.width = std::min<int64_t>(8 * int64_t{turn.sprite.w}, geometry.widthPx - stamp.x);
      stamp.height = std::min<int64_t>(turn.sprite.h, geometry.heightPx - stamp.y);
      placed.push_back(stamp);
    }
  }
  return placed;
}

}  // namespace lev2bmp
