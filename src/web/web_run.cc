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

// The whole file at path, into bytes; empty when it cannot be read.
void ReadWhole(const std::string& path, std::string& bytes) {
  bytes.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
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

// Owns a run's folder and its error file, and leaves the folder at the end.
struct RunPlace {
  std::string folder = MakeRunFolder();
  std::string errorPath = folder + ".errors";
  int inputFd = -1;
  int errorFd = -1;

  ~RunPlace() {
    if (inputFd >= 0) close(inputFd);
    if (errorFd >= 0) close(errorFd);
    (void)chdir("/");
    RemoveFolder(folder);
    unlink(errorPath.c_str());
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
  place.inputFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (place.inputFd < 0) FailSystem("cannot open", "/dev/null", errno);
  place.errorFd = open(place.errorPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (place.errorFd < 0) FailSystem("cannot create", place.errorPath, errno);
  if (chdir(place.folder.c_str()) != 0) FailSystem("cannot enter", place.folder, errno);

  WebRunResult result;
  Console console;
  console.outputFd = -1;
  console.inputFd = place.inputFd;
  console.errorFd = place.errorFd;
  console.terminal = false;
  console.capture = &result.standardOutput;
  // The page draws the bitmap from the plan when it is asked for, band by
  // band, and never holds the whole picture.
  result.record.options.drawBitmap = false;
  result.exitStatus = RunProgram(console, commandLineText, &result.record);
  if (result.record.plan != nullptr && !result.record.bitmapName.empty()) {
    result.bitmapName = result.record.bitmapName;
    result.bitmapWritten = true;
  }
  ReadWhole(place.errorPath, result.standardError);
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
