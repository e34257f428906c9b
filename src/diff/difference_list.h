// The list of differences between two levels, line by line as lev2bmp-diff
// prints it, each line handed out with what it says: the command line prints
// the text, the page keeps both, so that the two never tell different lists.
#pragma once

#include <functional>
#include <string>

#include "bitmap/draw_plan.h"
#include "diff/level_diff.h"

namespace lev2bmp {

enum class DifferenceKind { Size, OnlyOld, OnlyNew, Cell };

/// One line of the list. text is the line, its newline included:
/// "size W1 H1 W2 H2", "only old X Y W H", "only new X Y W H",
/// "X Y tile OLD NEW", "X Y code OLD NEW" or "X Y pixels". area is meaningful
/// for OnlyOld and OnlyNew, change for Cell.
struct DifferenceLine {
  DifferenceKind kind = DifferenceKind::Cell;
  const std::string& text;
  CellArea area;
  CellChange change;
};

/// Calls report with every line of the list, in order: when the sizes differ
/// the size line, then the rectangles only the old level has, then those only
/// the new one has; then every change of the shared cells, in map order, as
/// CompareCells gives them. Returns whether the levels differ (any line at
/// all). Throws what report throws; nothing else.
bool ListDifferences(const DrawPlan& oldPlan, const DrawPlan& newPlan,
                     const std::function<void(const DifferenceLine&)>& report);

}  // namespace lev2bmp
