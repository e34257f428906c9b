#include "diff/level_plan.h"

#include <exception>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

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
#include "platform/threads.h"

namespace lev2bmp {
namespace {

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
File OpenPresent(const std::string& name, const std::string& role, std::vector<KnownFile>& inputs) {
  File file = OpenIfPresent(ResolveCase(name), name);
  if (!file.IsOpen()) throw RunStop{"File " + name + " doesn't exist!"};
  inputs.push_back({file.identity, role + " " + name});
  return file;
}

// A level's files, opened in turn on one thread: the file layer keeps a
// table of what it has open. A graphics file found missing is the stop of
// the planning, which names it only once the level's header has passed, as
// the converter does.
struct LevelFiles {
  std::unique_ptr<LevelPlan> planned = std::make_unique<LevelPlan>();
  std::string folder;
  std::string suffix;
  File level;
  File graphicsHeader;
  File latch;
  File sprite;
  std::optional<RunStop> missing;
};

LevelFiles OpenLevelFiles(const std::string& path) {
  LevelFiles files;
  LevelPlan& planned = *files.planned;
  planned.levelName = path;
  const size_t folderLength = FolderLength(path);
  files.folder = path.substr(0, folderLength);
  files.suffix = SuffixOf(std::string_view(path).substr(folderLength));
  files.level = OpenPresent(path, "the level file", planned.inputs);
  try {
    files.graphicsHeader =
        OpenPresent(files.folder + "EGAHEAD." + files.suffix, "the graphics file", planned.inputs);
    files.latch =
        OpenPresent(files.folder + "EGALATCH." + files.suffix, "the graphics file", planned.inputs);
    files.sprite =
        OpenPresent(files.folder + "EGASPRIT." + files.suffix, "the graphics file", planned.inputs);
  } catch (const RunStop& stop) {
    files.missing = stop;
  }
  return files;
}

// Unpacks, checks and plans the level of files, reading what is open and
// opening nothing, so that two levels can be planned at once.
void PlanOpenedLevel(LevelFiles& files) {
  LevelPlan& planned = *files.planned;
  const std::string& levelName = planned.levelName;
  UnpackLevel(files.level.Source(), [&](std::span<const uint8_t> bytes) {
    planned.work.insert(planned.work.end(), bytes.begin(), bytes.end());
  });
  const ByteSource work = SourceOf(levelName, planned.work);
  const LevelHeader header = ReadLevelHeader(work);
  CheckLevelHeader(header, levelName);
  if (files.missing) throw *files.missing;

  // The passes print their progress; here no one is shown it.
  std::string dropped;
  Console quiet = CapturingConsole(dropped);

  planned.plan = PlanFor(header, work);
  GraphicsHeader graphics;
  ReadTileFields(files.graphicsHeader.Source(), graphics);
  TilePass(quiet, PassFiles{work, files.graphicsHeader.Source(), files.latch.Source()}, graphics,
           planned.plan);
  ReadSpriteFields(files.graphicsHeader.Source(), graphics);
  const std::string_view fileName = std::string_view(levelName).substr(FolderLength(levelName));
  SpritePass(quiet, PassFiles{work, files.graphicsHeader.Source(), files.sprite.Source()}, fileName,
             graphics, planned.plan);
}

}  // namespace

std::unique_ptr<LevelPlan> PlanLevel(const std::string& path) {
  LevelFiles files = OpenLevelFiles(path);
  PlanOpenedLevel(files);
  return std::move(files.planned);
}

PlannedLevels PlanLevels(const std::string& oldPath, const std::string& newPath) {
  LevelFiles oldFiles = OpenLevelFiles(oldPath);
  LevelFiles newFiles = OpenLevelFiles(newPath);
  // The new level on a thread of its own, the old one on this: planning is
  // most of the comparison's work, and the two share nothing.
  std::exception_ptr newFailure;
  std::optional<std::thread> planner;
  try {
    planner.emplace(StartThread([&] {
      try {
        PlanOpenedLevel(newFiles);
      } catch (...) {
        newFailure = std::current_exception();
      }
    }));
  } catch (const std::system_error&) {
    // No second thread to be had: the new level is planned after the old.
  }
  std::exception_ptr oldFailure;
  try {
    PlanOpenedLevel(oldFiles);
  } catch (...) {
    oldFailure = std::current_exception();
  }
  if (planner) {
    planner->join();
  } else if (!oldFailure) {
    PlanOpenedLevel(newFiles);
  }
  // The old level's trouble is named first, as planning one after the other
  // would name it.
  if (oldFailure) std::rethrow_exception(oldFailure);
  if (newFailure) std::rethrow_exception(newFailure);
  return PlannedLevels{std::move(oldFiles.planned), std::move(newFiles.planned)};
}

}  // namespace lev2bmp
