// bench_lev2bmp LEV2BMP [RUNS]: times lev2bmp on levels it writes itself,
// against the floor of its job: the floor program (floor.cc) reads the
// level's four input files once, writes a work file of the unpacked level's
// length and deletes it, writes a file of the bitmap's length over in place
// (reserved anew where it had another length) and prints as many bytes as
// the run prints. For
// comparison with earlier figures, writing a file of the bitmap's length with
// dd is timed too. The three run alternately, standard output to /dev/null, on
// whatever cores the bench itself may use (start it under taskset to pin
// them), each round beginning with the next of the three, and the file
// system's dirty pages written out before each run, outside the time taken,
// so that no command pays for the writeback of another's bitmap; for each level it prints the
// medians with their quartiles, the converter's ratios to the floor and to dd, and its peak
// resident memory. The first three levels are the standing ones; the rest are a scaling table, tile
// count first at one map size, then map size at one tile count. Each run finds the bitmap that its
// command's run before left, as when a level is converted again; with --new first, every run starts
// with none. bench_lev2bmp LEV2BMP RUNS LEVEL...: times only the levels named (by label).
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

struct Lengths {
  long long work = 0;  // the unpacked level, TEMP.000
  long long bitmap = 0;
};

// Writes LEVEL01.BN1 and its graphics files into dir.
Lengths WriteLevel(const std::string& dir, const BenchLevel& level, unsigned seed) {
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
  writer::GraphicsSet set =
      writer::BuildGraphics({}, static_cast<int16_t>(level.tileCount), sprites);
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
  return Lengths{static_cast<long long>(writer::WorkFileBytes(map).size()),
                 118 + 128LL * level.width * level.height};
}

struct Timing {
  double seconds = 0;
  long peakKilobytes = 0;
};

// Runs argv in dir with output to out; returns the time it took and its
// largest resident set.
Timing TimeRun(const std::string& dir, std::vector<std::string> argv,
               const char* out = "/dev/null") {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    int output = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(output, 1);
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

// Writes the file system's dirty pages out and waits for them, so that a
// timed run does not pay for the writeback of the bitmap the run before it
// wrote (up to 1 GiB, which the system would otherwise write out while the
// next command runs). Called outside the time taken.
void SettleWriteback(int folder) {
  if (folder < 0 || syncfs(folder) != 0) sync();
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
    {"c512", 512, 512, 800, 300, OverlappingPlaneSize},
    {"c1024x2048", 1024, 2048, 800, 300, OverlappingPlaneSize},
    {"c2048x4095", 2048, 4095, 800, 300, OverlappingPlaneSize},
};
constexpr size_t StandingLevels = 3;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: bench_lev2bmp [--new] LEV2BMP [RUNS [LEVEL...]] | --write DIR LEVEL\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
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
  // With --new, no run finds a bitmap: each command's output is deleted
  // before it starts, outside the time taken.
  const bool fresh = std::string(argv[1]) == "--new";
  if (fresh) {
    ++argv;
    --argc;
    if (argc < 2) return Usage();
  }
  char* real = realpath(argv[1], nullptr);
  if (real == nullptr) {
    std::fprintf(stderr, "bench_lev2bmp: no such program %s\n", argv[1]);
    return 2;
  }
  std::string binary = real;
  std::free(real);
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  // Further arguments name the levels to time; none: every level.
  std::vector<std::string> only(argv + std::min(argc, 3), argv + argc);

  std::printf(
      "%d runs of each command, in turns that rotate, the file system synced before each, on "
      "cores %s; times in ms, median [quartiles]\n",
      runs, CoreList().c_str());
  std::printf(fresh ? "every run makes its bitmap anew\n"
                    : "every run finds the bitmap its command's run before left\n");
  std::printf("%-10s %7s %5s %22s %22s %6s %9s %6s %9s %10s\n", "level", "cells", "tiles",
              "lev2bmp", "floor", "/floor", "dd", "/dd", "peak KiB", "bitmap KiB");
  for (size_t n = 0; n < std::size(Levels); ++n) {
    const BenchLevel& level = Levels[n];
    if (!only.empty() && std::find(only.begin(), only.end(), level.label) == only.end()) continue;
    if (n == StandingLevels) std::printf("scaling:\n");
    char pattern[] = "/tmp/lev2bmp-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    std::string dir = pattern;
    const Lengths lengths = WriteLevel(dir, level, 7);
    // The floor prints as many bytes as the converter does.
    const std::string printed = dir + "/printed";
    TimeRun(dir, {binary, "LEVEL01.BN1"}, printed.c_str());
    struct stat status {};
    stat(printed.c_str(), &status);
    unlink(printed.c_str());
    const std::vector<std::string> floorCommand = {FLOOR_BINARY,
                                                   std::to_string(lengths.work),
                                                   std::to_string(lengths.bitmap),
                                                   std::to_string(status.st_size),
                                                   "LEVEL01.BN1",
                                                   "EGAHEAD.BN1",
                                                   "EGALATCH.BN1",
                                                   "EGASPRIT.BN1"};
    std::vector<double> converter, floor, dd;
    long peak = 0;
    const std::vector<std::string> ddCommand = {"dd", "if=/dev/zero", "of=FLOOR.BMP",
                                                "bs=" + std::to_string(lengths.bitmap), "count=1"};
    struct Command {
      const std::vector<std::string>* argv;
      const char* output;
      std::vector<double>* seconds;
    };
    const std::vector<std::string> converterCommand = {binary, "LEVEL01.BN1"};
    const Command commands[] = {{&converterCommand, "LEVEL01.BMP", &converter},
                                {&floorCommand, "LEVEL.BMP", &floor},
                                {&ddCommand, "FLOOR.BMP", &dd}};
    const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < runs; ++i) {
      // Each round begins with the next command, so that none always
      // follows the same one.
      for (int j = 0; j < 3; ++j) {
        const Command& command = commands[(i + j) % 3];
        if (fresh) unlink((dir + "/" + command.output).c_str());
        SettleWriteback(folder);
        Timing run = TimeRun(dir, *command.argv);
        command.seconds->push_back(run.seconds);
        if (command.seconds == &converter) peak = std::max(peak, run.peakKilobytes);
      }
    }
    close(folder);
    Summary a = Summarise(converter), b = Summarise(floor), c = Summarise(dd);
    std::printf(
        "%-10s %7d %5d %8.2f [%5.2f-%5.2f] %8.2f [%5.2f-%5.2f] %6.2f %9.2f %6.2f %9ld %10lld%s\n",
        level.label, level.width * level.height, level.tileCount, a.median, a.lower, a.upper,
        b.median, b.lower, b.upper, a.median / b.median, c.median, a.median / c.median, peak,
        lengths.bitmap / 1024, level.mapPlaneSize >= 0 ? "  (plane 1 overlaps plane 0)" : "");
    std::fflush(stdout);
    std::system(("rm -rf " + dir).c_str());
  }
  return 0;
}
