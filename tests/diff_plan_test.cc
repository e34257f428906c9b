// A level planned for a comparison draws what the converter draws: each cell
// drawn alone from the plan holds the bytes of the converter's bitmap there.
// And the comparison, which draws only the cells whose drawing may differ,
// finds every cell that a drawing of both whole pictures would find.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>

#include "bitmap/bitmap_file.h"
#include "diff/level_diff.h"
#include "diff/level_plan.h"
#include "diff_fixtures.h"
#include "test_support.h"

namespace lev2bmp::testing {
namespace {

// Each cell of the plan drawn alone against the converter's bitmap of the
// same level.
void ExpectCellsAsConverted(const std::string& dir, const std::string& level,
                            const std::string& bitmapName) {
  SCOPED_TRACE(level);
  const ProgramResult run = RunLev2bmp(dir, {level});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::optional<Bytes> bitmap = ReadFileBytes(dir + "/" + bitmapName);
  ASSERT_TRUE(bitmap);
  const std::unique_ptr<LevelPlan> planned = PlanLevel(dir + "/" + level);
  const DrawPlan& plan = planned->plan;
  ASSERT_EQ(static_cast<int64_t>(bitmap->size()), plan.geometry.length);
  uint8_t cell[CellPatchBytes];
  for (int32_t r = 0; r < plan.level.height; ++r) {
    for (int32_t c = 0; c < plan.level.width; ++c) {
      DrawCell(plan, r, c, cell);
      for (int y = 0; y < 16; ++y) {
        const size_t at = static_cast<size_t>(PixelRowOffset(plan.geometry, 16 * r + y, 8 * c));
        ASSERT_TRUE(std::equal(cell + 8 * y, cell + 8 * y + 8,
                               bitmap->begin() + static_cast<ptrdiff_t>(at)))
            << "cell " << c << " " << r << " row " << y;
      }
    }
  }
}

TEST(DiffPlan, CellsDrawnAloneAreTheConvertersOnTheSampleLevels) {
  ScopedTempDir dir;
  ASSERT_EQ(RunTool(SAMPLE_LEVELS_BINARY, {dir.path}), 0);
  ExpectCellsAsConverted(dir.path, "LEVEL01.SM1", "LEVEL01.BMP");
  ExpectCellsAsConverted(dir.path, "LEVEL02.SM2", "LEVEL02.BMP");
  ExpectCellsAsConverted(dir.path, "LEVEL03.SM3", "LEVEL03.BMP");
}

// Sprites overlapping each other and the picture's right and bottom edges.
TEST(DiffPlan, CellsDrawnAloneAreTheConvertersWhereSpritesOverlapAndAreCut) {
  DiffLevel level = BaseDiffLevel();
  CodeCell(level.map, 2, 2) = 1;    // under the tall sprite, drawn before it
  CodeCell(level.map, 2, 1) = 255;  // the marker, drawn last, over it
  CodeCell(level.map, 7, 4) = 2;    // cut at the right and the bottom
  CodeCell(level.map, 6, 5) = 3;
  ScopedTempDir dir;
  WriteDiffFiles(dir.path, "", DiffLevelFiles(level, "LEVEL01.DF1"));
  ExpectCellsAsConverted(dir.path, "LEVEL01.DF1", "LEVEL01.BMP");
}

// The pixel changes as drawing every cell of both levels finds them.
std::set<std::pair<int, int>> DrawnDifferences(const DrawPlan& a, const DrawPlan& b) {
  std::set<std::pair<int, int>> cells;
  uint8_t one[CellPatchBytes], other[CellPatchBytes];
  for (int32_t r = 0; r < std::min(a.level.height, b.level.height); ++r) {
    for (int32_t c = 0; c < std::min(a.level.width, b.level.width); ++c) {
      DrawCell(a, r, c, one);
      DrawCell(b, r, c, other);
      if (!std::equal(one, one + CellPatchBytes, other)) cells.insert({c, r});
    }
  }
  return cells;
}

// Random edits of numbers and graphics: every cell whose drawing differs is
// named, by its numbers or by its pixels, and every Pixels line is such a cell.
TEST(DiffPlan, TheComparisonFindsWhatDrawingBothPicturesFinds) {
  std::mt19937 random(26);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    DiffLevel oldLevel = BaseDiffLevel(), newLevel = BaseDiffLevel();
    for (DiffLevel* level : {&oldLevel, &newLevel}) {
      for (int edit = 0; edit < 6; ++edit) {
        const int c = static_cast<int>(random() % 8), r = static_cast<int>(random() % 6);
        static const int16_t Codes[] = {0, 1, 2, 3, 4, 11, 255};
        switch (random() % 4) {
          case 0:
            TileCell(level->map, c, r) = static_cast<int16_t>(random() % 7);  // 5, 6: no tile
            break;
          case 1:
          case 2:
            CodeCell(level->map, c, r) = Codes[random() % 7];
            break;
          default:
            level->tiles[random() % 5].pixels[random() % 16][random() % 16] =
                static_cast<uint8_t>(random() % 16);
            level->sprites[60].pixels[random() % (24 * 40)] = static_cast<uint8_t>(random() % 32);
            break;
        }
      }
    }
    ScopedTempDir dir;
    WriteDiffFiles(dir.path, "old", DiffLevelFiles(oldLevel, "LEVEL01.DF1"));
    WriteDiffFiles(dir.path, "new", DiffLevelFiles(newLevel, "LEVEL01.DF1"));
    const std::unique_ptr<LevelPlan> a = PlanLevel(dir.path + "/old/LEVEL01.DF1");
    const std::unique_ptr<LevelPlan> b = PlanLevel(dir.path + "/new/LEVEL01.DF1");
    std::set<std::pair<int, int>> named, pixels;
    std::vector<std::pair<int, int>> order;
    CompareCells(a->plan, b->plan, [&](const CellChange& change) {
      named.insert({change.x, change.y});
      order.push_back({change.y, change.x});
      if (change.kind == ChangeKind::Pixels) pixels.insert({change.x, change.y});
    });
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    for (const auto& cell : DrawnDifferences(a->plan, b->plan)) {
      EXPECT_TRUE(named.count(cell)) << "cell " << cell.first << " " << cell.second;
    }
    const std::set<std::pair<int, int>> drawn = DrawnDifferences(a->plan, b->plan);
    for (const auto& cell : pixels) {
      EXPECT_TRUE(drawn.count(cell)) << "cell " << cell.first << " " << cell.second;
    }
  }
}

}  // namespace
}  // namespace lev2bmp::testing
