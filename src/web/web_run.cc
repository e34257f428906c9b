#include "web/web_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "base/run_failure.h"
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
  // The page draws the bitmap from the plan when it is asked for, band by
  // band, and never holds the whole picture.
  RunOutcome outcome;
  result.exitStatus = RunProgram(console, commandLineText, outcome, {.drawBitmap = false});
  result.plan = outcome.plan;
  if (outcome.plan != nullptr && !outcome.plannedBitmapPath.empty()) {
    result.bitmapName = outcome.plannedBitmapPath;
    result.bitmapWritten = true;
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
