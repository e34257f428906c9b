// lev2bmp-diff end to end: level pairs written here, the real program run on
// them in a temporary directory, its lines, its exit status, its messages and
// every file it leaves behind.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/band_drawing.h"
#include "bitmap/bitmap_file.h"
#include "diff/change_picture.h"
#include "diff/level_plan.h"
#include "diff_fixtures.h"
#include "test_support.h"

namespace lev2bmp::testing {
namespace {

// One pair: the old level and the new, each in a folder of its own, and what
// the program is expected to print and return for them.
struct DiffCase {
  std::string name;
  std::function<void(DiffLevel& oldLevel, DiffLevel& newLevel)> change;
  std::string expected;
  int status = 1;
};

// Tile 3 redrawn in the new level's graphics.
void RedrawTileThree(DiffLevel&, DiffLevel& newLevel) {
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      newLevel.tiles[3].pixels[y][x] = static_cast<uint8_t>(2 * ((x * y + 5) % 8));
    }
  }
}

// Rows 20 to 39 of the tall sprite redrawn: the cells its first 16 rows
// cover look as before.
void RedrawTallSpriteBottom(DiffLevel&, DiffLevel& newLevel) {
  writer::Sprite& tall = newLevel.sprites[60];
  for (int y = 20; y < 40; ++y) {
    for (int x = 0; x < 24; ++x) {
      tall.pixels[static_cast<size_t>(24 * y + x)] =
          static_cast<uint8_t>((y * 5 + 2 * x + 7) % 14 + 2);
    }
  }
}

const std::vector<DiffCase>& Cases() {
  static const std::vector<DiffCase> cases = {
      {"Same", [](DiffLevel&, DiffLevel&) {}, "", 0},
      {"OneTileChanged", [](DiffLevel&, DiffLevel& n) { TileCell(n.map, 7, 5) = 4; },
       "7 5 tile 2 4\n"},
      {"OneCodeChanged", [](DiffLevel&, DiffLevel& n) { CodeCell(n.map, 0, 5) = 1; },
       "0 5 code 0 1\n"},
      // Neither code draws anything: the pixels are the same, the numbers not.
      {"CodeChangedToOneThatDrawsNothing",
       [](DiffLevel&, DiffLevel& n) { CodeCell(n.map, 7, 2) = 11; }, "7 2 code 0 11\n"},
      // Every cell holding tile 3, except (5, 3) under an opaque sprite and
      // (1, 2) wholly under the tall one; (2, 1) is under the tall sprite's
      // left 8 pixels only.
      {"TileGraphicsChanged", RedrawTileThree,
       "3 0 pixels\n2 1 pixels\n7 1 pixels\n6 2 pixels\n0 3 pixels\n4 4 pixels\n3 5 pixels\n"},
      {"SpriteGraphicsChanged", RedrawTallSpriteBottom,
       "1 2 pixels\n2 2 pixels\n1 3 pixels\n2 3 pixels\n"},
      // The tall sprite one cell down: it leaves (2, 1), and reaches (1, 4)
      // and (2, 4) that it did not reach.
      {"TallSpriteMovedIntoACell",
       [](DiffLevel&, DiffLevel& n) {
         CodeCell(n.map, 1, 1) = 0;
         CodeCell(n.map, 1, 2) = 2;
       },
       "1 1 code 2 0\n2 1 pixels\n1 2 code 0 2\n2 2 pixels\n1 3 pixels\n2 3 pixels\n"
       "1 4 pixels\n2 4 pixels\n"},
      // A cell that differs in both numbers gets both lines, tile first.
      {"TileAndCodeOfOneCell",
       [](DiffLevel&, DiffLevel& n) {
         TileCell(n.map, 4, 0) = 0;
         CodeCell(n.map, 4, 0) = 255;
       },
       "4 0 tile 4 0\n4 0 code 0 255\n"},
      {"DifferentSizes",
       [](DiffLevel& o, DiffLevel& n) {
         writer::LevelMap wider = writer::BlankMap(10, 5);
         for (int r = 0; r < 5; ++r) {
           for (int c = 0; c < 8; ++c) {
             TileCell(wider, c, r) = TileCell(o.map, c, r);
             CodeCell(wider, c, r) = CodeCell(o.map, c, r);
           }
         }
         CodeCell(wider, 9, 0) = 1;
         n.map = wider;
       },
       "size 8 6 10 5\nonly old 0 5 8 1\nonly new 8 0 2 5\n"},
  };
  return cases;
}

// A failing case shows by its name.
void PrintTo(const DiffCase& pair, std::ostream* out) { *out << pair.name; }

std::string CaseName(const ::testing::TestParamInfo<DiffCase>& info) { return info.param.name; }

class DiffPairs : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffPairs, PrintTheirDifferencesInMapOrder) {
  const DiffCase& pair = GetParam();
  DiffLevel oldLevel = BaseDiffLevel(), newLevel = BaseDiffLevel();
  pair.change(oldLevel, newLevel);
  ScopedTempDir dir;
  WriteDiffFiles(dir.path, "orig", DiffLevelFiles(oldLevel, "LEVEL01.DF1"));
  WriteDiffFiles(dir.path, "mod", DiffLevelFiles(newLevel, "LEVEL01.DF1"));
  const auto before = Snapshot(dir.path);
  const ProgramResult run = RunLev2bmp(dir.path, {"orig/LEVEL01.DF1", "mod/LEVEL01.DF1"});
  EXPECT_EQ(run.out, pair.expected);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, pair.status);
  // Nothing is written: no work file, no picture.
  EXPECT_EQ(Snapshot(dir.path), before);
}

INSTANTIATE_TEST_SUITE_P(Diff, DiffPairs, ::testing::ValuesIn(Cases()), CaseName);

// Each level is drawn with the graphics of its own folder, found whatever the
// case of their names and of the level's; a difference in graphics that no
// cell shows is no difference.
TEST(Diff, EachLevelIsDrawnWithTheGraphicsOfItsOwnFolder) {
  DiffLevel oldLevel = BaseDiffLevel(), newLevel = BaseDiffLevel();
  // Sprite 88 stands for code 4 of episode 1, which no cell holds.
  newLevel.sprites.resize(89);
  newLevel.sprites[88] = writer::BlankSprite(2, 16, 9);
  ScopedTempDir dir;
  WriteDiffFiles(dir.path, "original", DiffLevelFiles(oldLevel, "LEVEL01.DF1"));
  WriteDiffFiles(dir.path, "a long folder name of a mod",
                 DiffLevelFiles(newLevel, "level01.df1", true));
  ProgramResult run =
      RunLev2bmp(dir.path, {"original/LEVEL01.DF1", "a long folder name of a mod/level01.df1"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);

  // The same map with other graphics beside it differs by pixels only.
  DiffLevel redrawn = BaseDiffLevel();
  RedrawTallSpriteBottom(oldLevel, redrawn);
  redrawn.map = BaseDiffLevel().map;
  WriteDiffFiles(dir.path, "redrawn", DiffLevelFiles(redrawn, "LEVEL01.DF1"));
  run = RunLev2bmp(dir.path, {"original/LEVEL01.DF1", "redrawn/LEVEL01.DF1"});
  EXPECT_EQ(run.out, "1 2 pixels\n2 2 pixels\n1 3 pixels\n2 3 pixels\n");
  EXPECT_EQ(run.exitStatus, 1);
}

// Two levels of one folder share its graphics files.
TEST(Diff, TwoLevelsOfOneFolder) {
  DiffLevel oldLevel = BaseDiffLevel(), newLevel = BaseDiffLevel();
  TileCell(newLevel.map, 0, 0) = 1;
  ScopedTempDir dir;
  WriteDiffFiles(dir.path, "", DiffLevelFiles(oldLevel, "LEVEL01.DF1"));
  WriteDiffFiles(dir.path, "", {{"LEVEL09.DF1", writer::LevelFileBytes(newLevel.map)}});
  const ProgramResult run = RunLev2bmp(dir.path, {"LEVEL01.DF1", "LEVEL09.DF1"});
  EXPECT_EQ(run.out, "0 0 tile 0 1\n");
  EXPECT_EQ(run.exitStatus, 1);
}

// Trouble is status 2 with one line on standard error naming the file as the
// converter names it, and nothing on standard output.
TEST(Diff, MissingOrDamagedFilesAreTrouble) {
  ScopedTempDir dir;
  WriteDiffFiles(dir.path, "orig", DiffLevelFiles(BaseDiffLevel(), "LEVEL01.DF1"));
  auto noSprites = DiffLevelFiles(BaseDiffLevel(), "LEVEL01.DF1");
  noSprites.erase("EGASPRIT.DF1");
  WriteDiffFiles(dir.path, "nosprites", noSprites);
  WriteDiffFiles(dir.path, "",
                 {{"EMPTY.DF1", {}}, {"DAMAGED.DF1", {0, 0, 0, 0, 0xFF, 0xFF, 8, 0}}});
  struct Trouble {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Trouble> troubles = {
      {{"orig/LEVEL01.DF1", "orig/LEVEL02.DF1"}, "File orig/LEVEL02.DF1 doesn't exist!"},
      {{"gone/LEVEL01.DF1", "orig/LEVEL01.DF1"}, "File gone/LEVEL01.DF1 doesn't exist!"},
      {{"orig/LEVEL01.DF1", "nosprites/LEVEL01.DF1"}, "File nosprites/EGASPRIT.DF1 doesn't exist!"},
      {{"EMPTY.DF1", "orig/LEVEL01.DF1"}, "File EMPTY.DF1 doesn't exist!"},
      {{"orig/LEVEL01.DF1", "DAMAGED.DF1"},
       "DAMAGED.DF1 is not a level file: its header gives a width of -1 cells"},
      // Both levels in trouble: the old one's is named, whichever is found first.
      {{"DAMAGED.DF1", "nosprites/LEVEL01.DF1"},
       "DAMAGED.DF1 is not a level file: its header gives a width of -1 cells"},
      {{"nosprites/LEVEL01.DF1", "DAMAGED.DF1"}, "File nosprites/EGASPRIT.DF1 doesn't exist!"},
      {{"orig/LEVEL01.DF1"}, "two level files are needed, OLD and NEW (see lev2bmp-diff --help)"},
      {{"orig/LEVEL01.DF1", "orig/LEVEL01.DF1", "orig/LEVEL01.DF1"},
       "two level files are needed, OLD and NEW (see lev2bmp-diff --help)"},
      {{"--frame", "orig/LEVEL01.DF1", "orig/LEVEL01.DF1"},
       "unknown option --frame (see lev2bmp-diff --help)"},
      {{"--", "-old", "orig/LEVEL01.DF1"}, "File -old doesn't exist!"},
      {{"--bmp", "a.bmp", "--bmp", "b.bmp", "orig/LEVEL01.DF1", "orig/LEVEL01.DF1"},
       "--bmp is given twice (see lev2bmp-diff --help)"},
      {{"orig/LEVEL01.DF1", "orig/LEVEL01.DF1", "--bmp"},
       "--bmp needs a file name (see lev2bmp-diff --help)"},
      {{"--bmp", "orig/LEVEL01.DF1", "orig/LEVEL01.DF1", "orig/LEVEL01.DF1"},
       "refusing to write the bitmap orig/LEVEL01.DF1: it is the level file orig/LEVEL01.DF1"},
  };
  const auto before = Snapshot(dir.path);
  for (const Trouble& trouble : troubles) {
    SCOPED_TRACE(trouble.message);
    const ProgramResult run = RunLev2bmp(dir.path, trouble.args);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lev2bmp-diff: " + trouble.message + "\n");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(Snapshot(dir.path), before);
  }
}

TEST(Diff, HelpAndVersion) {
  ScopedTempDir dir;
  ProgramResult run = RunLev2bmp(dir.path, {"--version"});
  EXPECT_EQ(run.out, "lev2bmp-diff " LEV2BMP_VERSION "\n");
  EXPECT_EQ(run.exitStatus, 0);
  run = RunLev2bmp(dir.path, {"--help"});
  EXPECT_EQ(run.out.rfind("Usage: lev2bmp-diff [--bmp FILE] OLD NEW\n", 0), 0u);
  EXPECT_NE(run.out.find("man lev2bmp-diff"), std::string::npos);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(Snapshot(dir.path).empty());
}

// The cells of a change line, "X Y ..." and the only-new rectangles.
std::set<std::pair<int, int>> ChangedCells(const std::string& out) {
  std::set<std::pair<int, int>> cells;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "size") continue;
    if (first == "only") {
      std::string which;
      int x = 0, y = 0, w = 0, h = 0;
      words >> which >> x >> y >> w >> h;
      if (which != "new") continue;
      for (int r = y; r < y + h; ++r) {
        for (int c = x; c < x + w; ++c) cells.insert({c, r});
      }
      continue;
    }
    int y = 0;
    words >> y;
    cells.insert({std::stoi(first), y});
  }
  return cells;
}

// The pixel (colour index) at (x, y), top row 0, of a 4-bit bitmap's bytes.
int PixelOf(const Bytes& bitmap, const BitmapGeometry& geometry, int64_t x, int64_t y) {
  const uint8_t byte = bitmap.at(static_cast<size_t>(PixelRowOffset(geometry, y, x / 2)));
  return x % 2 == 0 ? byte >> 4 : byte & 15;
}

// --bmp writes the new level's picture, as the converter draws it, with the
// outermost ring of each changed cell in one colour that is none of the
// cell's own, and every other cell dimmed.
TEST(Diff, ThePictureFramesExactlyTheChangedCells) {
  for (const DiffCase& pair : Cases()) {
    SCOPED_TRACE(pair.name);
    DiffLevel oldLevel = BaseDiffLevel(), newLevel = BaseDiffLevel();
    pair.change(oldLevel, newLevel);
    ScopedTempDir dir;
    WriteDiffFiles(dir.path, "orig", DiffLevelFiles(oldLevel, "LEVEL01.DF1"));
    WriteDiffFiles(dir.path, "mod", DiffLevelFiles(newLevel, "LEVEL01.DF1"));
    const auto before = Snapshot(dir.path);
    const ProgramResult run =
        RunLev2bmp(dir.path, {"orig/LEVEL01.DF1", "--bmp", "changes.bmp", "mod/LEVEL01.DF1"});
    EXPECT_EQ(run.out, pair.expected);
    EXPECT_EQ(run.exitStatus, pair.status);
    auto after = Snapshot(dir.path);
    ASSERT_TRUE(after.count("changes.bmp"));
    const Bytes picture = after["changes.bmp"];
    after.erase("changes.bmp");
    EXPECT_EQ(after, before);

    // The plain picture of the new level, as the converter's drawing makes it.
    const std::unique_ptr<LevelPlan> planned = PlanLevel(dir.Path("mod/LEVEL01.DF1"));
    const DrawPlan& plan = planned->plan;
    const BitmapGeometry& geometry = plan.geometry;
    Bytes plain(static_cast<size_t>(geometry.length));
    const std::array<uint8_t, 32> header = BitmapHeaderBytes(geometry);
    std::copy(header.begin(), header.end(), plain.begin());
    const Palette palette = BuildPalette();
    std::copy(palette.begin(), palette.end(), plain.begin() + PaletteOffset);
    const Band band{0, geometry.heightPx, geometry.rowBytes, plain.data() + PixelDataOffset};
    DrawTiles(plan, band);
    DrawSprites(plan, band);
    ASSERT_EQ(picture.size(), plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + PixelDataOffset, picture.begin()));

    const std::set<std::pair<int, int>> changed = ChangedCells(run.out);
    for (int r = 0; r < plan.level.height; ++r) {
      for (int c = 0; c < plan.level.width; ++c) {
        SCOPED_TRACE("cell " + std::to_string(c) + " " + std::to_string(r));
        std::set<int> own;
        for (int y = 0; y < 16; ++y) {
          for (int x = 0; x < 16; ++x) own.insert(PixelOf(plain, geometry, 16 * c + x, 16 * r + y));
        }
        const int frame = PixelOf(picture, geometry, 16 * c, 16 * r);
        for (int y = 0; y < 16; ++y) {
          for (int x = 0; x < 16; ++x) {
            const int X = 16 * c + x, Y = 16 * r + y;
            const int was = PixelOf(plain, geometry, X, Y), is = PixelOf(picture, geometry, X, Y);
            const bool ring = x == 0 || y == 0 || x == 15 || y == 15;
            if (!changed.count({c, r})) {
              ASSERT_EQ(is, DimColour(static_cast<uint8_t>(was)));
            } else if (ring) {
              ASSERT_EQ(is, frame);
            } else {
              ASSERT_EQ(is, was);
            }
          }
        }
        if (changed.count({c, r}) && own.size() < ColourCount) {
          EXPECT_FALSE(own.count(frame)) << "frame colour " << frame;
        }
      }
    }
  }
}

// Dimmed, a colour is darker (black stays black): the rest of the picture
// recedes behind the framed cells.
TEST(Diff, DimmedColoursAreDarker) {
  auto luminance = [](int i) {
    return 299 * ColourTable[3 * i] + 587 * ColourTable[3 * i + 1] + 114 * ColourTable[3 * i + 2];
  };
  EXPECT_EQ(DimColour(0), 0);
  for (int i = 1; i < ColourCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(luminance(DimColour(static_cast<uint8_t>(i))), luminance(i));
  }
  // Light grey dims to dark grey, dark grey to black.
  EXPECT_EQ(DimColour(14), 1);
  EXPECT_EQ(DimColour(1), 0);
}

}  // namespace
}  // namespace lev2bmp::testing
