#include "bitmap/draw_plan.h"

#include <algorithm>

namespace lev2bmp {

namespace {

// Whether a sprite pixel of value v (0 to 31) sets its nibble: an unmasked
// one always, a masked one of colour 2 to 15 under the list rule only.
bool Draws(uint8_t v, MergeRule rule) { return v < 16 || (rule == MergeRule::List && v > 17); }

}  // namespace

uint8_t MergeSpriteByte(uint8_t background, uint8_t a, uint8_t b, MergeRule rule) {
  const unsigned drawHi = Draws(a, rule) ? 0xF0u : 0u;
  const unsigned drawLo = Draws(b, rule) ? 0x0Fu : 0u;
  // A drawn pixel takes its colour, the value without the mask bit.
  const unsigned sprite = (unsigned{a} << 4 & drawHi) | (b & drawLo);
  return static_cast<uint8_t>((background & ~(drawHi | drawLo)) | sprite);
}

void SetStampBytes(FetchedSprite& sprite, const SpriteBlock& block, MergeRule rule) {
  const size_t bytes = block.size() / 2;
  sprite.keep.resize(bytes);
  sprite.ink.resize(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    const uint8_t a = block[2 * i], b = block[2 * i + 1];
    // A kept bit is one that the merge leaves as it was, a one among ones
    // and a zero among zeros.
    const uint8_t onOnes = MergeSpriteByte(0xFF, a, b, rule);
    const uint8_t onZeros = MergeSpriteByte(0x00, a, b, rule);
    sprite.keep[i] = static_cast<uint8_t>(onOnes & ~onZeros);
    sprite.ink[i] = onZeros;
  }
}

DrawPlan PlanFor(const LevelHeader& level, const ByteSource& work) {
  DrawPlan plan;
  plan.level = level;
  plan.geometry = GeometryOf(level);
  plan.work = work;
  return plan;
}

DrawPlan PlanFor(const LevelHeader& level, std::unique_ptr<const HeldBytes> work) {
  DrawPlan plan = PlanFor(level, SourceOf(*work));
  plan.workBytes = std::move(work);
  return plan;
}

std::vector<PlacedSprite> PlacedSprites(const DrawPlan& plan) {
  std::vector<PlacedSprite> placed;
  const BitmapGeometry& geometry = plan.geometry;
  for (const SpriteTurn& turn : plan.spriteTurns) {
    if (turn.sprite.Empty()) continue;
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
