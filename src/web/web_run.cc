#include "web/web_run.h"

#include <dirent.h>
#include <emscripten.h>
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

// Makes the file at path (which must not exist yet) with bytes, a Uint8Array,
// as its contents: the in-memory file system keeps the array itself rather
// than a copy, so the files' bytes are not copied into the module's memory
// and out again before the run reads them. Returns 0, or the file system's
// error number.
EM_JS(int, CreateFileOwning, (const char* path, emscripten::EM_VAL bytes, int flags, int mode), {
  try {
    FS.writeFile(UTF8ToString(path), Emval.toValue(bytes),
                 {flags : flags, mode : mode, canOwn : true});
    return 0;
  } catch (error) {
    if (error instanceof FS.ErrnoError) return error.errno;
    throw error;
  }
});

void WriteWhole(const std::string& path, const emscripten::val& bytes) {
  const int error =
      CreateFileOwning(path.c_str(), bytes.as_handle(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (error != 0) FailSystem("cannot create", path, error);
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

WebRunResult RunInFolder(std::string_view commandLineText, const std::vector<WebInputFile>& files) {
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
