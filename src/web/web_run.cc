#include "web/web_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "base/run_failure.h"
#include "bitmap/band_drawing.h"
#include "console/console.h"
#include "driver/file_names.h"
#include "driver/program.h"
#include "graphics/graphics_header.h"

namespace lev2bmp {
namespace {

// Each run works in a folder of its own under this one, so that no file of an
// earlier run can be found by a later one.
constexpr const char* RunsFolder = "/runs";

void CheckName(const std::string& name, std::set<std::string>& seen) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    Fail("cannot give the run a file named \"" + name + "\"");
  }
  if (!seen.insert(name).second) Fail("the file " + name + " is given twice");
}

void WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) FailSystem("cannot create", path, errno);
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = write(fd, p, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      int error = written < 0 ? errno : EIO;
      close(fd);
      FailSystem("cannot write", path, error);
    }
    p += written;
    left -= static_cast<size_t>(written);
  }
  close(fd);
}

// The whole file at path, into bytes; empty when it cannot be read. Read in
// place, so that a bitmap of hundreds of megabytes is held once.
template <typename Bytes>
void ReadWhole(const std::string& path, Bytes& bytes) {
  bytes.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat status;
  if (fstat(fd, &status) == 0 && status.st_size > 0) {
    bytes.reserve(static_cast<size_t>(status.st_size));
  }
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  close(fd);
}

std::string MakeRunFolder() {
  if (mkdir(RunsFolder, 0755) != 0 && errno != EEXIST) {
    FailSystem("cannot create", RunsFolder, errno);
  }
  static int64_t nextRun = 0;
  for (;;) {
    std::string folder = std::string(RunsFolder) + "/" + std::to_string(nextRun++);
    if (mkdir(folder.c_str(), 0755) == 0) return folder;
    if (errno != EEXIST) FailSystem("cannot create", folder, errno);
  }
}

// Removes the folder and the files in it; the run makes no folders.
void RemoveFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  for (const std::string& name : names) unlink((folder + "/" + name).c_str());
  rmdir(folder.c_str());
}

// Owns a run's folder, and leaves it at the end.
struct RunPlace {
  std::string folder = MakeRunFolder();

  ~RunPlace() {
    (void)chdir("/");
    RemoveFolder(folder);
  }
};

// Ends the run, before any bitmap is made, for a level whose bitmap is longer
// than the page draws.
void RefuseTooLarge(const DrawPlan& plan, const std::string& levelName) {
  const int64_t length = plan.geometry.length;
  if (length <= LargestWebBitmap) return;
  Fail(levelName + " gives a map of " + std::to_string(plan.level.width) + " x " +
       std::to_string(plan.level.height) + " cells, a bitmap of " + std::to_string(length) +
       " bytes, more than the " + std::to_string(LargestWebBitmap) +
       " bytes drawn here: convert it with the command-line program lev2bmp");
}

// What the page shows, read from the plan as far as the run got.
void RecordFromPlan(const std::shared_ptr<const DrawPlan>& plan, WebRunRecord& record) {
  if (plan == nullptr) return;
  const LevelHeader& level = plan->level;
  record.levelRead = true;
  record.level = level;
  MapRow row = MakeMapRow(level);
  for (int plane = 0; plane < 2; ++plane) {
    std::vector<int16_t>& cells = plane == 0 ? record.tiles : record.sprites;
    cells.reserve(static_cast<size_t>(int64_t{level.width} * level.height));
    for (int32_t r = 0; r < level.height; ++r) {
      ReadMapRow(plan->work, level, plane, r, row);
      for (int32_t c = 0; c < level.width; ++c) {
        cells.push_back(static_cast<int16_t>(CellAt(row, c)));
      }
    }
  }
  record.tilePassEnded = plan->tilePassEnded;
  if (plan->tilePassEnded) record.tileLayer = TileLayerBytes(*plan, BuildPalette());
  record.placed = PlacedSprites(*plan);
}

}  // namespace

WebRunResult RunInFolder(std::string_view commandLineText,
                         const std::vector<WebInputFile>& files) {
  // A file name ends at a NUL: the level would be opened under one name and
  // its bitmap named after another.
  if (commandLineText.find('\0') != std::string_view::npos) {
    Fail("the level name holds a NUL character, which no file name can");
  }
  std::set<std::string> seen;
  for (const WebInputFile& file : files) CheckName(file.name, seen);

  RunPlace place;
  for (const WebInputFile& file : files) WriteWhole(place.folder + "/" + file.name, file.bytes);
  if (chdir(place.folder.c_str()) != 0) FailSystem("cannot enter", place.folder, errno);

  WebRunResult result;
  Console console = CapturingConsole(result.standardOutput, {.errors = &result.standardError});
  RunOutcome outcome;
  RunOptions options;
  options.levelRead = RefuseTooLarge;
  result.exitStatus = RunProgram(console, commandLineText, outcome, options);
  RecordFromPlan(outcome.plan, result.record);
  if (!outcome.bitmapPath.empty()) {
    result.bitmapName = outcome.bitmapPath;
    result.bitmapWritten = true;
    ReadWhole(outcome.bitmapPath, result.bitmap);
  }
  return result;
}

std::vector<std::string> GraphicsFilesFor(std::string_view commandLineText) {
  const std::string levelName = LevelNameFromCommandLine(commandLineText);
  if (CharacterCount(levelName) < ShortestCommandLineName) return {};
  const GraphicsNames names = GraphicsNamesOf(levelName);
  return {names.header, names.latch, names.sprite};
}

int64_t TileCountOf(std::span<const uint8_t> headerFile) {
  GraphicsHeader header;
  ReadTileFields(SourceOf("the graphics header", headerFile), header);
  return header.TileCount;
}

}  // namespace lev2bmp
