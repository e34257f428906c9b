// The run's record of what it draws. The passes fill it as they walk the map
// in their fixed order, printing as they go; the picture is drawn from it
// afterwards (band_drawing.h). A stop or an error leaves it as far as the
// passes got, and that much is drawn. A front end reads it to show what was
// drawn where.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "bitmap/bitmap_file.h"
#include "graphics/plane_decoder.h"
#include "level/plane_index.h"
#include "level/work_file.h"
#include "platform/memory.h"

namespace lev2bmp {

/// The list rule draws masked pixels of colours 2 to 15; the marker rule
/// draws unmasked pixels only.
enum class MergeRule { List, Marker };

/// The bitmap byte that results from merging sprite pixels a (left) and b
/// (right), each 0 to 31, into the byte background.
uint8_t MergeSpriteByte(uint8_t background, uint8_t a, uint8_t b, MergeRule rule);

/// A fetched sprite, w bytes (8*w pixels) wide and h rows high, ready to be
/// stamped with its turn's rule: for each bitmap byte it covers, row by row
/// (4*w bytes a row), the bits the stamp keeps and the bits it sets. Which
/// pixels draw is decided once for the sprite, not again at every stamp.
struct FetchedSprite {
  std::vector<uint8_t> keep;
  std::vector<uint8_t> ink;
  int32_t w = 0;
  int32_t h = 0;

  /// Whether the sprite has no pixel to draw.
  bool Empty() const { return ink.empty(); }
};

/// Sets sprite's stamp bytes from block, its decoded pixels, merged by rule.
void SetStampBytes(FetchedSprite& sprite, const SpriteBlock& block, MergeRule rule);

/// One code's turn in the sprite pass: its sprite, stamped with its rule at
/// the first `stamped` cells that hold the code, in map order.
struct SpriteTurn {
  int32_t code = 0;
  int32_t spriteNumber = 0;
  MergeRule rule = MergeRule::List;
  FetchedSprite sprite;
  size_t stamped = 0;
};

struct DrawPlan {
  LevelHeader level;
  BitmapGeometry geometry;
  /// The work file, whose plane 0 gives each cell's tile number: its bytes
  /// as the run wrote them, which the plan holds when made from them.
  ByteSource work;
  std::unique_ptr<const HeldBytes> workBytes;

  /// For tile numbers 0 to TileCount: the index in tiles of the number's
  /// tile when some cell holds it, below 0 otherwise. The tiles of the first
  /// tileNumbersDone numbers are decoded. A cell of plane 0 gets the tile of
  /// its number when it is decoded, and stays black otherwise.
  std::vector<int32_t> tileSlot;
  WorkMemory tiles;
  int64_t tileNumbersDone = 0;
  /// The tile pass went through every tile number.
  bool tilePassEnded = false;

  /// The cells of plane 1 by code, and the codes' turns in drawing order.
  PlaneIndex spriteCells;
  std::vector<SpriteTurn> spriteTurns;
};

/// The decoded tile in place slot of plan.tiles.
inline uint8_t* TileAt(const DrawPlan& plan, int32_t slot) {
  return plan.tiles.get() + static_cast<size_t>(slot) * sizeof(TileBlock);
}

/// A plan with nothing drawn yet, for the level in work, which the caller keeps.
DrawPlan PlanFor(const LevelHeader& level, const ByteSource& work);

/// A plan with nothing drawn yet, for the level in work, which the plan keeps.
DrawPlan PlanFor(const LevelHeader& level, std::unique_ptr<const HeldBytes> work);

/// One stamp that draws something: the cell's code and the sprite number it
/// stands for, the top-left pixel, and the size in pixels after clipping at
/// the picture's right and bottom edges.
struct PlacedSprite {
  int32_t code = 0;
  int32_t sprite = 0;
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};

/// Every stamp of the plan that draws something, in drawing order.
std::vector<PlacedSprite> PlacedSprites(const DrawPlan& plan);

}  // namespace lev2bmp
