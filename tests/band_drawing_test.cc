// Drawing from the plan band by band: the picture must not depend on where
// the bands begin and end, also where sprites overlap each other and reach
// across band boundaries and past the picture's edges, and a stop or an error
// in the sprite pass must leave exactly what was stamped before it.
#include "bitmap/band_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

#if !defined(_WIN32)
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

#include "base/run_failure.h"
#include "bitmap/sprite_pass.h"
#include "bitmap/tile_pass.h"
#include "level_writer.h"
#include "reference_model.h"
#include "test_support.h"

namespace lev2bmp {
namespace {

using Bytes = std::vector<uint8_t>;

// A level whose sprites are tall (three cell rows), wide (past the right
// edge), overlapping one another and stacked by code and by the marker.
struct Scene {
  writer::LevelMap map;
  writer::GraphicsSet set;
};

Scene OverlappingScene(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  Scene scene;
  scene.map = writer::BlankMap(width, height);
  for (int16_t& cell : scene.map.tiles) cell = static_cast<int16_t>(rng() % 6);
  static const int16_t Codes[] = {1, 2, 3, 6, 10, 255};
  for (int16_t& cell : scene.map.sprites) {
    if (rng() % 3 == 0) cell = Codes[rng() % 6];
  }
  std::vector<writer::Tile> tiles(6);
  for (size_t t = 0; t < tiles.size(); ++t) {
    for (auto& row : tiles[t].pixels) {
      for (uint8_t& pixel : row) pixel = static_cast<uint8_t>(rng() % 16);
    }
  }
  std::vector<writer::Sprite> sprites(115);
  // Sprite numbers of list codes 1, 2, 3, 6 and 10, and sprite 0 for 255.
  const int Sizes[][3] = {{0, 3, 20},  {48, 2, 40},  {60, 5, 9},
                          {70, 1, 33}, {112, 4, 16}, {114, 2, 47}};
  for (const auto& [number, w, h] : Sizes) {
    sprites[static_cast<size_t>(number)] = writer::BlankSprite(w, h, 0);
    for (uint8_t& pixel : sprites[static_cast<size_t>(number)].pixels) {
      pixel = static_cast<uint8_t>(rng() % 32);
    }
  }
  scene.set = writer::BuildGraphics(tiles, 5, sprites);
  return scene;
}

struct Planned {
  Bytes work;
  DrawPlan plan;
};

// The plan of both passes over the scene, as far as they get.
void PlanScene(const Scene& scene, Planned& planned) {
  planned.work = writer::WorkFileBytes(scene.map);
  const ByteSource work = SourceOf("TEMP.000", planned.work);
  planned.plan = PlanFor(ReadLevelHeader(work), work);
  GraphicsHeader graphics;
  ReadTileFields(SourceOf("H", scene.set.header), graphics);
  ReadSpriteFields(SourceOf("H", scene.set.header), graphics);
  std::string out;
  Console console = CapturingConsole(out);
  TilePass(console,
           PassFiles{work, SourceOf("H", scene.set.header), SourceOf("L", scene.set.latch)},
           graphics, planned.plan);
  SpritePass(console,
             PassFiles{work, SourceOf("H", scene.set.header), SourceOf("S", scene.set.sprite)},
             "LEVEL01.AB1", graphics, planned.plan);
}

// A progress whose show is called after every band written, at once.
DrawingProgress AfterEveryBand(std::function<void(double share)> show) {
  DrawingProgress progress;
  progress.after = std::chrono::steady_clock::duration::zero();
  progress.every = std::chrono::steady_clock::duration::zero();
  progress.show = std::move(show);
  return progress;
}

Bytes DrawnFile(const DrawPlan& plan, int64_t bandCellRows) {
  testing::ScopedTempDir dir;
  const std::string path = dir.Path("LEVEL01.BMP");
  {
    File bitmap = OpenOutput(path, "LEVEL01.BMP");
    CreateBitmap(bitmap, plan.geometry);
    DrawBitmap(plan, bitmap, bandCellRows);
    FinishBitmap(bitmap, plan.geometry, BuildPalette());
  }
  return *testing::ReadFileBytes(path);
}

// The whole picture as one band in memory, the file the bands must add up to.
Bytes PictureDrawnWhole(const DrawPlan& plan) {
  Bytes whole = TileLayerBytes(plan, BuildPalette());
  const BitmapGeometry& geometry = plan.geometry;
  DrawSprites(plan, Band{0, geometry.heightPx, geometry.rowBytes, whole.data() + 118});
  return whole;
}

TEST(BandDrawing, EveryBandHeightDrawsThePictureDrawnWhole) {
  Scene scene = OverlappingScene(7, 11, 3);
  Planned planned;
  PlanScene(scene, planned);
  const Bytes whole = PictureDrawnWhole(planned.plan);
  ASSERT_NE(whole, TileLayerBytes(planned.plan, BuildPalette())) << "the scene draws sprites";
  for (int64_t rows : {1, 2, 3, 4, 10, 11, 0}) {
    EXPECT_TRUE(DrawnFile(planned.plan, rows) == whole) << rows << " cell rows a band";
  }
}

Bytes DrawnFileWith(const DrawPlan& plan, int64_t bandCellRows, int workers) {
  testing::ScopedTempDir dir;
  const std::string path = dir.Path("LEVEL01.BMP");
  {
    File bitmap = OpenOutput(path, "LEVEL01.BMP");
    CreateBitmap(bitmap, plan.geometry);
    DrawBitmapWith(plan, bitmap, bandCellRows, workers);
    FinishBitmap(bitmap, plan.geometry, BuildPalette());
  }
  return *testing::ReadFileBytes(path);
}

// Bands drawn by threads while others are written: the file must be the same
// whatever the number of threads and bands in flight, bands of one cell row
// (more bands than slots many times over) and a last band shorter than the rest.
TEST(BandDrawing, DrawingThreadsDrawThePictureDrawnWhole) {
  Scene scene = OverlappingScene(9, 23, 5);
  Planned planned;
  PlanScene(scene, planned);
  const Bytes whole = PictureDrawnWhole(planned.plan);
  for (int workers : {0, 1, 2, 3, 5}) {
    for (int64_t rows : {1, 2, 5, 23}) {
      EXPECT_TRUE(DrawnFileWith(planned.plan, rows, workers) == whole)
          << workers << " threads, " << rows << " cell rows a band";
    }
  }
}

// Writes that take longer than a thread next in line looks for its turn
// (each write's progress call sleeps): that thread then sleeps as well, and
// must be woken for its turn. The bands still go out once each, in order.
TEST(BandDrawing, ThreadsWaitingOnASlowWriteAreWokenInTurn) {
  Scene scene = OverlappingScene(6, 14, 11);
  Planned planned;
  PlanScene(scene, planned);
  const Bytes whole = PictureDrawnWhole(planned.plan);
  const BitmapGeometry& geometry = planned.plan.geometry;
  for (int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    std::vector<double> shares;
    DrawingProgress progress = AfterEveryBand([&](double share) {
      shares.push_back(share);
      if (share >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    });
    testing::ScopedTempDir dir;
    const std::string path = dir.Path("LEVEL01.BMP");
    {
      File bitmap = OpenOutput(path, "LEVEL01.BMP");
      CreateBitmap(bitmap, geometry);
      DrawBitmapWith(planned.plan, bitmap, 1, workers, &progress);
      FinishBitmap(bitmap, geometry, BuildPalette());
    }
    EXPECT_TRUE(*testing::ReadFileBytes(path) == whole);
    std::vector<double> expected;
    for (int k = 1; k <= 14; ++k) expected.push_back(k / 14.0);
    expected.push_back(-1);
    EXPECT_EQ(shares, expected);
  }
}

TEST(BandDrawing, ThreadsOnlyForPicturesOfManyBands) {
  EXPECT_EQ(DrawingWorkers(0), 0);
  EXPECT_EQ(DrawingWorkers(FewestThreadedBands - 1), 0);
  const int many = DrawingWorkers(1000);
  EXPECT_GE(many, 0);
  EXPECT_LE(many, LargestDrawingWorkers);
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_GE(many, 1);
  }
}

#if !defined(_WIN32)
// A write that fails while threads draw the bands after it: the error comes
// out once the threads have ended, and the bands before it are in the file.
TEST(BandDrawing, AFailedWriteEndsTheDrawingThreads) {
  Scene scene = OverlappingScene(16, 40, 9);
  Planned planned;
  PlanScene(scene, planned);
  const Bytes whole = PictureDrawnWhole(planned.plan);
  const BitmapGeometry& geometry = planned.plan.geometry;
  // Bands of one cell row, 2 KiB each; writes from offset 118 + 6 bands on fail.
  const int64_t cellRowBytes = 16 * geometry.rowBytes;
  const int64_t limit = 118 + 6 * cellRowBytes;
  for (int workers : {0, 1, 3, 5}) {
    SCOPED_TRACE(workers);
    testing::ScopedTempDir dir;
    const std::string path = dir.Path("LEVEL01.BMP");
    {
      File bitmap = OpenOutput(path, "LEVEL01.BMP");
      CreateBitmap(bitmap, geometry);
      struct rlimit before {};
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
      void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit small = before;
      small.rlim_cur = static_cast<rlim_t>(limit);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
      bool failed = false;
      std::vector<double> shares;
      DrawingProgress progress = AfterEveryBand([&](double share) { shares.push_back(share); });
      try {
        DrawBitmapWith(planned.plan, bitmap, 1, workers, &progress);
      } catch (const RunError&) {
        failed = true;
      }
      setrlimit(RLIMIT_FSIZE, &before);
      std::signal(SIGXFSZ, handler);
      EXPECT_TRUE(failed);
      // Six bands written, then the end of the status.
      ASSERT_EQ(shares.size(), 7u);
      EXPECT_EQ(shares[5], 6.0 / 40);
      EXPECT_EQ(shares.back(), -1);
    }
    const Bytes left = *testing::ReadFileBytes(path);
    ASSERT_EQ(left.size(), whole.size());
    // No header: the drawing never finished.
    EXPECT_TRUE(std::all_of(left.begin(), left.begin() + 54, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(whole.begin() + 118, whole.begin() + limit, left.begin() + 118));
  }
}

// A bitmap cut short by another program while its bands are written: the
// bands written after the cut grow the file again, the last one to its whole
// length, yet the drawing, or the header's check after it, ends with the
// error, wherever the cut falls (early, among the last bands, just before
// the last, after it).
TEST(BandDrawing, ACutWhileTheBandsAreWrittenIsFound) {
  Scene scene = OverlappingScene(4, 40, 13);
  Planned planned;
  PlanScene(scene, planned);
  const BitmapGeometry& geometry = planned.plan.geometry;
  for (int workers : {0, 3}) {
    for (int cutAfter : {2, 20, 30, 38, 39, 40}) {
      SCOPED_TRACE(std::to_string(workers) + " threads, cut after band " +
                   std::to_string(cutAfter));
      testing::ScopedTempDir dir;
      const std::string path = dir.Path("LEVEL01.BMP");
      File bitmap = OpenOutput(path, "LEVEL01.BMP");
      CreateBitmap(bitmap, geometry);
      int written = 0;
      DrawingProgress progress = AfterEveryBand([&](double share) {
        if (share >= 0 && ++written == cutAfter) std::filesystem::resize_file(path, 0);
      });
      try {
        DrawBitmapWith(planned.plan, bitmap, 1, workers, &progress);
        FinishBitmap(bitmap, geometry, BuildPalette());
        ADD_FAILURE() << "no error";
      } catch (const RunError& error) {
        EXPECT_EQ(error.message, "LEVEL01.BMP was cut short by another program while it was drawn");
      }
    }
  }
}

// The status goes to standard error only where that is a terminal, and never
// from a capturing console.
TEST(BandDrawing, TheStatusShowsOnATerminalOnly) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  std::string out;
  Console captured = CapturingConsole(out);
  EXPECT_FALSE(ShowStatusOnError(captured, "\rcaptured"));
  // The process's standard error, given to a pipe and then to the terminal.
  const int savedError = dup(2);
  ASSERT_GE(savedError, 0);
  dup2(pipeEnds[1], 2);
  Console console = StandardConsole();
  const bool onPipe = ShowStatusOnError(console, "\rpipe");
  dup2(slave, 2);
  const bool onTerminal = ShowStatusOnError(console, "\rshown");
  dup2(savedError, 2);
  close(savedError);
  EXPECT_FALSE(onPipe);
  EXPECT_TRUE(onTerminal);
  close(pipeEnds[1]);
  char buffer[64];
  const ssize_t got = read(master, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(got, 0))), "\rshown");
  EXPECT_EQ(read(pipeEnds[0], buffer, sizeof buffer), 0);
  close(pipeEnds[0]);
  close(master);
  close(slave);
}
#endif

// The drawing's progress, shown from the start here: once after every band
// written, in file order, up to the whole, then the end; also where a write
// fails part way, and whatever the number of threads.
TEST(BandDrawing, ProgressIsShownAfterEveryBandAndEndedOnce) {
  Scene scene = OverlappingScene(8, 12, 4);
  Planned planned;
  PlanScene(scene, planned);
  for (int workers : {0, 2}) {
    SCOPED_TRACE(workers);
    std::vector<double> shares;
    DrawingProgress progress = AfterEveryBand([&](double share) { shares.push_back(share); });
    testing::ScopedTempDir dir;
    File bitmap = OpenOutput(dir.Path("LEVEL01.BMP"), "LEVEL01.BMP");
    CreateBitmap(bitmap, planned.plan.geometry);
    DrawBitmapWith(planned.plan, bitmap, 3, workers, &progress);
    EXPECT_EQ(shares, (std::vector<double>{0.25, 0.5, 0.75, 1, -1}));
  }
  // Nothing at all while the drawing lasts less than `after`.
  std::vector<double> shares;
  DrawingProgress progress;
  progress.after = std::chrono::hours(1);
  progress.show = [&](double share) { shares.push_back(share); };
  testing::ScopedTempDir dir;
  File bitmap = OpenOutput(dir.Path("LEVEL01.BMP"), "LEVEL01.BMP");
  CreateBitmap(bitmap, planned.plan.geometry);
  DrawBitmapWith(planned.plan, bitmap, 1, 2, &progress);
  EXPECT_TRUE(shares.empty());
}

TEST(BandDrawing, PlacedSpritesAreTheStampsThatDrawClippedAtTheEdges) {
  Scene scene;
  scene.map = writer::BlankMap(3, 2);
  scene.map.sprites = {10, 0, 1, 255, 3, 2};
  std::vector<writer::Sprite> sprites(115);
  sprites[48] = writer::BlankSprite(5, 20, 1);   // code 1 at (0, 2): 40 px wide, 20 rows
  sprites[60] = writer::BlankSprite(0, 5, 1);    // code 2: empty, draws nothing
  sprites[70] = writer::BlankSprite(1, 4, 1);    // code 3 at (1, 1)
  sprites[114] = writer::BlankSprite(2, 16, 1);  // code 10 at (0, 0)
  sprites[0] = writer::BlankSprite(3, 40, 1);    // the marker at (1, 0)
  scene.set = writer::BuildGraphics({}, 0, sprites);
  Planned planned;
  PlanScene(scene, planned);
  struct Expected {
    int32_t code, sprite;
    int64_t x, y, width, height;
  };
  const Expected expected[] = {{1, 48, 32, 0, 16, 20},
                               {3, 70, 16, 16, 8, 4},
                               {10, 114, 0, 0, 16, 16},
                               {255, 0, 0, 16, 24, 16}};
  std::vector<PlacedSprite> placed = PlacedSprites(planned.plan);
  ASSERT_EQ(placed.size(), std::size(expected));
  for (size_t i = 0; i < placed.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(placed[i].code, expected[i].code);
    EXPECT_EQ(placed[i].sprite, expected[i].sprite);
    EXPECT_EQ(placed[i].x, expected[i].x);
    EXPECT_EQ(placed[i].y, expected[i].y);
    EXPECT_EQ(placed[i].width, expected[i].width);
    EXPECT_EQ(placed[i].height, expected[i].height);
  }
}

// A level of two bands (128 cell rows of 64 cells each make 1 MiB; the bottom
// band is rows 127 to 254, the first in the file), whose
// last list code's sprite (code 10: sprite 114) stops the run or fails it.
// What is left must be the picture of everything stamped before that code.
TEST(BandDrawing, AStopOrAnErrorInTheSpritePassLeavesWhatWasStampedBeforeIt) {
  Scene scene = OverlappingScene(64, 255, 11);
  // Tall sprites standing across the band boundary, and at the bottom edge.
  for (int r : {124, 125, 126, 127, 128, 253, 254}) {
    for (int c : {0, 1, 62, 63}) scene.map.sprites[static_cast<size_t>(64 * r + c)] = 2;
  }
  testing::Bytes level = writer::LevelFileBytes(scene.map);
  writer::LevelMap before = scene.map;
  for (int16_t& cell : before.sprites) {
    if (cell == 10 || cell == 255) cell = 0;
  }
  struct Case {
    writer::EntryFields entry;
    bool stop;
  } cases[] = {{{5, 401, 0, 0}, true}, {{-2, 7, 0, 0}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop ? "stop" : "error");
    testing::Bytes header = scene.set.header;
    const testing::Bytes entry = writer::GraphicsHeaderBytes({.SpriteTableOffset = 0}, {c.entry});
    std::copy(entry.begin(), entry.begin() + 8, header.begin() + 64 + 128 * 114);
    const std::map<std::string, testing::Bytes> files = {{"LEVEL01.AB1", level},
                                                         {"EGAHEAD.AB1", header},
                                                         {"EGALATCH.AB1", scene.set.latch},
                                                         {"EGASPRIT.AB1", scene.set.sprite}};
    testing::ScopedTempDir dir;
    for (const auto& [name, bytes] : files) testing::WriteFileBytes(dir.Path(name), bytes);
    testing::ProgramResult run = testing::RunLev2bmp(dir.path, {"LEVEL01.AB1"});
    EXPECT_EQ(run.exitStatus, 1);
    std::map<std::string, testing::Bytes> left = testing::Snapshot(dir.path);
    ASSERT_TRUE(left.count("LEVEL01.BMP"));

    if (c.stop) {
      // The model knows the stop: everything the run leaves must be its.
      testing::ModelResult model = testing::RunModel({"LEVEL01.AB1", "", files});
      EXPECT_EQ(run.out, model.out);
      EXPECT_EQ(left, model.files);
    } else {
      // The model knows no errors: nothing of code 10 nor of the marker was
      // stamped, so the bitmap is the complete picture of the map without them.
      std::map<std::string, testing::Bytes> complete = files;
      complete["LEVEL01.AB1"] = writer::LevelFileBytes(before);
      testing::ModelResult model = testing::RunModel({"LEVEL01.AB1", "", complete});
      EXPECT_EQ(run.err,
                "lev2bmp: EGAHEAD.AB1: sprite 114 has a negative size (-2 bytes by 7 rows)\n");
      EXPECT_TRUE(left["LEVEL01.BMP"] == model.files["LEVEL01.BMP"]);
    }
  }
}

// The page draws its downloads a range of cell rows at a time: any range,
// clamped to the level, is those rows of the file DrawBitmap writes, and no
// byte past them is touched.
TEST(BandDrawing, AnyRangeOfCellRowsIsThoseRowsOfTheFile) {
  Scene scene = OverlappingScene(7, 11, 5);
  Planned planned;
  PlanScene(scene, planned);
  const Bytes file = DrawnFile(planned.plan, 0);
  const BitmapGeometry& geometry = planned.plan.geometry;
  const int64_t cellRowBytes = 16 * geometry.rowBytes;
  const struct {
    int64_t first, end, clampedFirst, clampedEnd;
  } Ranges[] = {{0, 11, 0, 11}, {0, 1, 0, 1},   {10, 11, 10, 11}, {3, 7, 3, 7},
                {-2, 4, 0, 4},  {9, 20, 9, 11}, {5, 5, 5, 5},     {12, 14, 12, 12}};
  for (const auto& range : Ranges) {
    const int64_t rows = std::max<int64_t>(0, range.clampedEnd - range.clampedFirst);
    Bytes out(static_cast<size_t>(rows * cellRowBytes + 16), 0xA5);
    DrawCellRows(planned.plan, range.first, range.end, out.data());
    const std::string what = std::to_string(range.first) + " to " + std::to_string(range.end);
    if (rows > 0) {
      const auto from = file.begin() + PixelRowOffset(geometry, 16 * range.clampedEnd - 1, 0);
      EXPECT_TRUE(std::equal(from, from + rows * cellRowBytes, out.begin())) << what;
    }
    EXPECT_TRUE(std::all_of(out.end() - 16, out.end(), [](uint8_t b) { return b == 0xA5; }))
        << what;
  }
}

}  // namespace
}  // namespace lev2bmp
