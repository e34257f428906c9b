#include "driver/conversion_run.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/run_failure.h"
#include "bitmap/band_drawing.h"
#include "bitmap/bitmap_file.h"
#include "bitmap/draw_plan.h"
#include "bitmap/sprite_pass.h"
#include "bitmap/tile_pass.h"
#include "driver/file_names.h"
#include "graphics/graphics_header.h"
#include "level/level_unpacker.h"
#include "level/plane_index.h"
#include "level/work_file.h"
#include "platform/file.h"
#include "platform/path_lookup.h"

namespace lev2bmp {
namespace {

// Every file a run holds open. Members close in reverse order when the run
// ends, or when a stop or an error unwinds through it.
struct RunFiles {
  File level;
  File work;
  File bitmap;
  File graphicsHeader;
  File latch;
  File sprite;
};

// The existence test of an input file, found whatever the case of its name.
File TestPresent(const std::string& path, const std::string& name) {
  File file = OpenIfPresent(path, name);
  if (!file.IsOpen()) StopIfMissing(name);
  return file;
}

File TestPresent(const std::string& name) { return TestPresent(ResolveCase(name), name); }

// The input files, which no output of the run may be: the level file and the
// graphics files that exist, whether or not they pass their existence tests
// later.
std::vector<KnownFile> InputFiles(const FileIdentity& level, const std::string& levelPath,
                                  const GraphicsNames& graphics) {
  std::vector<KnownFile> inputs = {{level, "the level file", levelPath}};
  for (const std::string* name : {&graphics.header, &graphics.latch, &graphics.sprite}) {
    const std::string path = ResolveCase(*name);
    inputs.push_back({IdentityOf(path), "the graphics file " + *name, path});
  }
  return inputs;
}

// The work file must be none of the inputs, nor the bitmap that exists now
// at bitmapPath (empty when the level name is too short to give one).
AppendFile CreateCheckedWorkFile(const std::string& bitmapPath, const std::string& bitmapName,
                                 std::vector<KnownFile> known) {
  if (!bitmapPath.empty()) known.push_back({IdentityOf(bitmapPath), "the bitmap " + bitmapName});
  return CreateWorkFile(std::string(WorkFileName), known);
}

// Opens the bitmap without changing it, refuses it when it is one of the
// run's other files, and waits while another run draws into it.
File OpenBitmap(Console& console, const std::string& bitmapPath, const std::string& bitmapName,
                std::vector<KnownFile> known, const FileIdentity& work) {
  File bitmap = OpenOutput(bitmapPath, bitmapName);
  known.push_back({work, "the work file " + std::string(WorkFileName)});
  RefuseIfKnown("the bitmap " + bitmapName, bitmap.identity, known);
  if (!LockOutput(bitmap, false)) {
    ReportError(console, "waiting for another run that is drawing " + bitmapName);
    LockOutput(bitmap, true);
  }
  return bitmap;
}

// Every name the run uses, from the command line or the typed line.
struct RunNames {
  std::string level;
  GraphicsNames graphics;
  // Empty when the level name is too short to give one; the run fails only
  // once the level is unpacked.
  std::string bitmap;
  std::string bitmapPath;  // looked up once, for the work file's check and the bitmap
};

// The level name from the command line, or asked for when that is too short;
// every other name built from it.
RunNames NamesFromCommandLineOrPrompt(Console& console, std::string_view commandLineText) {
  RunNames names;
  names.level = LevelNameFromCommandLine(commandLineText);
  // The prefix comes from the command line only: a typed name never has one.
  const std::string filePrefix = FilePrefixOf(names.level);
  if (CharacterCount(names.level) < ShortestCommandLineName) {
    Print(console, "File to open:");
    Print(console, "? ");
    std::string typed;
    if (!ReadLine(console, typed)) Fail(std::string(TypedLineTooLong));
    names.level = LevelNameFromTypedLine(typed);
    if (names.level.empty()) Fail("no level name given");
  }
  names.graphics = GraphicsNamesOf(filePrefix, GameSuffixOf(names.level));
  return names;
}

// The bitmap's name and where it goes, when the level name gives one.
void BitmapLookedUp(RunNames& names, RunOutcome& outcome) {
  if (CharacterCount(names.level) < 3) return;
  names.bitmap = BitmapNameOf(names.level);
  names.bitmapPath = ResolveOutputCase(names.bitmap);
  outcome.bitmapName = names.bitmap;
}

// The level file, present and read whole, and "Drawing level..." shown while
// it unpacks (not only with the first progress line).
File LevelFileReadAfterItsTest(Console& console, const std::string& levelPath,
                               const std::string& levelName) {
  File level = TestPresent(levelPath, levelName);
  Print(console, "Drawing level...");
  Flush(console);
  return level;
}

// The unpacked level, written into a new TEMP.000 that is none of the run's
// other files, and kept in memory as written.
File LevelUnpackedIntoItsOwnWorkFile(File& level, const RunNames& names,
                                     const std::vector<KnownFile>& inputs) {
  AppendFile work = CreateCheckedWorkFile(names.bitmapPath, names.bitmap, inputs);
  LevelUnpacker(level, work);
  return FinishWriting(std::move(work));
}

// A plan for a level whose header a bitmap can picture, which takes the work
// file's bytes over; shown to the front end's check.
std::unique_ptr<DrawPlan> PlanOfACheckedLevel(File& work, const std::string& levelName,
                                              const RunOptions& options) {
  const LevelHeader level = ReadLevelHeader(work.Source());
  CheckLevelHeader(level, levelName);
  auto plan = std::make_unique<DrawPlan>(PlanFor(level, std::move(work.bytes)));
  if (options.levelRead) options.levelRead(*plan, levelName);
  return plan;
}

// The bitmap, locked, at its length and with no header yet; not opened at
// all when no bitmap is to be drawn.
File BitmapReservedWithoutHeader(Console& console, const RunNames& names,
                                 const std::vector<KnownFile>& inputs, const FileIdentity& work,
                                 const BitmapGeometry& geometry, RunOutcome& outcome,
                                 const RunOptions& options) {
  if (names.bitmap.empty()) Fail(NoBitmapName(names.level));
  if (!options.drawBitmap) {
    // Refused as a drawing run refuses it, though nothing is opened.
    std::vector<KnownFile> known = inputs;
    known.push_back({work, "the work file " + std::string(WorkFileName)});
    RefuseIfKnown("the bitmap " + names.bitmap, IdentityOf(names.bitmapPath), known);
    outcome.plannedBitmapPath = names.bitmapPath;
    return File{};
  }
  File bitmap = OpenBitmap(console, names.bitmapPath, names.bitmap, inputs, work);
  outcome.bitmapPath = names.bitmapPath;
  outcome.plannedBitmapPath = names.bitmapPath;
  CreateBitmap(bitmap, geometry);
  return bitmap;
}

// Draws what the plan holds, then the header and palette, when there is a
// bitmap to draw; a long drawing shows how far it has got.
void DrawIfOpen(Console& console, const DrawPlan& plan, File& bitmap, const Palette& palette) {
  if (!bitmap.IsOpen()) return;
  DrawBitmap(plan, bitmap, console);
  FinishBitmap(bitmap, plan.geometry, palette);
}

// The passes print as they go and plan what they draw; the picture is drawn
// from the plan once they are done, or have stopped or failed.
void PassesPlannedThenDrawn(Console& console, RunFiles& files, const RunNames& names,
                            DrawPlan& plan, const Palette& palette, PlaneIndexing& spriteCells) {
  try {
    files.graphicsHeader = TestPresent(names.graphics.header);
    files.latch = TestPresent(names.graphics.latch);
    GraphicsHeader graphics;
    ReadTileFields(files.graphicsHeader.Source(), graphics);
    TilePass(console, PassFiles{plan.work, files.graphicsHeader.Source(), files.latch.Source()},
             graphics, plan);
    Close(files.latch);

    files.sprite = TestPresent(names.graphics.sprite);
    ReadSpriteFields(files.graphicsHeader.Source(), graphics);
    SpritePass(console, PassFiles{plan.work, files.graphicsHeader.Source(), files.sprite.Source()},
               names.level, graphics, plan, spriteCells);
  } catch (...) {
    DrawIfOpen(console, plan, files.bitmap, palette);
    throw;
  }
  DrawIfOpen(console, plan, files.bitmap, palette);
}

// A complete run's bitmap of no pixels is valid, but many viewers refuse it.
void ReportIfNoCells(Console& console, const RunNames& names, const DrawPlan& plan) {
  if (plan.level.width != 0 && plan.level.height != 0) return;
  ReportError(console, names.level + " has no cells (" + std::to_string(plan.level.width) + " x " +
                           std::to_string(plan.level.height) + "): " + names.bitmap +
                           " holds no picture");
}

// The plan, once every file of the run is closed, for the front end to read.
// Not before: the sharing of a plan is of no use to the run itself.
void HandOver(std::unique_ptr<DrawPlan> plan, RunOutcome& outcome) {
  if (plan != nullptr) outcome.plan = std::move(plan);
}

}  // namespace

void StopIfMissing(const std::string& name) { throw RunStop{"File " + name + " doesn't exist!"}; }

void ConversionRun(Console& console, std::string_view commandLineText, RunOutcome& outcome,
                   const RunOptions& options) {
  const Palette palette = BuildPalette();
  ClearScreen(console);
  RunNames names = NamesFromCommandLineOrPrompt(console, commandLineText);
  FileIdentity workIdentity;
  std::unique_ptr<DrawPlan> plan;
  try {
    RunFiles files;
    const std::string levelPath = ResolveCase(names.level);
    files.level = LevelFileReadAfterItsTest(console, levelPath, names.level);
    // Looked up before the work file exists, so that it can be none of them.
    const std::vector<KnownFile> inputs =
        InputFiles(files.level.identity, levelPath, names.graphics);
    BitmapLookedUp(names, outcome);
    files.work = LevelUnpackedIntoItsOwnWorkFile(files.level, names, inputs);
    workIdentity = files.work.identity;
    plan = PlanOfACheckedLevel(files.work, names.level, options);
    // Plane 1 is indexed while the bitmap is opened and the tile pass runs;
    // the sprite pass takes the index, or what the indexing threw.
    PlaneIndexing spriteCells = StartIndexing(plan->work, plan->level, 1, SpriteCodes(names.level));
    Close(files.level);
    files.bitmap = BitmapReservedWithoutHeader(console, names, inputs, workIdentity, plan->geometry,
                                               outcome, options);
    PassesPlannedThenDrawn(console, files, names, *plan, palette, spriteCells);
  } catch (...) {
    HandOver(std::move(plan), outcome);
    throw;
  }
  HandOver(std::move(plan), outcome);
  // Only this run's own work file: a run started since may have put its own
  // under the name, and it must stay until that run is done with it.
  RemoveIfStill(std::string(WorkFileName), workIdentity);
  // A valid bitmap of no pixels, which many viewers refuse to open.
  if (outcome.plan != nullptr) ReportIfNoCells(console, names, *outcome.plan);
}

}  // namespace lev2bmp
