// diff_bench LEV2BMP LEV2BMP_DIFF [ROUNDS]: lev2bmp-diff on two levels of
// 2048 x 2047 cells that differ in 100 cells, against one lev2bmp run on one
// of them. The comparison plans both levels and draws only the cells whose
// drawing may differ, so it should take at most twice the conversion, which
// plans one level and draws and writes its whole picture. Prints the median
// of each over the rounds and their ratio; exits 1 when the ratio is above 2.
// diff_bench --write DIR: writes the two levels into DIR/old and DIR/new (for
// a profiler) and ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "level_writer.h"

namespace {

using namespace lev2bmp;

constexpr int Width = 2048, Height = 2047, TileCount = 800, ChangedCells = 100;
// The header's 16-bit field cannot hold a plane of 2*W*H bytes: a level this
// large says 32,766, so its plane 1 begins inside plane 0.
constexpr int PlaneSize = 32766;

struct Level {
  writer::LevelMap map;
  writer::Bytes header, latch, sprite;
};

Level MakeLevel(unsigned seed) {
  std::mt19937 rng(seed);
  Level level;
  level.map = writer::BlankMap(Width, Height);
  level.map.mapPlaneSize = PlaneSize;
  std::uniform_int_distribution<int> tile(0, TileCount);
  for (int16_t& cell : level.map.tiles) cell = static_cast<int16_t>(tile(rng));
  std::uniform_int_distribution<size_t> where(0, level.map.sprites.size() - 1);
  static const int16_t Codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255};
  for (int i = 0; i < 20000; ++i) level.map.sprites[where(rng)] = Codes[rng() % 11];
  std::vector<writer::Tile> tiles(TileCount + 1);
  for (writer::Tile& t : tiles) {
    for (auto& row : t.pixels) {
      for (uint8_t& p : row) p = static_cast<uint8_t>(rng() % 16);
    }
  }
  std::vector<writer::Sprite> sprites(115);
  for (int s : {0, 48, 60, 70, 88, 98, 112, 114}) {
    sprites[static_cast<size_t>(s)] = writer::BlankSprite(2 + s % 2, 16 + s % 24, 0);
    for (uint8_t& p : sprites[static_cast<size_t>(s)].pixels) p = static_cast<uint8_t>(rng() % 32);
  }
  writer::GraphicsSet set = writer::BuildGraphics(tiles, TileCount, sprites);
  level.header = set.header;
  level.latch = set.latch;
  level.sprite = set.sprite;
  return level;
}

void Write(const std::string& dir, const Level& level) {
  if (mkdir(dir.c_str(), 0755) != 0) {
    std::perror(dir.c_str());
    std::exit(1);
  }
  bool ok = writer::WriteFile(dir + "/LEVEL01.BN1", writer::LevelFileBytes(level.map)) &&
            writer::WriteFile(dir + "/EGAHEAD.BN1", level.header) &&
            writer::WriteFile(dir + "/EGALATCH.BN1", level.latch) &&
            writer::WriteFile(dir + "/EGASPRIT.BN1", level.sprite);
  if (!ok) {
    std::fprintf(stderr, "diff_bench: cannot write the level into %s\n", dir.c_str());
    std::exit(1);
  }
}

// Runs argv in dir, its output to out; returns the seconds it took, and its
// exit status in status.
double TimeRun(const std::string& dir, std::vector<std::string> argv, const std::string& out,
               int& status) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(output, 1);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int wait = 0;
  waitpid(pid, &wait, 0);
  status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The two levels, into dir/old and dir/new.
void WritePair(const std::string& dir) {
  Level oldLevel = MakeLevel(1);
  Level newLevel = oldLevel;
  // Tile numbers of the first rows only: from cell 16,383 on, plane 0 is read
  // as plane 1 too, and a change there would change a second cell's code.
  std::mt19937 rng(2);
  std::vector<size_t> cells;
  while (cells.size() < ChangedCells) {
    const size_t cell = rng() % (PlaneSize / 2);
    if (std::find(cells.begin(), cells.end(), cell) == cells.end()) cells.push_back(cell);
  }
  for (size_t cell : cells) {
    int16_t& t = newLevel.map.tiles[cell];
    t = static_cast<int16_t>((t + 1) % (TileCount + 1));
  }
  Write(dir + "/old", oldLevel);
  Write(dir + "/new", newLevel);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write") {
    WritePair(argv[2]);
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: diff_bench LEV2BMP LEV2BMP_DIFF [ROUNDS] | --write DIR\n");
    return 2;
  }
  // The runs start in folders of their own.
  char* converterPath = realpath(argv[1], nullptr);
  char* differPath = realpath(argv[2], nullptr);
  if (converterPath == nullptr || differPath == nullptr) {
    std::fprintf(stderr, "diff_bench: cannot find %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  const std::string converter = converterPath, differ = differPath;
  std::free(converterPath);
  std::free(differPath);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp") + "/diff-bench-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }

  WritePair(dir);

  std::vector<double> converting, comparing;
  std::string lines;
  for (int round = 0; round < rounds; ++round) {
    int status = 0;
    converting.push_back(TimeRun(dir + "/old", {converter, "LEVEL01.BN1"}, "/dev/null", status));
    if (status != 0) {
      std::fprintf(stderr, "diff_bench: lev2bmp failed with status %d\n", status);
      return 1;
    }
    comparing.push_back(
        TimeRun(dir, {differ, "old/LEVEL01.BN1", "new/LEVEL01.BN1"}, dir + "/lines", status));
    if (status != 1) {
      std::fprintf(stderr, "diff_bench: lev2bmp-diff ended with status %d, not 1\n", status);
      return 1;
    }
  }
  // The lines: one tile line for each changed cell, nothing else.
  FILE* file = std::fopen((dir + "/lines").c_str(), "r");
  int lineCount = 0;
  for (int c = 0; file != nullptr && (c = std::fgetc(file)) != EOF;) lineCount += c == '\n';
  if (file != nullptr) std::fclose(file);
  std::string cleanup = "rm -rf '" + dir + "'";
  if (std::system(cleanup.c_str()) != 0)
    std::fprintf(stderr, "diff_bench: cannot remove %s\n", dir.c_str());
  if (lineCount != ChangedCells) {
    std::fprintf(stderr, "diff_bench: lev2bmp-diff printed %d lines, not %d\n", lineCount,
                 ChangedCells);
    return 1;
  }

  const double convert = Median(converting), compare = Median(comparing);
  std::printf("levels of %d x %d cells, %d cells changed, median of %d rounds\n", Width, Height,
              ChangedCells, rounds);
  std::printf("lev2bmp      one level       %7.3f s\n", convert);
  std::printf("lev2bmp-diff the two levels  %7.3f s  (%.2f times lev2bmp; at most 2)\n", compare,
              compare / convert);
  return compare <= 2 * convert ? 0 : 1;
}
