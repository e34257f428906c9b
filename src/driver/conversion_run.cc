#include "driver/conversion_run.h"

#include <cstdint>
#include <memory>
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

// A header no level can have: most often the file is no level at all, so the
// message names the file rather than the work file's fields.
void CheckLevelHeader(const LevelHeader& level, const std::string& levelName,
                      int64_t largestBitmap) {
  const std::string notALevel = levelName + " is not a level file: its header gives ";
  if (level.width < 0) Fail(notALevel + "a width of " + std::to_string(level.width) + " cells");
  if (level.height < 0) Fail(notALevel + "a height of " + std::to_string(level.height) + " cells");
  if (level.mapPlaneSize < 0) {
    Fail(notALevel + "a map plane of " + std::to_string(level.mapPlaneSize) + " bytes");
  }
  const BitmapGeometry geometry = GeometryOf(level);
  const std::string map =
      "a map of " + std::to_string(level.width) + " x " + std::to_string(level.height) + " cells";
  if (geometry.length > LongestBitmap) Fail(notALevel + map);
  if (geometry.length > largestBitmap) {
    Fail(levelName + " gives " + map + ", a bitmap of " + std::to_string(geometry.length) +
         " bytes, more than the " + std::to_string(largestBitmap) +
         " bytes drawn here: convert it with the command-line program lev2bmp");
  }
}

// The plan with the work file's bytes it reads, which outlive the run's file.
struct HeldPlan {
  std::vector<uint8_t> workBytes;
  DrawPlan plan;
};

std::shared_ptr<const DrawPlan> KeepPlan(DrawPlan&& plan) {
  auto held = std::make_shared<HeldPlan>();
  const ByteSource& work = plan.work;
  held->workBytes.assign(work.data, work.data + work.size);
  held->plan = std::move(plan);
  held->plan.work = SourceOf(WorkFileName, held->workBytes);
  return std::shared_ptr<const DrawPlan>(held, &held->plan);
}

// Draws what the plan holds, unless the front end asked for the plan only,
// and hands the plan to the record.
void Draw(DrawPlan& plan, File& bitmap, RunRecord* record) {
  if (record == nullptr || record->options.drawBitmap) DrawBitmap(plan, bitmap);
  if (record != nullptr) record->plan = KeepPlan(std::move(plan));
}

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
File OpenBitmap(Console& console, const std::string& bitmapPath,
                        const std::string& bitmapName, std::vector<KnownFile> known,
                        const FileIdentity& work) {
  File bitmap = OpenOutput(bitmapPath, bitmapName);
  known.push_back({work, "the work file " + std::string(WorkFileName)});
  RefuseIfKnown("the bitmap " + bitmapName, bitmap.identity, known);
  if (!LockOutput(bitmap, false)) {
    ReportError(console, "waiting for another run that is drawing " + bitmapName);
    LockOutput(bitmap, true);
  }
  return bitmap;
}

}  // namespace

void StopIfMissing(const std::string& name) {
  throw RunStop{"File " + name + " doesn't exist!"};
}

void ConversionRun(Console& console, std::string_view commandLineText, RunRecord* record) {
  const Palette palette = BuildPalette();
  ClearScreen(console);

  std::string levelName = LevelNameFromCommandLine(commandLineText);
  // The prefix comes from the command line only: a typed name never has one.
  const std::string filePrefix = FilePrefixOf(levelName);
  if (CharacterCount(levelName) < ShortestCommandLineName) {
    Print(console, "File to open:");
    Print(console, "? ");
    std::string typed;
    if (!ReadLine(console, typed)) Fail(std::string(TypedLineTooLong));
    levelName = LevelNameFromTypedLine(typed);
    if (levelName.empty()) Fail("no level name given");
  }
  const std::string gameSuffix = GameSuffixOf(levelName);
  const GraphicsNames graphicsNames = GraphicsNamesOf(filePrefix, gameSuffix);
  const std::string workName(WorkFileName);

  FileIdentity workIdentity;
  {
    RunFiles files;
    const std::string levelPath = ResolveCase(levelName);
    files.level = TestPresent(levelPath, levelName);
    const FileIdentity levelIdentity = files.level.identity;
    Print(console, "Drawing level...");
    // Shown while a large level unpacks, not only with the first progress line.
    Flush(console);

    const std::vector<KnownFile> inputs = InputFiles(levelIdentity, levelPath, graphicsNames);
    // Looked up once, for the work file's check and for the bitmap itself. A
    // name too short for a bitmap name fails only once the level is unpacked.
    const bool namesABitmap = CharacterCount(levelName) >= 3;
    const std::string bitmapName = namesABitmap ? BitmapNameOf(levelName) : "";
    const std::string bitmapPath = namesABitmap ? ResolveOutputCase(bitmapName) : "";
    AppendFile work = CreateCheckedWorkFile(bitmapPath, bitmapName, inputs);
    workIdentity = work.file.identity;
    // Unpacked from the file that passed its existence test.
    LevelUnpacker(files.level, work);
    FailIfChanged(files.level);
    Close(files.level);
    files.work = FinishForReading(std::move(work));
    const LevelHeader level = ReadLevelHeader(files.work.Source());
    CheckLevelHeader(level, levelName, record ? record->largestBitmap : LongestBitmap);
    if (record != nullptr) {
      record->levelRead = true;
      record->level = level;
    }
    const BitmapGeometry geometry = GeometryOf(level);

    try {
      if (!namesABitmap) Fail(NoBitmapName(levelName));
      if (record == nullptr || record->options.drawBitmap) {
        files.bitmap = OpenBitmap(console, bitmapPath, bitmapName, inputs, workIdentity);
        if (record != nullptr) record->bitmapPath = bitmapPath;
        CreateBitmap(files.bitmap, geometry, palette);
      } else {
        // Refused as the command line refuses it, though nothing is written.
        std::vector<KnownFile> known = inputs;
        known.push_back({workIdentity, "the work file " + workName});
        RefuseIfKnown("the bitmap " + bitmapName, IdentityOf(bitmapPath), known);
      }
    } catch (...) {
      // The front end still shows the map it read, with nothing drawn.
      if (record != nullptr) record->plan = KeepPlan(PlanFor(level, files.work.Source()));
      throw;
    }
    if (record != nullptr) record->bitmapName = bitmapPath;

    // The passes print as they go and plan what they draw; the picture is
    // drawn from the plan once they are done, or have stopped.
    DrawPlan plan = PlanFor(level, files.work.Source());
    try {
      files.graphicsHeader = TestPresent(graphicsNames.header);
      files.latch = TestPresent(graphicsNames.latch);
      GraphicsHeader graphics;
      ReadTileFields(files.graphicsHeader.Source(), graphics);
      TilePass(console,
               PassFiles{files.work.Source(), files.graphicsHeader.Source(), files.latch.Source()},
               graphics, plan);
      FailIfChanged(files.latch);
      Close(files.latch);

      files.sprite = TestPresent(graphicsNames.sprite);
      ReadSpriteFields(files.graphicsHeader.Source(), graphics);
      SpritePass(console,
                 PassFiles{files.work.Source(), files.graphicsHeader.Source(),
                           files.sprite.Source()},
                 levelName, graphics, plan);
      FailIfChanged(files.graphicsHeader);
      FailIfChanged(files.sprite);
    } catch (...) {
      Draw(plan, files.bitmap, record);
      throw;
    }
    Draw(plan, files.bitmap, record);
  }
  // Only this run's own work file: a run started since may have put its own
  // under the name, and it must stay until that run is done with it.
  RemoveIfStill(workName, workIdentity);
}

}  // namespace lev2bmp
