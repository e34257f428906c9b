// Two plans compared cell by cell: over the area both levels have, a cell
// differs in its tile number, in its sprite code, or, with both numbers
// equal, in the pixels drawn there. Only the cells whose drawing may differ
// are drawn, each alone, from each plan; the picture is never drawn whole.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "bitmap/draw_plan.h"
#include "level/work_file.h"

namespace lev2bmp {

enum class ChangeKind { Tile, Code, Pixels };

/// One way in which cell (x, y) differs; the two numbers for Tile and Code,
/// zeros for Pixels.
struct CellChange {
  int32_t x = 0;
  int32_t y = 0;
  ChangeKind kind = ChangeKind::Tile;
  int32_t oldValue = 0;
  int32_t newValue = 0;
};

/// Cells x to x + width - 1 of rows y to y + height - 1.
struct CellArea {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

/// The cells that only one of two levels has, in map order of their first
/// cell: to the right of the shared area (the level's whole height), then
/// below it (the shared width). None when the sizes are equal.
struct SizeDifference {
  std::vector<CellArea> onlyOld;
  std::vector<CellArea> onlyNew;
};

/// The cells that only one of the two levels has; never fails.
SizeDifference CompareSizes(const LevelHeader& oldLevel, const LevelHeader& newLevel);

/// Calls report for every change of the cells both levels have, in map
/// order, a cell's Tile before its Code; a Pixels change only for a cell
/// whose two numbers are equal. Returns the number of changes. Throws what
/// report throws; nothing else.
int64_t CompareCells(const DrawPlan& oldPlan, const DrawPlan& newPlan,
                     const std::function<void(const CellChange&)>& report);

/// Bytes in the drawing of one cell: 16 rows of 8 bytes, top row first.
constexpr int64_t CellPatchBytes = 128;

/// Draws cell (r, c) of the plan alone into out, CellPatchBytes bytes, as the
/// bitmap holds it there: its tile (black where it has none), then every stamp
/// that reaches the cell, in drawing order. The cell must lie in the level.
void DrawCell(const DrawPlan& plan, int32_t r, int32_t c, uint8_t* out);

}  // namespace lev2bmp
