#include "diff/level_diff.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "graphics/plane_decoder.h"
#include "level/plane_index.h"

namespace lev2bmp {
namespace {

const TileBlock BlackTile{};

// The tile a cell holding number t is drawn with: black where the plan has
// none for t (a number out of the tile pass's range, or never decoded).
const uint8_t* TileOf(const DrawPlan& plan, int32_t t) {
  if (t < 0 || t >= plan.tileNumbersDone) return BlackTile.data();
  const int32_t slot = plan.tileSlot[static_cast<size_t>(t)];
  return slot >= 0 ? TileAt(plan, slot) : BlackTile.data();
}

// A stamp covers the cells from its own rightwards through as many as its
// width reaches, and downwards through as many as its height reaches.
int64_t CellsAcross(const FetchedSprite& sprite) { return (8 * int64_t{sprite.w} + 15) / 16; }
int64_t CellsDown(const FetchedSprite& sprite) { return (int64_t{sprite.h} + 15) / 16; }

// The stamps of a turn that draw something: the turn's cells, in map order.
std::span<const int32_t> StampedCells(const DrawPlan& plan, const SpriteTurn& turn) {
  if (turn.sprite.Empty()) return {};
  return CellsHolding(plan.spriteCells, turn.code).first(turn.stamped);
}

// Marks, in a width x height grid of flags, every cell that some stamp of the
// plan reaches; stamps reach right and down, so none from outside the grid
// reaches into it.
void MarkStampedCells(const DrawPlan& plan, int64_t width, int64_t height,
                      std::vector<uint8_t>& marks) {
  const int64_t planWidth = plan.level.width;
  for (const SpriteTurn& turn : plan.spriteTurns) {
    const int64_t across = CellsAcross(turn.sprite);
    const int64_t down = CellsDown(turn.sprite);
    for (const int32_t position : StampedCells(plan, turn)) {
      const int64_t r0 = position / planWidth;
      const int64_t c0 = position % planWidth;
      if (r0 >= height || c0 >= width) continue;
      const int64_t rEnd = std::min(height, r0 + down);
      const int64_t cEnd = std::min(width, c0 + across);
      for (int64_t r = r0; r < rEnd; ++r) {
        uint8_t* row = marks.data() + static_cast<size_t>(r * width);
        std::fill(row + c0, row + cEnd, uint8_t{1});
      }
    }
  }
}

// Merges the part of the stamp at cell (r0, c0) that lies in cell (r, c).
void StampIntoCell(const DrawPlan& plan, const FetchedSprite& sprite, int64_t r0, int64_t c0,
                   int64_t r, int64_t c, uint8_t* out) {
  const BitmapGeometry& geometry = plan.geometry;
  const int64_t stampRow = 4 * int64_t{sprite.w};
  const int64_t top = 16 * r0, left = 8 * c0;
  const int64_t yBegin = std::max(top, 16 * r);
  const int64_t yEnd = std::min({top + sprite.h, 16 * r + 16, geometry.heightPx});
  const int64_t xBegin = std::max(left, 8 * c);
  const int64_t xEnd = std::min({left + stampRow, 8 * c + 8, geometry.rowBytes});
  for (int64_t Y = yBegin; Y < yEnd; ++Y) {
    uint8_t* row = out + 8 * (Y - 16 * r);
    const int64_t stampAt = stampRow * (Y - top);
    for (int64_t X = xBegin; X < xEnd; ++X) {
      uint8_t& byte = row[X - 8 * c];
      const size_t k = static_cast<size_t>(stampAt + X - left);
      byte = static_cast<uint8_t>((byte & sprite.keep[k]) | sprite.ink[k]);
    }
  }
}

// Whether the tiles two plans draw for number t differ, found once a number.
struct TileComparison {
  const DrawPlan& oldPlan;
  const DrawPlan& newPlan;
  std::vector<int8_t> known = std::vector<int8_t>(65536, -1);

  bool Differ(int32_t t) {
    int8_t& answer = known[static_cast<size_t>(t + 32768)];
    if (answer < 0) {
      answer = std::memcmp(TileOf(oldPlan, t), TileOf(newPlan, t), sizeof(TileBlock)) != 0;
    }
    return answer != 0;
  }
};

// Draws the cells of one cell row of a plan alone, left to right. Each
// turn's stamps that reach the row are found once for the row; a cursor in
// each of their cell rows then moves right with the cells drawn.
struct RowDrawer {
  struct Cursor {
    const FetchedSprite* sprite = nullptr;
    int64_t r0 = 0;
    int64_t across = 0;
    const int32_t* next = nullptr;  // the first stamp that may reach the cell
    const int32_t* end = nullptr;
  };
  const DrawPlan& plan;
  int64_t r = 0;
  std::vector<Cursor> cursors;  // in drawing order

  void StartRow(int64_t row) {
    r = row;
    cursors.clear();
    const int64_t width = plan.level.width;
    for (const SpriteTurn& turn : plan.spriteTurns) {
      const std::span<const int32_t> cells = StampedCells(plan, turn);
      if (cells.empty()) continue;
      // Within a turn the stamps go in map order: row by row, each row's
      // from the left.
      for (int64_t r0 = std::max<int64_t>(0, r - CellsDown(turn.sprite) + 1); r0 <= r; ++r0) {
        const int32_t* begin =
            std::lower_bound(cells.data(), cells.data() + cells.size(), r0 * width);
        const int32_t* end = std::lower_bound(begin, cells.data() + cells.size(), (r0 + 1) * width);
        if (begin != end)
          cursors.push_back({&turn.sprite, r0, CellsAcross(turn.sprite), begin, end});
      }
    }
  }

  // Cell c of the row; c grows from one call to the next.
  void Draw(int64_t c, int32_t tileNumber, uint8_t* out) {
    std::memcpy(out, TileOf(plan, tileNumber), sizeof(TileBlock));
    const int64_t width = plan.level.width;
    for (Cursor& cursor : cursors) {
      const int64_t rowStart = cursor.r0 * width;
      while (cursor.next != cursor.end && *cursor.next - rowStart < c - cursor.across + 1)
        ++cursor.next;
      for (const int32_t* at = cursor.next; at != cursor.end && *at - rowStart <= c; ++at) {
        StampIntoCell(plan, *cursor.sprite, cursor.r0, *at - rowStart, r, c, out);
      }
    }
  }
};

}  // namespace

SizeDifference CompareSizes(const LevelHeader& oldLevel, const LevelHeader& newLevel) {
  SizeDifference result;
  const int32_t width = std::min(oldLevel.width, newLevel.width);
  const int32_t height = std::min(oldLevel.height, newLevel.height);
  auto only = [&](const LevelHeader& level, std::vector<CellArea>& areas) {
    if (level.width > width && level.height > 0) {
      areas.push_back({width, 0, level.width - width, level.height});
    }
    if (level.height > height && width > 0) {
      areas.push_back({0, height, width, level.height - height});
    }
  };
  only(oldLevel, result.onlyOld);
  only(newLevel, result.onlyNew);
  return result;
}

void DrawCell(const DrawPlan& plan, int32_t r, int32_t c, uint8_t* out) {
  const int64_t width = plan.level.width;
  const int32_t t = ReadWord(plan.work, MapDataOffset + 2 * (int64_t{r} * width + c));
  std::memcpy(out, TileOf(plan, t), sizeof(TileBlock));
  for (const SpriteTurn& turn : plan.spriteTurns) {
    const std::span<const int32_t> cells = StampedCells(plan, turn);
    if (cells.empty()) continue;
    const int64_t across = CellsAcross(turn.sprite);
    const int64_t down = CellsDown(turn.sprite);
    for (int64_t r0 = std::max<int64_t>(0, r - down + 1); r0 <= r; ++r0) {
      const int64_t first = r0 * width + std::max<int64_t>(0, c - across + 1);
      const int64_t last = r0 * width + c;
      auto at = std::lower_bound(cells.begin(), cells.end(), first);
      for (; at != cells.end() && *at <= last; ++at) {
        StampIntoCell(plan, turn.sprite, r0, *at - r0 * width, r, c, out);
      }
    }
  }
}

int64_t CompareCells(const DrawPlan& oldPlan, const DrawPlan& newPlan,
                     const std::function<void(const CellChange&)>& report) {
  const int32_t width = std::min(oldPlan.level.width, newPlan.level.width);
  const int32_t height = std::min(oldPlan.level.height, newPlan.level.height);
  if (width <= 0 || height <= 0) return 0;
  // A cell whose numbers are equal can differ in its pixels only where a
  // stamp of either plan reaches it, or where its tile number's tile differs.
  std::vector<uint8_t> stamped(static_cast<size_t>(int64_t{width} * height), 0);
  MarkStampedCells(oldPlan, width, height, stamped);
  MarkStampedCells(newPlan, width, height, stamped);
  TileComparison tiles{oldPlan, newPlan};

  int64_t changes = 0;
  MapRow oldTiles = MakeMapRow(oldPlan.level), oldCodes = MakeMapRow(oldPlan.level);
  MapRow newTiles = MakeMapRow(newPlan.level), newCodes = MakeMapRow(newPlan.level);
  uint8_t oldCell[CellPatchBytes], newCell[CellPatchBytes];
  RowDrawer oldDrawer{oldPlan, 0, {}}, newDrawer{newPlan, 0, {}};
  for (int32_t r = 0; r < height; ++r) {
    oldDrawer.StartRow(r);
    newDrawer.StartRow(r);
    ReadMapRow(oldPlan.work, oldPlan.level, 0, r, oldTiles);
    ReadMapRow(oldPlan.work, oldPlan.level, 1, r, oldCodes);
    ReadMapRow(newPlan.work, newPlan.level, 0, r, newTiles);
    ReadMapRow(newPlan.work, newPlan.level, 1, r, newCodes);
    const uint8_t* marks = stamped.data() + int64_t{r} * width;
    for (int32_t c = 0; c < width; ++c) {
      const int32_t oldTile = CellAt(oldTiles, c), newTile = CellAt(newTiles, c);
      const int32_t oldCode = CellAt(oldCodes, c), newCode = CellAt(newCodes, c);
      if (oldTile != newTile) {
        report({c, r, ChangeKind::Tile, oldTile, newTile});
        ++changes;
      }
      if (oldCode != newCode) {
        report({c, r, ChangeKind::Code, oldCode, newCode});
        ++changes;
      }
      if (oldTile != newTile || oldCode != newCode) continue;
      bool differ = false;
      if (marks[c] != 0) {
        oldDrawer.Draw(c, oldTile, oldCell);
        newDrawer.Draw(c, newTile, newCell);
        differ = std::memcmp(oldCell, newCell, sizeof oldCell) != 0;
      } else {
        // Nothing is stamped here in either: the tiles alone are drawn.
        differ = tiles.Differ(oldTile);
      }
      if (differ) {
        report({c, r, ChangeKind::Pixels, 0, 0});
        ++changes;
      }
    }
  }
  return changes;
}

}  // namespace lev2bmp
