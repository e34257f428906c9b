// The list of differences, line by line: each line's text says exactly what
// the line hands out with it (the kind, the rectangle, the cell's change),
// in the order lev2bmp-diff prints them, for a table of level pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diff/difference_list.h"
#include "diff/level_plan.h"
#include "diff_fixtures.h"
#include "test_support.h"

namespace lev2bmp::testing {
namespace {

// A line as its text says it, rebuilt from what it hands out.
std::string Said(const DifferenceLine& line) {
  const auto area = [&](const char* which) {
    return std::string("only ") + which + " " + std::to_string(line.area.x) + " " +
           std::to_string(line.area.y) + " " + std::to_string(line.area.width) + " " +
           std::to_string(line.area.height) + "\n";
  };
  const CellChange& change = line.change;
  const std::string cell = std::to_string(change.x) + " " + std::to_string(change.y);
  // Size and the two area kinds return from the switch. Only Cell leaves it, so the code below can
  // take the line's cell change as the one that counts.
  switch (line.kind) {
    case DifferenceKind::Size:
      return line.text;  // checked against the levels' sizes
    case DifferenceKind::OnlyOld:
      return area("old");
    case DifferenceKind::OnlyNew:
      return area("new");
    case DifferenceKind::Cell:
      break;
  }
  // A pixels line ends after the cell's position, as in "3 0 pixels". The old and new values are
  // added only for a tile or a code, as in "0 2 tile 2 4".
  if (change.kind == ChangeKind::Pixels) return cell + " pixels\n";
  return cell + (change.kind == ChangeKind::Tile ? " tile " : " code ") +
         std::to_string(change.oldValue) + " " + std::to_string(change.newValue) + "\n";
}

struct ListCase {
  const char* title;
  // A plain function pointer, so an edit must be a lambda without captures.
  void (*edit)(DiffLevel& newLevel);
  std::vector<std::string> lines;
};

TEST(DifferenceList, EachLineSaysWhatItHandsOutInTheProgramsOrder) {
  const ListCase cases[] = {
      {"the same level", [](DiffLevel&) {}, {}},
      {"a tile and a code of one cell, and a tile number below 0",
       [](DiffLevel& level) {
         // This cell is edited first but expected last: lines go by row, then by column, and
         // within one cell the tile comes before the code.
         TileCell(level.map, 7, 5) = -3;
         TileCell(level.map, 0, 2) = 4;
         CodeCell(level.map, 0, 2) = 1;
       },
       {"0 2 tile 2 4\n", "0 2 code 0 1\n", "7 5 tile 2 -3\n"}},
      {"a tile's graphics redrawn: every cell holding it, but those a sprite covers whole",
       [](DiffLevel& level) { level.tiles[3].pixels[15][15] ^= 1; },
       {"3 0 pixels\n", "2 1 pixels\n", "7 1 pixels\n", "6 2 pixels\n", "0 3 pixels\n",
        "4 4 pixels\n", "3 5 pixels\n"}},
      {"narrower and taller",
       [](DiffLevel& level) {
         // The copy keeps the tiles and everything else beside the map, so the size is the only
         // difference in the result.
         DiffLevel narrow = level;
         narrow.map = writer::BlankMap(6, 7);
         for (int r = 0; r < 7; ++r) {
           for (int c = 0; c < 6; ++c) {
             // Row 6 has no counterpart in the 8 x 6 map, so it must not be read from there. The
             // shared 6 x 6 cells stay equal and give no cell lines. What is left is columns 6 and
             // 7 of the old map (6 0 2 6) and row 6 of the new one (0 6 6 1).
             TileCell(narrow.map, c, r) = r < 6 ? TileCell(level.map, c, r) : int16_t{1};
             if (r < 6) CodeCell(narrow.map, c, r) = CodeCell(level.map, c, r);
           }
         }
         // Assigned last, because the loop still reads the old map through level.
         level = narrow;
       },
       {"size 8 6 6 7\n", "only old 6 0 2 6\n", "only new 0 6 6 1\n"}},
  };
  for (const ListCase& listCase : cases) {
    SCOPED_TRACE(listCase.title);
    DiffLevel oldLevel = BaseDiffLevel(), newLevel = BaseDiffLevel();
    listCase.edit(newLevel);
    ScopedTempDir dir;
    WriteDiffFiles(dir.path, "old", DiffLevelFiles(oldLevel, "LEVEL01.DF1"));
    WriteDiffFiles(dir.path, "new", DiffLevelFiles(newLevel, "LEVEL01.DF1"));
    const std::unique_ptr<LevelPlan> a = PlanLevel(dir.path + "/old/LEVEL01.DF1");
    const std::unique_ptr<LevelPlan> b = PlanLevel(dir.path + "/new/LEVEL01.DF1");
    std::vector<std::string> lines;
    const bool differ = ListDifferences(a->plan, b->plan, [&](const DifferenceLine& line) {
      lines.push_back(line.text);
      EXPECT_EQ(Said(line), line.text);
      // Said hands a Size line's own text back, so the comparison above cannot fail for one. This
      // check ties the kind to the "size " prefix in both directions, and the expected list below
      // settles the numbers.
      EXPECT_EQ(line.kind == DifferenceKind::Size, line.text.starts_with("size "));
    });
    EXPECT_EQ(lines, listCase.lines);
    // The return value must agree with the list: false exactly when no line was reported.
    EXPECT_EQ(differ, !listCase.lines.empty());
  }
}

TEST(DifferenceList, AThrowOfTheReportEndsTheList) {
  DiffLevel oldLevel = BaseDiffLevel(), newLevel = BaseDiffLevel();
  TileCell(newLevel.map, 1, 0) = 0;
  TileCell(newLevel.map, 2, 0) = 0;
  ScopedTempDir dir;
  WriteDiffFiles(dir.path, "old", DiffLevelFiles(oldLevel, "LEVEL01.DF1"));
  WriteDiffFiles(dir.path, "new", DiffLevelFiles(newLevel, "LEVEL01.DF1"));
  const std::unique_ptr<LevelPlan> a = PlanLevel(dir.path + "/old/LEVEL01.DF1");
  const std::unique_ptr<LevelPlan> b = PlanLevel(dir.path + "/new/LEVEL01.DF1");
  int seen = 0;
  EXPECT_THROW(ListDifferences(a->plan, b->plan,
                               [&](const DifferenceLine&) {
                                 // Counted before the throw, so that the call that throws is
                                 // included.
                                 ++seen;
                                 throw std::runtime_error("stop");
                               }),
               std::runtime_error);
  // A count of 1 shows that the exception left ListDifferences at once, with no further call of
  // the report.
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace lev2bmp::testing
