/*
 * Turns what CompareSizes and CompareCells find into text lines, handing each to report at once
 * instead of building a list. The text a line refers to is a local or temporary string, so a
 * report that keeps it must copy it before returning.
 */
#include "diff/difference_list.h"

namespace lev2bmp {
namespace {

std::string AreaText(const CellArea& area) {
  return std::to_string(area.x) + " " + std::to_string(area.y) + " " + std::to_string(area.width) +
         " " + std::to_string(area.height) + "\n";
}

// The line of one cell's change, written over line: its buffer serves every
// change of a large list.
void FormatChangeLine(const CellChange& change, std::string& line) {
  line.clear();
  line += std::to_string(change.x);
  line += ' ';
  line += std::to_string(change.y);
  switch (change.kind) {
    case ChangeKind::Tile:
      line += " tile ";
      break;
    case ChangeKind::Code:
      line += " code ";
      break;
    // No trailing space, unlike the other kinds: the newline follows directly, as no numbers are
    // printed.
    case ChangeKind::Pixels:
      line += " pixels";
      break;
  }
  if (change.kind != ChangeKind::Pixels) {
    line += std::to_string(change.oldValue);
    line += ' ';
    line += std::to_string(change.newValue);
  }
  line += '\n';
}

}  // namespace

bool ListDifferences(const DrawPlan& oldPlan, const DrawPlan& newPlan,
                     const std::function<void(const DifferenceLine&)>& report) {
  const LevelHeader& oldLevel = oldPlan.level;
  const LevelHeader& newLevel = newPlan.level;
  bool differ = false;
  if (oldLevel.width != newLevel.width || oldLevel.height != newLevel.height) {
    // Set from the sizes, not the areas: 0 x 5 against 0 x 6 gives a size line but no rectangle.
    differ = true;
    const std::string size =
        "size " + std::to_string(oldLevel.width) + " " + std::to_string(oldLevel.height) + " " +
        std::to_string(newLevel.width) + " " + std::to_string(newLevel.height) + "\n";
    report({DifferenceKind::Size, size, {}, {}});
    // For 10 x 5 against 8 x 6 the lines are "only old 8 0 2 5" and "only new 0 5 8 1".
    const SizeDifference sizes = CompareSizes(oldLevel, newLevel);
    for (const CellArea& area : sizes.onlyOld) {
      report({DifferenceKind::OnlyOld, "only old " + AreaText(area), area, {}});
    }
    for (const CellArea& area : sizes.onlyNew) {
      report({DifferenceKind::OnlyNew, "only new " + AreaText(area), area, {}});
    }
  }
  // Declared outside the callback so that its capacity carries over; each change overwrites the
  // previous text.
  std::string line;
  const int64_t changes = CompareCells(oldPlan, newPlan, [&](const CellChange& change) {
    FormatChangeLine(change, line);
    report({DifferenceKind::Cell, line, {}, change});
  });
  return differ || changes > 0;
}

}  // namespace lev2bmp
