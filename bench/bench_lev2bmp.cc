// bench_lev2bmp LEV2BMP [RUNS]: times lev2bmp on levels it writes itself,
// against the floor of writing a file of the bitmap's length with dd. The two
// run alternately, standard output to /dev/null, on whatever cores the bench
// itself may use (start it under taskset to pin both); for each level it
// prints both medians with their quartiles, their ratio, and the converter's
// peak resident memory. The first three levels are the standing ones; the
// rest are a scaling table, tile count first at one map size, then map size
// at one tile count.
// bench_lev2bmp --write DIR LEVEL: only writes that level (by its label) into
// DIR as LEVEL01.BN1, for a look with strace or a profiler.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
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

namespace writer = lev2bmp::writer;

struct BenchLevel {
  const char* label;
  int width, height, tileCount, spriteCells;
  int mapPlaneSize = -1;  // -1: 2*W*H, as a level's maker writes it when it fits
};

// Writes LEVEL01.BN1 and its graphics files into dir; returns the bitmap's length.
long long WriteLevel(const std::string& dir, const BenchLevel& level, unsigned seed) {
  std::mt19937 rng(seed);
  writer::LevelMap map = writer::BlankMap(level.width, level.height);
  map.mapPlaneSize = level.mapPlaneSize;
  std::uniform_int_distribution<int> tile(0, level.tileCount);
  for (int16_t& cell : map.tiles) cell = static_cast<int16_t>(tile(rng));
  std::uniform_int_distribution<size_t> where(0, map.sprites.size() - 1);
  static const int16_t Codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255};
  for (int i = 0; i < level.spriteCells; ++i) map.sprites[where(rng)] = Codes[rng() % 11];

  writer::Bytes latch(static_cast<size_t>(4) * 32 * (level.tileCount + 1));
  for (uint8_t& b : latch) b = static_cast<uint8_t>(rng());
  std::vector<writer::Sprite> sprites(115);
  for (int s : {0, 48, 60, 70, 88, 98, 112, 114}) {
    sprites[s] = writer::BlankSprite(2 + s % 2, 16 + s % 24, 0);
    for (uint8_t& p : sprites[s].pixels) p = static_cast<uint8_t>(rng() % 32);
  }
  writer::GraphicsSet set = writer::BuildGraphics({}, static_cast<int16_t>(level.tileCount), sprites);
  writer::HeaderFields fields;
  fields.LatchPlaneSize = 32 * (level.tileCount + 1);
  fields.SpritePlaneSize = static_cast<int32_t>(set.sprite.size() / 5);
  fields.TileCount = static_cast<int16_t>(level.tileCount);
  writer::Bytes header = set.header;
  writer::Bytes fieldBytes = writer::GraphicsHeaderBytes(fields, {});
  std::copy(fieldBytes.begin(), fieldBytes.begin() + 34, header.begin());

  bool ok = writer::WriteFile(dir + "/LEVEL01.BN1", writer::LevelFileBytes(map)) &&
            writer::WriteFile(dir + "/EGAHEAD.BN1", header) &&
            writer::WriteFile(dir + "/EGALATCH.BN1", latch) &&
            writer::WriteFile(dir + "/EGASPRIT.BN1", set.sprite);
  if (!ok) {
    std::fprintf(stderr, "bench_lev2bmp: cannot write the level into %s\n", dir.c_str());
    std::exit(1);
  }
  return 118 + 128LL * level.width * level.height;
}

struct Timing {
  double seconds = 0;
  long peakKilobytes = 0;
};

// Runs argv in dir with output to /dev/null; returns the time it took and its
// largest resident set.
Timing TimeRun(const std::string& dir, std::vector<std::string> argv) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_lev2bmp: %s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return Timing{seconds, usage.ru_maxrss};
}

// The value below which a share q of the sorted values lie, between neighbours.
double Quantile(const std::vector<double>& sorted, double q) {
  double at = q * static_cast<double>(sorted.size() - 1);
  size_t below = static_cast<size_t>(at);
  if (below + 1 >= sorted.size()) return sorted.back();
  return sorted[below] + (at - static_cast<double>(below)) * (sorted[below + 1] - sorted[below]);
}

struct Summary {
  double median, lower, upper;  // ms; lower and upper quartiles
};

Summary Summarise(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return Summary{Quantile(seconds, 0.5) * 1000, Quantile(seconds, 0.25) * 1000,
                 Quantile(seconds, 0.75) * 1000};
}

std::string CoreList() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
  std::string list;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    if (!list.empty()) list += ",";
    list += std::to_string(cpu);
  }
  return list;
}

}  // namespace

// 255 x 255 cells need a plane of 130,050 bytes, which the header's 16-bit
// signed field cannot hold; its level says 32,766 bytes, so plane 1 begins
// inside plane 0 and its first three quarters are tile numbers read as
// sprite codes.
constexpr int OverlappingPlaneSize = 32766;

const BenchLevel Levels[] = {
    {"typical", 150, 60, 800, 300},
    {"large", 128, 127, 4000, 300},
    {"largest", 128, 127, 32767, 300},
    {"t100", 128, 127, 100, 300},
    {"t1000", 128, 127, 1000, 300},
    {"t10000", 128, 127, 10000, 300},
    {"t32767", 128, 127, 32767, 300},
    {"c64", 64, 64, 800, 300},
    {"c128", 128, 127, 800, 300},
    {"c255", 255, 255, 800, 300, OverlappingPlaneSize},
};
constexpr size_t StandingLevels = 3;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_lev2bmp LEV2BMP [RUNS] | --write DIR LEVEL\n");
    return 2;
  }
  if (std::string(argv[1]) == "--write" && argc == 4) {
    for (const BenchLevel& level : Levels) {
      if (level.label != std::string(argv[3])) continue;
      mkdir(argv[2], 0755);
      WriteLevel(argv[2], level, 7);
      return 0;
    }
    std::fprintf(stderr, "bench_lev2bmp: no level %s\n", argv[3]);
    return 2;
  }
  char* real = realpath(argv[1], nullptr);
  if (real == nullptr) {
    std::fprintf(stderr, "bench_lev2bmp: no such program %s\n", argv[1]);
    return 2;
  }
  std::string binary = real;
  std::free(real);
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;

  std::printf("%d runs of each command, alternating, on cores %s; times in ms, median [quartiles]\n",
              runs, CoreList().c_str());
  std::printf("%-8s %7s %6s %24s %24s %6s %9s %10s\n", "level", "cells", "tiles", "lev2bmp",
              "dd floor", "ratio", "peak KiB", "bitmap KiB");
  for (size_t n = 0; n < std::size(Levels); ++n) {
    const BenchLevel& level = Levels[n];
    if (n == StandingLevels) std::printf("scaling:\n");
    char pattern[] = "/tmp/lev2bmp-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    std::string dir = pattern;
    long long length = WriteLevel(dir, level, 7);
    std::vector<double> converter, floor;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
      Timing run = TimeRun(dir, {binary, "LEVEL01.BN1"});
      converter.push_back(run.seconds);
      peak = std::max(peak, run.peakKilobytes);
      floor.push_back(TimeRun(dir, {"dd", "if=/dev/zero", "of=FLOOR.BMP",
                                    "bs=" + std::to_string(length), "count=1"})
                          .seconds);
    }
    Summary a = Summarise(converter), b = Summarise(floor);
    std::printf("%-8s %7d %6d %8.2f [%6.2f-%6.2f] %8.2f [%6.2f-%6.2f] %6.2f %9ld %10lld%s\n",
                level.label, level.width * level.height, level.tileCount, a.median, a.lower,
                a.upper, b.median, b.lower, b.upper, a.median / b.median, peak, length / 1024,
                level.mapPlaneSize >= 0 ? "  (plane 1 overlaps plane 0)" : "");
    std::fflush(stdout);
    std::system(("rm -rf " + dir).c_str());
  }
  return 0;
}
