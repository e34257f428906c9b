// bench_lev2bmp LEV2BMP [RUNS]: times lev2bmp on levels it writes itself,
// against the floor of writing a file of the bitmap's length with dd. The two
// run alternately, standard output to /dev/null; the medians and their ratio
// are printed for each level, with the converter's peak resident memory.
// bench_lev2bmp --write DIR LEVEL: only writes that level (typical, large or
// largest) into DIR as LEVEL01.BN1, for a look with strace or a profiler.
#include <fcntl.h>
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
};

// Writes LEVEL01.BN1 and its graphics files into dir; returns the bitmap's length.
long long WriteLevel(const std::string& dir, const BenchLevel& level, unsigned seed) {
  std::mt19937 rng(seed);
  writer::LevelMap map = writer::BlankMap(level.width, level.height);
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

const BenchLevel Levels[] = {
    {"typical", 150, 60, 800, 300},
    {"large", 128, 127, 4000, 300},
    {"largest", 128, 127, 32767, 300},
};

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

  std::printf("%-8s %7s %10s %12s %12s %7s %11s %11s\n", "level", "cells", "tiles", "lev2bmp ms",
              "floor ms", "ratio", "peak KiB", "bitmap KiB");
  for (const BenchLevel& level : Levels) {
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
    double a = Median(converter) * 1000, b = Median(floor) * 1000;
    std::printf("%-8s %7d %10d %12.2f %12.2f %7.2f %11ld %11lld\n", level.label,
                level.width * level.height, level.tileCount, a, b, a / b, peak, length / 1024);
    std::fflush(stdout);
    std::system(("rm -rf " + dir).c_str());
  }
  return 0;
}
