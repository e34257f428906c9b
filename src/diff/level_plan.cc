#include "diff/level_plan.h"

#include <span>
#include <string_view>

#include "base/run_failure.h"
#include "bitmap/bitmap_file.h"
#include "bitmap/sprite_pass.h"
#include "bitmap/tile_pass.h"
#include "console/console.h"
#include "graphics/graphics_header.h"
#include "level/level_unpacker.h"
#include "level/work_file.h"
#include "platform/file.h"
#include "platform/path_lookup.h"

namespace lev2bmp {
namespace {

// The longest picture a level can have: offsets in a bitmap are 32-bit.
constexpr int64_t LongestPicture = 2147483647;

// Where the folder part of a path ends: after its last separator.
size_t FolderLength(std::string_view path) {
#ifdef _WIN32
  const size_t at = path.find_last_of("/\\");
#else
  const size_t at = path.find_last_of('/');
#endif
  return at == std::string_view::npos ? 0 : at + 1;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The last three characters of a file name (all of a shorter one), a-z
// upper-cased as a level name on the converter's command line is: the
// graphics files are found in any letter case, and messages name them so.
std::string SuffixOf(std::string_view fileName) {
  size_t at = fileName.size();
  for (int k = 0; k < 3 && at > 0; ++k) {
    --at;
    while (at > 0 && IsContinuationByte(fileName[at])) --at;
  }
  std::string suffix(fileName.substr(at));
  for (char& c : suffix) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return suffix;
}

// The existence test of an input file, found whatever the case of its name:
// a missing or empty file is the converter's missing-file stop.
File OpenPresent(const std::string& name, const std::string& role,
                 std::vector<KnownFile>& inputs) {
  File file = OpenIfPresent(ResolveCase(name), name);
  if (!file.IsOpen()) throw RunStop{"File " + name + " doesn't exist!"};
  inputs.push_back({file.identity, role + " " + name});
  return file;
}

// A header no level can have: most often the file is no level at all.
void CheckLevelHeader(const LevelHeader& level, const std::string& levelName) {
  const std::string notALevel = levelName + " is not a level file: its header gives ";
  if (level.width < 0) Fail(notALevel + "a width of " + std::to_string(level.width) + " cells");
  if (level.height < 0) Fail(notALevel + "a height of " + std::to_string(level.height) + " cells");
  if (level.mapPlaneSize < 0) {
    Fail(notALevel + "a map plane of " + std::to_string(level.mapPlaneSize) + " bytes");
  }
  if (GeometryOf(level).length > LongestPicture) {
    Fail(notALevel + "a map of " + std::to_string(level.width) + " x " +
         std::to_string(level.height) + " cells");
  }
}

}  // namespace

std::unique_ptr<LevelPlan> PlanLevel(const std::string& path) {
  auto planned = std::make_unique<LevelPlan>();
  planned->levelName = path;
  const std::string& levelName = planned->levelName;
  const std::string_view fileName = std::string_view(levelName).substr(FolderLength(levelName));
  const std::string folder = levelName.substr(0, FolderLength(levelName));
  const std::string suffix = SuffixOf(fileName);

  {
    const File level = OpenPresent(levelName, "the level file", planned->inputs);
    UnpackLevel(level.Source(), [&](std::span<const uint8_t> bytes) {
      planned->work.insert(planned->work.end(), bytes.begin(), bytes.end());
    });
    FailIfChanged(level);
  }
  const ByteSource work = SourceOf(levelName, planned->work);
  const LevelHeader header = ReadLevelHeader(work);
  CheckLevelHeader(header, levelName);

  // All three are looked for before any pass, in the converter's order, so
  // that a missing one is named before any work is done.
  const File graphicsHeader = OpenPresent(folder + "EGAHEAD." + suffix, "the graphics file", planned->inputs);
  const File latch = OpenPresent(folder + "EGALATCH." + suffix, "the graphics file", planned->inputs);
  const File sprite = OpenPresent(folder + "EGASPRIT." + suffix, "the graphics file", planned->inputs);

  // The passes print their progress; here no one is shown it.
  std::string dropped;
  Console quiet;
  quiet.capture = &dropped;

  planned->plan = PlanFor(header, work);
  GraphicsHeader graphics;
  ReadTileFields(graphicsHeader.Source(), graphics);
  TilePass(quiet, PassFiles{work, graphicsHeader.Source(), latch.Source()}, graphics,
           planned->plan);
  ReadSpriteFields(graphicsHeader.Source(), graphics);
  SpritePass(quiet, PassFiles{work, graphicsHeader.Source(), sprite.Source()}, fileName, graphics,
             planned->plan);
  FailIfChanged(graphicsHeader);
  FailIfChanged(latch);
  FailIfChanged(sprite);
  return planned;
}

}  // namespace lev2bmp
