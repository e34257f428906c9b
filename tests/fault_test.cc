// Bad input and faults: full disks, folders that cannot be written, closed
// input, damaged headers, and every input file cut short. Each run must end
// with the behaviour given for it or a one-line error, change no input file and
// leave no file but the bitmap and the work file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mount.h>
#endif

#include <cstdlib>
#include <functional>
#include <set>

#include "level_writer.h"
#include "reference_model.h"
#include "test_support.h"

namespace lev2bmp::testing {
namespace {

// A level set whose map draws tiles and sprites: 4 x 3 cells.
struct Inputs {
  writer::LevelMap map = writer::BlankMap(4, 3);
  Bytes level, header, latch, sprite;

  Inputs() {
    map.tiles = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1};
    map.sprites = {1, 0, 255, 0, 0, 3, 0, 0, 0, 0, 0, 1};
    std::vector<writer::Tile> tiles(4);
    for (int t = 0; t < 4; ++t) {
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
          tiles[t].pixels[y][x] = static_cast<uint8_t>((t * 5 + x + y) % 16);
      }
    }
    std::vector<writer::Sprite> sprites(71);
    for (int s : {0, 48, 70}) {
      sprites[s] = writer::BlankSprite(2, 20, 0);
      for (size_t i = 0; i < sprites[s].pixels.size(); ++i)
        sprites[s].pixels[i] = static_cast<uint8_t>((i * 7 + s) % 32);
    }
    writer::GraphicsSet set = writer::BuildGraphics(tiles, 3, sprites);
    level = writer::LevelFileBytes(map);
    header = set.header;
    latch = set.latch;
    sprite = set.sprite;
  }

  std::map<std::string, Bytes> Files() const {
    return {{"LEVEL01.AB1", level},
            {"EGAHEAD.AB1", header},
            {"EGALATCH.AB1", latch},
            {"EGASPRIT.AB1", sprite}};
  }
};

void WriteAll(const std::string& dir, const std::map<std::string, Bytes>& files) {
  for (const auto& [name, bytes] : files) WriteFileBytes(dir + "/" + name, bytes);
}

// Runs the binary and the model on the same files and compares everything.
void ExpectSameAsModel(const std::map<std::string, Bytes>& files, const std::string& what) {
  SCOPED_TRACE(what);
  ScopedTempDir dir;
  WriteAll(dir.path, files);
  ModelResult expected = RunModel(ModelRun{"level01.ab1", "", files});
  ProgramResult actual = RunLev2bmp(dir.path, {"level01.ab1"});
  EXPECT_EQ(actual.out, expected.out);
  EXPECT_EQ(actual.err, expected.err);
  EXPECT_EQ(actual.exitStatus, expected.exitStatus);
  EXPECT_TRUE(Snapshot(dir.path) == expected.files);
}

TEST(Faults, EveryInputCutAtItsFieldBoundaries) {
  Inputs inputs;
  // Level file: every length; the header words and both planes start and end in it.
  for (size_t length = 1; length <= inputs.level.size(); ++length) {
    auto files = inputs.Files();
    files["LEVEL01.AB1"].resize(length);
    ExpectSameAsModel(files, "level file cut to " + std::to_string(length));
  }
  // Graphics header: around each field, the table, and inside entries 0, 48 and 70.
  std::vector<size_t> headerCuts = {1,  2,  3,  4,  6,  8,  12, 14, 16, 28,
                                    29, 30, 32, 34, 64, 66, 68, 70, 72};
  for (size_t entry : {0, 48, 70}) {
    for (size_t within : {0, 1, 2, 4, 6, 8}) headerCuts.push_back(64 + 128 * entry + within);
  }
  for (size_t length : headerCuts) {
    auto files = inputs.Files();
    files["EGAHEAD.AB1"].resize(length);
    ExpectSameAsModel(files, "header cut to " + std::to_string(length));
  }
  // Latch and sprite files: at every plane boundary and inside the first and last items.
  int64_t latchPlane = static_cast<int64_t>(inputs.latch.size() / 4);
  int64_t spritePlane = static_cast<int64_t>(inputs.sprite.size() / 5);
  for (int64_t k = 0; k < 4; ++k) {
    for (int64_t within : {int64_t{1}, int64_t{17}, latchPlane - 1, latchPlane}) {
      auto files = inputs.Files();
      files["EGALATCH.AB1"].resize(static_cast<size_t>(k * latchPlane + within));
      ExpectSameAsModel(files, "latch cut in plane " + std::to_string(k));
    }
  }
  for (int64_t k = 0; k < 5; ++k) {
    for (int64_t within : {int64_t{1}, int64_t{40}, spritePlane - 1, spritePlane}) {
      auto files = inputs.Files();
      files["EGASPRIT.AB1"].resize(static_cast<size_t>(k * spritePlane + within));
      ExpectSameAsModel(files, "sprite file cut in plane " + std::to_string(k));
    }
  }
}

TEST(Faults, HugeFieldsReadPastTheEndAsZeros) {
  Inputs inputs;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"latch plane size near the 32-bit limit", 0, 0x7FFFFFFF},
      {"sprite plane size near the 32-bit limit", 4, 0x7FFFFFFF},
      {"sprite table far past the end", 12, 0x7FFFFF00},
      {"tile data far past the end", 30, 0x7FFFFFF0},
  };
  for (const Case& c : cases) {
    auto files = inputs.Files();
    Bytes& header = files["EGAHEAD.AB1"];
    for (int k = 0; k < 4; ++k) header[c.at + k] = static_cast<uint8_t>(c.value >> (8 * k));
    ExpectSameAsModel(files, c.what);
  }
}

TEST(Faults, NegativeFieldsAreRefusedWithAnError) {
  Inputs inputs;
  struct Case {
    const char* what;
    size_t at;
    int width;  // 2 or 4 bytes
    int32_t value;
    std::string err;
  } cases[] = {
      {"negative latch plane size", 0, 4, -64,
       "lev2bmp: EGALATCH.AB1: read at offset -64, before the start of the file\n"},
      {"negative tile data offset", 30, 4, -1000,
       "lev2bmp: EGALATCH.AB1: read at offset -1000, before the start of the file\n"},
      {"negative sprite table offset", 12, 4, -100000,
       "lev2bmp: EGAHEAD.AB1: read at offset -93856, before the start of the file\n"},
      {"negative sprite plane size", 4, 4, -16,
       "lev2bmp: EGASPRIT.AB1: read at offset -16, before the start of the file\n"},
      {"negative sprite width", 64 + 128 * 48, 2, -2,
       "lev2bmp: EGAHEAD.AB1: sprite 48 has a negative size (-2 bytes by 20 rows)\n"},
      {"negative sprite data position", 64 + 128 * 48 + 6, 2, -3,
       "lev2bmp: EGASPRIT.AB1: read at offset -48, before the start of the file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    auto files = inputs.Files();
    Bytes& header = files["EGAHEAD.AB1"];
    for (int k = 0; k < c.width; ++k) header[c.at + k] = static_cast<uint8_t>(c.value >> (8 * k));
    WriteAll(dir.path, files);
    ProgramResult run = RunLev2bmp(dir.path, {"level01.ab1"});
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(run.out.ends_with("\n")) << "a line end before the error";
    auto left = Snapshot(dir.path);
    for (const auto& [name, bytes] : files) EXPECT_TRUE(left[name] == bytes) << name;
    EXPECT_EQ(Names(left), (std::set<std::string>{"EGAHEAD.AB1", "EGALATCH.AB1", "EGASPRIT.AB1",
                                                  "LEVEL01.AB1", "LEVEL01.BMP", "TEMP.000"}));
  }
}

TEST(Faults, SpriteTablePastTheEndDrawsNoSprites) {
  Inputs inputs;
  auto files = inputs.Files();
  files["EGAHEAD.AB1"].resize(34);
  ExpectSameAsModel(files, "header of fields only");
}

TEST(Faults, ClosedInputNeverHangs) {
  Inputs inputs;
  for (bool closeInput : {false, true}) {
    RunOptions options;
    options.closeInput = closeInput;
    ScopedTempDir dir;
    ProgramResult prompt = RunLev2bmpWith(dir.path, {}, options);
    EXPECT_EQ(prompt.out, "File to open:? \n");
    EXPECT_EQ(prompt.err, "lev2bmp: no level name given\n");
    EXPECT_EQ(prompt.exitStatus, 1);

    ProgramResult missing = RunLev2bmpWith(dir.path, {"level01.ab1"}, options);
    EXPECT_EQ(missing.out, "File LEVEL01.AB1 doesn't exist!\n? ");
    EXPECT_EQ(missing.exitStatus, 1);

    auto files = inputs.Files();
    Bytes& header = files["EGAHEAD.AB1"];
    header[64 + 128 * 48 + 2] = 0x91;  // RowCount 401 with ByteWidth 5: too much data
    header[64 + 128 * 48 + 3] = 0x01;
    header[64 + 128 * 48 + 0] = 5;
    WriteAll(dir.path, files);
    ProgramResult oversize = RunLev2bmpWith(dir.path, {"level01.ab1"}, options);
    EXPECT_TRUE(oversize.out.ends_with("REtrieve 6209  1 \nTried to read too much data!\n? "))
        << oversize.out;
    EXPECT_EQ(oversize.exitStatus, 1);
  }
}

// A file-size limit (RLIMIT_FSIZE) and a POSIX link to a device are POSIX's;
// the Windows build leaves these tests out.
#ifndef _WIN32
TEST(Faults, DiskFullWhileTheWorkFileOrTheBitmapIsWritten) {
  // A 40 x 40 map: a work file of 6432 bytes and a bitmap of 204918. The
  // limit holds for the run's captured output too, which stays far below it.
  Inputs inputs;
  inputs.level = writer::LevelFileBytes(writer::BlankMap(40, 40));
  struct Case {
    const char* what;
    long long limit;
    std::string err;
    std::set<std::string> left;
  } cases[] = {
      // clang-format off
      {"work file", 4000, "lev2bmp: cannot write TEMP.000: File too large\n", {"TEMP.000"}},
      {"bitmap", 100000, "lev2bmp: cannot write LEVEL01.BMP: File too large\n",
       {"TEMP.000", "LEVEL01.BMP"}},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    WriteAll(dir.path, inputs.Files());
    RunOptions options;
    options.fileSizeLimit = c.limit;
    ProgramResult run = RunLev2bmpWith(dir.path, {"level01.ab1"}, options);
    EXPECT_EQ(run.out, "Drawing level...\n");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitStatus, 1);
    auto left = Snapshot(dir.path);
    for (const auto& [name, bytes] : inputs.Files()) EXPECT_TRUE(left[name] == bytes) << name;
    std::set<std::string> expected = c.left;
    for (const auto& [name, bytes] : inputs.Files()) expected.insert(name);
    EXPECT_EQ(Names(left), expected);
  }
}

TEST(Faults, BitmapLeadingToADeviceIsRefused) {
  ScopedTempDir dir;
  Inputs inputs;
  WriteAll(dir.path, inputs.Files());
  ASSERT_EQ(symlink("/dev/full", dir.Path("LEVEL01.BMP").c_str()), 0);
  ProgramResult run = RunLev2bmp(dir.path, {"level01.ab1"});
  EXPECT_EQ(run.err, "lev2bmp: cannot write LEVEL01.BMP: not a regular file\n");
  EXPECT_EQ(run.exitStatus, 1);
}
#endif  // _WIN32

#if defined(__linux__) || defined(_WIN32)
#ifdef _WIN32
// A disk of 64 kilobytes that the test runner has mounted, in the folder named
// by LEV2BMP_SMALL_DISK: tests/CMakeLists.txt mounts a tmpfs there for a
// Windows build run under Wine, where the machine lets it.
struct SmallDisk {
  struct {
    std::string path;
  } dir;
  bool mounted = false;
  SmallDisk() {
    const char* folder = std::getenv("LEV2BMP_SMALL_DISK");
    if (folder == nullptr || DiskSize(folder) < 0 || DiskSize(folder) > 64 * 1024) return;
    mounted = true;
    dir.path = folder;
  }
};
#else
// A small tmpfs of our own, where the system lets this process mount one.
struct SmallDisk {
  ScopedTempDir dir;
  bool mounted = false;
  SmallDisk() { mounted = mount("tmpfs", dir.path.c_str(), "tmpfs", 0, "size=64k") == 0; }
  ~SmallDisk() {
    if (mounted) umount2(dir.path.c_str(), MNT_DETACH);
  }
};
#endif

TEST(Faults, FullDiskIsAnErrorWhenTheBitmapIsCreated) {
  SmallDisk disk;
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small disk here";
  // A 40 x 40 map needs a bitmap of 200 kilobytes: more than the disk holds.
  Inputs inputs;
  writer::LevelMap map = writer::BlankMap(40, 40);
  auto files = inputs.Files();
  files["LEVEL01.AB1"] = writer::LevelFileBytes(map);
  WriteAll(disk.dir.path, files);
  ProgramResult run = RunLev2bmp(disk.dir.path, {"level01.ab1"});
  EXPECT_EQ(run.err, "lev2bmp: cannot write LEVEL01.BMP: No space left on device\n");
  EXPECT_EQ(run.exitStatus, 1);
  auto left = Snapshot(disk.dir.path);
  for (const auto& [name, bytes] : files) EXPECT_TRUE(left[name] == bytes) << name;
#ifndef _WIN32
  // A reservation that fails takes nothing: the new bitmap is left empty.
  // (Wine's folders of the host take no reservation; there the full disk
  // shows at the first band that finds it.)
  EXPECT_EQ(left["LEVEL01.BMP"].size(), 0u);

  // An old bitmap of the picture's length, with no disk of its own (a file
  // with a hole): the reservation fails, and the file keeps its length.
  RemovePath(disk.dir.path + "/LEVEL01.BMP");
  const int64_t length = 118 + 128 * 40 * 40;
  WriteFileBytes(disk.dir.path + "/LEVEL01.BMP", {});
  ASSERT_EQ(truncate((disk.dir.path + "/LEVEL01.BMP").c_str(), length), 0);
  run = RunLev2bmp(disk.dir.path, {"level01.ab1"});
  EXPECT_EQ(run.err, "lev2bmp: cannot write LEVEL01.BMP: No space left on device\n");
  EXPECT_EQ(run.exitStatus, 1);
  struct stat status;
  ASSERT_EQ(stat((disk.dir.path + "/LEVEL01.BMP").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, length);
#endif
}
#endif

// File modes that bind another user are POSIX's; the Windows build leaves
// these tests out.
#ifndef _WIN32
// File modes are tested with the program running as nobody when the tests run
// as root, whom no mode stops.
TEST(Faults, FoldersThatCannotBeWritten) {
  if (!UnprivilegedRunsWork()) GTEST_SKIP() << "nobody cannot reach the binary to run it";
  Inputs inputs;
  ScopedTempDir work;  // the current directory, for TEMP.000
  chmod(work.path.c_str(), 0777);
  std::string levelDir = work.Path("levels");
  mkdir(levelDir.c_str(), 0755);
  WriteAll(levelDir, inputs.Files());
  chmod(levelDir.c_str(), 0555);
  RunOptions options;
  options.unprivileged = true;
  // The level file is named by a path, so the bitmap goes beside it; the
  // graphics files are found through the prefix of an 11-character name.
  ProgramResult run = RunLev2bmpWith(work.path, {levelDir + "/level01.ab1"}, options);
  std::string shown = levelDir;
  for (char& ch : shown) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(run.err, "lev2bmp: cannot create " + shown + "/LEVEL01.BMP: Permission denied\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(Names(Snapshot(work.path)).count("TEMP.000"), 1u);
  chmod(levelDir.c_str(), 0755);

  // The current directory cannot hold the work file.
  ScopedTempDir levels;
  chmod(levels.path.c_str(), 0755);
  WriteAll(levels.path, inputs.Files());
  ScopedTempDir readOnly;
  chmod(readOnly.path.c_str(), 0555);
  run = RunLev2bmpWith(readOnly.path, {levels.path + "/level01.ab1"}, options);
  EXPECT_EQ(run.err, "lev2bmp: cannot create TEMP.000: Permission denied\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Snapshot(readOnly.path).empty());
  for (const auto& [name, bytes] : inputs.Files()) {
    EXPECT_TRUE(*ReadFileBytes(levels.Path(name)) == bytes) << name;
  }
}

TEST(Faults, UnreadableInputs) {
  if (!UnprivilegedRunsWork()) GTEST_SKIP() << "nobody cannot reach the binary to run it";
  Inputs inputs;
  RunOptions options;
  options.unprivileged = true;
  for (const char* name : {"LEVEL01.AB1", "EGAHEAD.AB1", "EGALATCH.AB1", "EGASPRIT.AB1"}) {
    SCOPED_TRACE(name);
    ScopedTempDir dir;
    chmod(dir.path.c_str(), 0777);
    WriteAll(dir.path, inputs.Files());
    chmod(dir.Path(name).c_str(), 0);
    ProgramResult run = RunLev2bmpWith(dir.path, {"level01.ab1"}, options);
    EXPECT_EQ(run.err, std::string("lev2bmp: cannot open ") + name + ": Permission denied\n");
    EXPECT_EQ(run.exitStatus, 1);
    chmod(dir.Path(name).c_str(), 0644);
    EXPECT_TRUE(*ReadFileBytes(dir.Path(name)) == inputs.Files()[name]);
  }
}

// A bitmap that is there but may not be written is named as such: the folder
// is not what is wrong. The old file is left as it was.
TEST(Faults, AReadOnlyBitmapIsSaidToBeReadOnly) {
  if (!UnprivilegedRunsWork()) GTEST_SKIP() << "nobody cannot reach the binary to run it";
  Inputs inputs;
  RunOptions options;
  options.unprivileged = true;
  ScopedTempDir dir;
  chmod(dir.path.c_str(), 0777);
  WriteAll(dir.path, inputs.Files());
  const Bytes old(300, 0x42);
  WriteFileBytes(dir.Path("LEVEL01.BMP"), old);
  chmod(dir.Path("LEVEL01.BMP").c_str(), 0444);
  ProgramResult run = RunLev2bmpWith(dir.path, {"level01.ab1"}, options);
  EXPECT_EQ(run.err, "lev2bmp: LEVEL01.BMP is read-only\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(*ReadFileBytes(dir.Path("LEVEL01.BMP")) == old);
}
#endif  // _WIN32

TEST(Faults, AHugePictureIsNeverWholeInMemory) {
  // 32767 x 16 cells: a 64-megabyte bitmap, with a work file of a few bytes.
  // The picture is drawn a band at a time (here one row of cells, 4 MiB), so
  // the run takes far less memory than the bitmap's size.
  ScopedTempDir dir;
  Inputs inputs;
  writer::LevelMap map = writer::BlankMap(0, 0);
  map.width = 32767;
  map.height = 16;
  map.mapPlaneSize = 0;
  auto files = inputs.Files();
  files["LEVEL01.AB1"] = writer::LevelFileBytes(map);
  WriteAll(dir.path, files);
  ProgramResult run = RunLev2bmp(dir.path, {"level01.ab1"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(dir.Path("LEVEL01.BMP"))->size(), 118 + 128u * 32767 * 16);
#ifndef LEV2BMP_SANITIZED  // the sanitizers' own memory would swamp the figure
  const long bitmapKilobytes = (118 + 128L * 32767 * 16) / 1024;
  // Beside what any run takes, which for a Windows program under Wine
  // includes Wine's own libraries.
  long anyRun = RunLev2bmp(dir.path, {"--version"}).peakKilobytes;
  EXPECT_GT(anyRun, 0) << "no figure to compare";
  EXPECT_LT(run.peakKilobytes, anyRun + bitmapKilobytes / 4);
#endif
}

}  // namespace
}  // namespace lev2bmp::testing
