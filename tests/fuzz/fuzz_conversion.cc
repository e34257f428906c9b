// libFuzzer target: a whole conversion on four files cut from the input, in a
// private temporary directory. After every run it checks that the run ended by
// itself (complete, stop or error), that the bitmap, where there is one, has
// the length its map gives and an untouched header and palette, that the
// input files are unchanged, and that no other file appeared. A run that
// completes or stops on a small map is also compared with the reference model:
// its output and every file it left, byte for byte.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "base/run_failure.h"
#include "bitmap/bitmap_file.h"
#include "console/console.h"
#include "driver/conversion_run.h"
#include "fuzz_input.h"
#include "level/level_unpacker.h"
#include "reference_model.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Levels that unpack to more than this, or whose bitmap would be longer, are
// passed over: they cost seconds a run and reach no code that smaller ones miss.
constexpr size_t LongestWorkFile = 1 << 20;
constexpr int64_t LongestBitmap = 4 << 20;
constexpr int64_t MostRowScans = 200000;
// The model holds the picture in memory pixel by pixel: only small ones.
constexpr int64_t LongestModelBitmap = 1 << 16;

struct TooLong {};

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_conversion: %s\n", what);
    std::abort();
  }
}

std::map<std::string, Bytes> Listing() {
  std::map<std::string, Bytes> files;
  DIR* dir = opendir(".");
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    Bytes& bytes = files[name];
    int fd = open(name.c_str(), O_RDONLY);
    struct stat status;
    if (fd >= 0 && fstat(fd, &status) == 0) {
      bytes.resize(static_cast<size_t>(status.st_size));
      Check(read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
            "cannot read back a file");
    }
    if (fd >= 0) close(fd);
  }
  closedir(dir);
  return files;
}

void Write(const std::string& name, const Bytes& bytes) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Check(fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
        "cannot write an input file");
  close(fd);
}

// The work file's first bytes, or TooLong.
Bytes UnpackedStart(const Bytes& level) {
  Bytes start;
  size_t total = 0;
  lev2bmp::UnpackLevel(lev2bmp::SourceOf("level", level), [&](std::span<const uint8_t> piece) {
    total += piece.size();
    if (total > LongestWorkFile) throw TooLong{};
    for (uint8_t b : piece) {
      if (start.size() < 16) start.push_back(b);
    }
  });
  start.resize(16, 0);
  return start;
}

}  // namespace

// The folder every input is written into; removed when the fuzzer exits, so
// that a run leaves nothing behind in /tmp.
namespace {

char FuzzFolder[] = "/tmp/lev2bmp-fuzz-XXXXXX";

void RemoveFuzzFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(FuzzFolder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (mkdtemp(FuzzFolder) == nullptr || chdir(FuzzFolder) != 0) std::abort();
  std::atexit(RemoveFuzzFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lev2bmp::fuzzing::FuzzFiles files = lev2bmp::fuzzing::SplitInput(data, size);
  Bytes start;
  try {
    start = UnpackedStart(files.level);
  } catch (const TooLong&) {
    return -1;
  }
  const int64_t width = static_cast<int16_t>(start[0] | start[1] << 8);
  const int64_t height = static_cast<int16_t>(start[2] | start[3] << 8);
  if (width > 0 && height > 0 && 128 * width * height > LongestBitmap) return -1;
  const int64_t tileCount = files.header.size() >= 30
                                ? static_cast<int16_t>(files.header[28] | files.header[29] << 8)
                                : 0;
  if ((tileCount + 1) * (height + 1) > MostRowScans) return -1;

  const std::string suffix = std::string("FZ") + files.lastCharacter;
  std::map<std::string, Bytes> inputs = {{"LEVEL01." + suffix, files.level},
                                         {"EGAHEAD." + suffix, files.header},
                                         {"EGALATCH." + suffix, files.latch},
                                         {"EGASPRIT." + suffix, files.sprite}};
  if (files.missing >= 0) inputs.erase(std::next(inputs.begin(), files.missing));
  for (const auto& [name, bytes] : inputs) Write(name, bytes);

  std::string out;
  lev2bmp::Console console = lev2bmp::CapturingConsole(out);
  bool complete = false, stopped = false;
  try {
    lev2bmp::RunOutcome outcome;
    lev2bmp::ConversionRun(console, "level01." + suffix, outcome);
    complete = true;
  } catch (const lev2bmp::RunStop& stop) {
    // As main shows a stop: the message, a line end and the wait's "? ".
    lev2bmp::ShowStop(console, stop.message);
    stopped = true;
  } catch (const lev2bmp::RunError&) {
  }
  lev2bmp::Flush(console);

  std::map<std::string, Bytes> after = Listing();
  const std::string bitmapName = "LEVEL01.BMP";
  for (const auto& [name, bytes] : after) {
    if (name == bitmapName || name == "TEMP.000") continue;
    Check(inputs.count(name) == 1, "a file appeared that is neither the bitmap nor the work file");
    Check(inputs[name] == bytes, "an input file changed");
  }
  for (const auto& [name, bytes] : inputs) Check(after.count(name) == 1, "an input file is gone");
  if (complete) Check(after.count("TEMP.000") == 0, "a complete run left the work file");
  if (after.count(bitmapName)) {
    const Bytes& bitmap = after[bitmapName];
    lev2bmp::BitmapGeometry geometry = lev2bmp::GeometryOf(16 * width, 16 * height);
    Check(static_cast<int64_t>(bitmap.size()) == geometry.length,
          "the bitmap has the wrong length");
    std::array<uint8_t, 32> header = lev2bmp::BitmapHeaderBytes(geometry);
    lev2bmp::Palette palette = lev2bmp::BuildPalette();
    Bytes expected(header.begin(), header.end());
    expected.resize(54, 0);
    expected.insert(expected.end(), palette.begin(), palette.end());
    Check(std::equal(expected.begin(), expected.end(), bitmap.begin()),
          "the passes changed the bitmap's header or palette");
  }
  if ((complete || stopped) &&
      128 * std::max<int64_t>(width, 0) * std::max<int64_t>(height, 0) <= LongestModelBitmap) {
    lev2bmp::testing::ModelResult model =
        lev2bmp::testing::RunModel(lev2bmp::testing::ModelRun{"level01." + suffix, "", inputs});
    Check(model.out == out, "the output differs from the model's");
    Check(model.files == after, "the files left differ from the model's");
    Check(model.exitStatus == (complete ? 0 : 1), "the ending differs from the model's");
  }
  for (const auto& [name, bytes] : after) unlink(name.c_str());
  return 0;
}
