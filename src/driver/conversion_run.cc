#include "driver/conversion_run.h"

#include <cstdint>
#include <vector>

#include "bitmap/bitmap_file.h"
#include "bitmap/sprite_pass.h"
#include "bitmap/tile_pass.h"
#include "driver/file_names.h"
#include "graphics/graphics_header.h"
#include "level/level_unpacker.h"
#include "level/work_file.h"
#include "platform/file.h"
#include "platform/path_lookup.h"
#include "platform/run_failure.h"

namespace lev2bmp {
namespace {

// Offsets in the bitmap are 32-bit in its header and its readers.
constexpr int64_t LongestBitmap = 2147483647;

// Every file a run holds open. Members close in reverse order when the run
// ends, or when a stop or an error unwinds through it.
struct RunFiles {
  InputFile level;
  InputFile work;
  MappedOutput bitmap;
  InputFile graphicsHeader;
  InputFile latch;
  InputFile sprite;
};

struct GraphicsNames {
  std::string header;
  std::string latch;
  std::string sprite;
};

// The existence test of an input file, found whatever the case of its name.
InputFile TestPresent(const std::string& path, const std::string& name) {
  InputFile file = OpenIfPresent(path, name);
  if (!file.IsOpen()) StopIfMissing(name);
  return file;
}

InputFile TestPresent(const std::string& name) { return TestPresent(ResolveCase(name), name); }

// A header no level can have: most often the file is no level at all, so the
// message names the file rather than the work file's fields.
void CheckLevelHeader(const LevelHeader& level, const std::string& levelName) {
  const std::string notALevel = levelName + " is not a level file: its header gives ";
  if (level.width < 0) Fail(notALevel + "a width of " + std::to_string(level.width) + " cells");
  if (level.height < 0) Fail(notALevel + "a height of " + std::to_string(level.height) + " cells");
  if (level.mapPlaneSize < 0) {
    Fail(notALevel + "a map plane of " + std::to_string(level.mapPlaneSize) + " bytes");
  }
  BitmapGeometry geometry = GeometryOf(16 * int64_t{level.width}, 16 * int64_t{level.height});
  if (geometry.length > LongestBitmap) {
    Fail(notALevel + "a map of " + std::to_string(level.width) + " x " +
         std::to_string(level.height) + " cells");
  }
}

// The graphics files that exist already, whether or not they pass their
// existence tests later: the work file and the bitmap must be none of them.
std::vector<FileIdentity> ExistingGraphics(const GraphicsNames& graphics) {
  std::vector<FileIdentity> identities;
  for (const std::string* name : {&graphics.header, &graphics.latch, &graphics.sprite}) {
    identities.push_back(IdentityOf(ResolveCase(*name)));
  }
  return identities;
}

void RefuseToOverwriteInputs(const std::string& bitmapPath, const std::string& bitmapName,
                             const FileIdentity& level, const GraphicsNames& graphics,
                             const std::vector<FileIdentity>& existingGraphics) {
  FileIdentity bitmap = IdentityOf(bitmapPath);
  if (SameFile(bitmap, level)) {
    Fail("refusing to write the bitmap " + bitmapName + ": it is the level file");
  }
  const std::string* names[] = {&graphics.header, &graphics.latch, &graphics.sprite};
  for (size_t i = 0; i < existingGraphics.size(); ++i) {
    if (SameFile(bitmap, existingGraphics[i])) {
      Fail("refusing to write the bitmap " + bitmapName + ": it is the graphics file " +
           *names[i]);
    }
  }
}

}  // namespace

void StopIfMissing(const std::string& name) {
  throw RunStop{"File " + name + " doesn't exist!"};
}

void ConversionRun(Console& console, std::string_view commandLineText) {
  const Palette palette = BuildPalette();
  ClearScreen(console);

  std::string levelName = LevelNameFromCommandLine(commandLineText);
  // The prefix comes from the command line only: a typed name never has one.
  const std::string filePrefix = FilePrefixOf(levelName);
  if (levelName.size() < ShortestCommandLineName) {
    Print(console, "File to open:");
    Print(console, "? ");
    levelName = LevelNameFromTypedLine(ReadLine(console));
    if (levelName.empty()) Fail("no level name given");
  }
  const std::string gameSuffix = GameSuffixOf(levelName);
  const GraphicsNames graphicsNames{
      GraphicsFileName(filePrefix, "EGAHEAD.", gameSuffix),
      GraphicsFileName(filePrefix, "EGALATCH.", gameSuffix),
      GraphicsFileName(filePrefix, "EGASPRIT.", gameSuffix),
  };
  const std::string workName(WorkFileName);

  {
    RunFiles files;
    const std::string levelPath = ResolveCase(levelName);
    files.level = TestPresent(levelPath, levelName);
    const FileIdentity levelIdentity = files.level.identity;
    Close(files.level);
    Print(console, "Drawing level...");
    // Shown while a large level unpacks, not only with the first progress line.
    Flush(console);

    const std::vector<FileIdentity> existingGraphics = ExistingGraphics(graphicsNames);
    LevelUnpacker(levelPath, levelName, workName, existingGraphics);
    files.work = OpenInput(workName, workName);
    const LevelHeader level = ReadLevelHeader(files.work.Source());
    CheckLevelHeader(level, levelName);
    const BitmapGeometry geometry =
        GeometryOf(16 * int64_t{level.width}, 16 * int64_t{level.height});

    const std::string bitmapName = BitmapNameOf(levelName);
    const std::string bitmapPath = ResolveOutputCase(bitmapName);
    RefuseToOverwriteInputs(bitmapPath, bitmapName, levelIdentity, graphicsNames,
                            existingGraphics);
    files.bitmap = CreateBitmap(bitmapPath, bitmapName, geometry, palette);

    files.graphicsHeader = TestPresent(graphicsNames.header);
    files.latch = TestPresent(graphicsNames.latch);
    GraphicsHeader graphics;
    ReadTileFields(files.graphicsHeader.Source(), graphics);
    TilePass(console,
             PassFiles{files.work.Source(), files.graphicsHeader.Source(),
                       files.latch.Source(), files.bitmap.Bytes()},
             level, graphics);
    Close(files.latch);

    files.sprite = TestPresent(graphicsNames.sprite);
    ReadSpriteFields(files.graphicsHeader.Source(), graphics);
    SpritePass(console,
               PassFiles{files.work.Source(), files.graphicsHeader.Source(),
                         files.sprite.Source(), files.bitmap.Bytes()},
               level, levelName, graphics);
  }
  RemoveFile(workName);
}

}  // namespace lev2bmp
