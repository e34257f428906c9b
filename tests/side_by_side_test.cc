// Runs that share a folder with other runs and other programs: many runs at
// once, files cut short while a run reads or draws them, links and FIFOs
// where the run's outputs go, and standard streams that are closed, full or
// gone. POSIX only: each run is started by hand, so that a test can hold it
// still or give it odd streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <sstream>

#include "level_writer.h"
#include "reference_model.h"
#include "test_support.h"

namespace lev2bmp::testing {
namespace {

void WriteAll(const std::string& dir, const std::map<std::string, Bytes>& files) {
  for (const auto& [name, bytes] : files) WriteFileBytes(dir + "/" + name, bytes);
}

// What the model leaves for a level converted alone.
ModelResult Alone(const std::string& levelName, const std::map<std::string, Bytes>& files) {
  return RunModel(ModelRun{levelName, "", files});
}

// A run started by hand. Its standard output and error go where the test says.
struct Started {
  pid_t pid = -1;
};

struct StartOptions {
  int outFd = -1;  // -1: a file beside the folder (read back by Finish)
  int errFd = -1;
  int inFd = -1;               // -1: /dev/null
  bool inputFromZero = false;  // standard input from /dev/zero
  std::vector<int> closed;     // standard streams closed before the program starts
  long openFileLimit = -1;     // RLIMIT_NOFILE, -1: as it is
};

StartOptions ReadingZeros() {
  StartOptions options;
  options.inputFromZero = true;
  return options;
}

StartOptions WithOpenFileLimit(long limit) {
  StartOptions options;
  options.openFileLimit = limit;
  return options;
}

Started Start(const std::string& dir, const std::vector<std::string>& args,
              const StartOptions& options) {
  Started run;
  run.pid = fork();
  if (run.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open(options.inputFromZero ? "/dev/zero" : "/dev/null", O_RDONLY);
    dup2(options.inFd >= 0 ? options.inFd : in, 0);
    // A run ended by a signal leaves no core file in the test's folder.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (options.outFd >= 0) dup2(options.outFd, 1);
    if (options.errFd >= 0) dup2(options.errFd, 2);
    for (int fd = 3; fd < 64; ++fd) close(fd);
    for (int fd : options.closed) close(fd);
#ifdef LEV2BMP_SANITIZED
    // The sanitizers take every bus error for their own fault; the program
    // has no handler, and one sent by another program must end it by the
    // default action, as it does in the plain build.
    for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
      const char* given = getenv(name);
      setenv(name, (std::string(given ? given : "") + ":handle_sigbus=0").c_str(), 1);
    }
#endif
    if (options.openFileLimit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(options.openFileLimit),
                             static_cast<rlim_t>(options.openFileLimit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    ExecProgram(Lev2bmpPath(), args);
  }
  return run;
}

// The exit status, or 128 and the number of the signal that ended the run.
int Wait(const Started& run) {
  int status = 0;
  waitpid(run.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadAllFrom(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return text;
    text.append(buffer, static_cast<size_t>(got));
  }
}

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
};

// Waits until the pipe a run writes its output into is full but for less than
// a page: from then on the run, whose tile pass prints far more than a pipe
// holds, cannot pass that pass before the test reads. False when the pipe
// cannot be asked.
bool WaitUntilHeld(int readFd) {
  const int full = fcntl(readFd, F_GETPIPE_SZ) - 4096;
  for (int queued = 0; queued < full;) {
    usleep(1000);
    if (ioctl(readFd, FIONREAD, &queued) != 0) return false;
  }
  return true;
}

// What a run that ended early leaves: its inputs as they were, and besides
// them only the files it made.
void ExpectInputsKeptAndOnly(const std::string& dir, const std::map<std::string, Bytes>& inputs,
                             const std::set<std::string>& made) {
  auto left = Snapshot(dir);
  for (const auto& [name, bytes] : inputs) EXPECT_TRUE(left[name] == bytes) << name;
  std::set<std::string> expected = Names(inputs);
  expected.insert(made.begin(), made.end());
  EXPECT_EQ(Names(left), expected);
}

// What a held run's standard output and error gave, and how it ended.
struct HeldRunResult {
  std::string out;
  std::string err;
  int status = -1;
};

// Where a run is held still, by a standard output that nobody reads: before
// it unpacks (a full pipe takes not even "Drawing level..."), in its tile
// pass, or in its sprite pass (once "Placing sprites..." has been read).
enum class Hold { BeforeUnpacking, InTheTilePass, InTheSpritePass };

// Runs LEVEL01.AB1 in dir, holds it still where hold says, calls meddle, and
// lets it finish.
HeldRunResult RunHeld(const std::string& dir, Hold hold, const std::function<void()>& meddle) {
  ScopedTempDir io;
  Pipe out;
  if (fcntl(out.write, F_SETPIPE_SZ, 4096) <= 0) ADD_FAILURE() << "cannot size the pipe";
  if (hold == Hold::BeforeUnpacking) {
    fcntl(out.write, F_SETFL, O_NONBLOCK);
    while (write(out.write, "x", 1) == 1) {
    }
    fcntl(out.write, F_SETFL, 0);
  }
  StartOptions options;
  options.outFd = out.write;
  options.errFd = open(io.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Started run = Start(dir, {"LEVEL01.AB1"}, options);
  close(options.errFd);
  out.CloseWrite();
  std::string seen;
  while (hold == Hold::InTheSpritePass && seen.find("Placing sprites...") == std::string::npos) {
    char buffer[512];
    ssize_t got = read(out.read, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<size_t>(got));
  }
  EXPECT_TRUE(WaitUntilBlockedWriting(run.pid));
  meddle();
  seen += ReadAllFrom(out.read);
  HeldRunResult result;
  result.status = Wait(run);
  if (hold == Hold::BeforeUnpacking) seen.erase(0, seen.find_first_not_of('x'));
  result.out = seen;
  Bytes err = *ReadFileBytes(io.Path("err"));
  result.err.assign(err.begin(), err.end());
  return result;
}

// A level that holds a run in either pass: 4001 tile numbers, and code 1,
// whose sprite is empty and so has its line printed again at each of its
// 10,000 cells; both passes print far more than the pipe and the console's
// buffer hold.
std::map<std::string, Bytes> HoldingLevel() {
  writer::LevelMap map = writer::BlankMap(100, 100);
  for (size_t i = 0; i < map.tiles.size(); ++i) map.tiles[i] = static_cast<int16_t>(i % 4001);
  std::fill(map.sprites.begin(), map.sprites.end(), int16_t{1});
  std::vector<writer::Tile> tiles(4001);
  for (size_t t = 0; t < tiles.size(); ++t) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x)
        tiles[t].pixels[y][x] = static_cast<uint8_t>((t * 7 + y + x) % 16);
    }
  }
  writer::GraphicsSet set = writer::BuildGraphics(tiles, 4000, {writer::BlankSprite(1, 4, 9)});
  return {{"LEVEL01.AB1", writer::LevelFileBytes(map)},
          {"EGAHEAD.AB1", set.header},
          {"EGALATCH.AB1", set.latch},
          {"EGASPRIT.AB1", set.sprite}};
}

// Every input is read whole when it is opened, and the level's unpacked
// bytes are kept as written: a file cut short by another program after its
// read changes nothing, and the run draws the whole picture. Only the bitmap,
// which the run writes, is still checked: cut short, it ends the run with one
// line naming it.
TEST(SideBySide, AFileCutShortAfterItsReadChangesNothing) {
  const auto files = HoldingLevel();
  const ModelResult alone = Alone("LEVEL01.AB1", files);
  struct Case {
    std::string file;
    Hold hold;
    std::string err;
  } cases[] = {
      {"LEVEL01.AB1", Hold::BeforeUnpacking, ""},
      {"LEVEL01.AB1", Hold::InTheTilePass, ""},
      {"EGALATCH.AB1", Hold::InTheTilePass, ""},
      {"EGAHEAD.AB1", Hold::InTheTilePass, ""},
      {"TEMP.000", Hold::InTheTilePass, ""},
      {"EGASPRIT.AB1", Hold::InTheSpritePass, ""},
      {"EGAHEAD.AB1", Hold::InTheSpritePass, ""},
      {"TEMP.000", Hold::InTheSpritePass, ""},
      {"LEVEL01.BMP", Hold::InTheTilePass,
       "lev2bmp: LEVEL01.BMP was cut short by another program while it was drawn\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.hold == Hold::InTheSpritePass ? " in the sprite pass" : ""));
    ScopedTempDir dir;
    WriteAll(dir.path, files);
    HeldRunResult run =
        RunHeld(dir.path, c.hold, [&] { ASSERT_EQ(truncate(dir.Path(c.file).c_str(), 0), 0); });
    EXPECT_EQ(run.err, c.err);
    auto left = Snapshot(dir.path);
    if (!c.err.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(left.count("TEMP.000") && left.count("LEVEL01.BMP"))
          << "what the run wrote stays";
      continue;
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, alone.out);
    EXPECT_TRUE(left["LEVEL01.BMP"] == alone.files.at("LEVEL01.BMP")) << "the whole picture";
    // The work file cut short in place is still the run's own, and goes.
    EXPECT_EQ(left.count("TEMP.000"), 0u);
    if (c.file != "TEMP.000") {
      EXPECT_EQ(left[c.file].size(), 0u);
    }
  }
}

// Another program's changes to an input after the run has read it, or to the
// work file the run has written, never reach the picture and are no error:
// the run draws the version it read and ends with status 0. Rewritten in
// place with other bytes and its times set back to those it had (as a file
// system that keeps whole seconds shows a rewrite within one), a file's stamp
// shows nothing; the run does not depend on it.
TEST(SideBySide, AnInputChangedAfterItsReadChangesNothing) {
  const auto files = HoldingLevel();
  const ModelResult alone = Alone("LEVEL01.AB1", files);
  enum class Change { RewrittenTimesKept, ModeChanged, Touched, RenamedAndReplaced, Linked };
  struct Case {
    std::string file;
    Hold hold;
    Change change;
  } cases[] = {
      {"LEVEL01.AB1", Hold::BeforeUnpacking, Change::RewrittenTimesKept},
      {"EGAHEAD.AB1", Hold::InTheTilePass, Change::RewrittenTimesKept},
      {"EGALATCH.AB1", Hold::InTheTilePass, Change::RewrittenTimesKept},
      {"EGASPRIT.AB1", Hold::InTheSpritePass, Change::RewrittenTimesKept},
      {"EGAHEAD.AB1", Hold::InTheSpritePass, Change::RewrittenTimesKept},
      {"TEMP.000", Hold::InTheTilePass, Change::RewrittenTimesKept},
      {"TEMP.000", Hold::InTheSpritePass, Change::RenamedAndReplaced},
      {"LEVEL01.AB1", Hold::InTheTilePass, Change::ModeChanged},
      {"EGALATCH.AB1", Hold::InTheTilePass, Change::ModeChanged},
      {"EGAHEAD.AB1", Hold::InTheTilePass, Change::Touched},
      {"EGASPRIT.AB1", Hold::InTheSpritePass, Change::Touched},
      {"LEVEL01.AB1", Hold::BeforeUnpacking, Change::RenamedAndReplaced},
      {"EGALATCH.AB1", Hold::InTheTilePass, Change::RenamedAndReplaced},
      {"EGAHEAD.AB1", Hold::InTheTilePass, Change::Linked},
      {"EGASPRIT.AB1", Hold::InTheSpritePass, Change::Linked},
  };
  const timespec dayAgo[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " change " + std::to_string(static_cast<int>(c.change)) +
                 (c.hold == Hold::InTheSpritePass ? " in the sprite pass" : ""));
    ScopedTempDir dir;
    WriteAll(dir.path, files);
    for (const auto& [name, bytes] : files) utimensat(AT_FDCWD, dir.Path(name).c_str(), dayAgo, 0);
    const std::string path = dir.Path(c.file);
    HeldRunResult run = RunHeld(dir.path, c.hold, [&] {
      Bytes other = *ReadFileBytes(path);
      for (uint8_t& byte : other) byte = static_cast<uint8_t>(byte ^ 0x5A);
      switch (c.change) {
        case Change::RewrittenTimesKept: {
          struct stat before;
          ASSERT_EQ(stat(path.c_str(), &before), 0);
          int fd = open(path.c_str(), O_WRONLY);
          EXPECT_EQ(pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
          close(fd);
          const timespec kept[2] = {before.st_atim, before.st_mtim};
          utimensat(AT_FDCWD, path.c_str(), kept, 0);
          break;
        }
        case Change::ModeChanged:
          ASSERT_EQ(chmod(path.c_str(), 0400), 0);
          break;
        case Change::Touched:
          ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);
          break;
        case Change::RenamedAndReplaced:
          ASSERT_EQ(rename(path.c_str(), (path + ".OLD").c_str()), 0);
          WriteFileBytes(path, other);
          break;
        case Change::Linked:
          ASSERT_TRUE(MakeHardLink(path, path + ".LNK"));
          break;
      }
    });
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, alone.out);
    auto left = Snapshot(dir.path);
    EXPECT_TRUE(left["LEVEL01.BMP"] == alone.files.at("LEVEL01.BMP")) << "the picture read";
    // Only the run's own work file is deleted: one renamed into its place stays.
    EXPECT_EQ(left.count("TEMP.000"),
              c.file == "TEMP.000" && c.change == Change::RenamedAndReplaced ? 1u : 0u);
  }
}

// An interrupt ends the run as an error does, but for the way it ends: it
// ends the output's unfinished line, says so in one line, and the process
// ends by the signal itself, so that a shell loop around it stops. A bus
// error sent by another process is not taken for a file cut short: the
// default action ends the run. What the run has written stays.
TEST(SideBySide, SignalsEndTheRunAsThemselves) {
  auto files = SeededLevelFiles("LEVEL01.AB1", 7, 70, 60, 4000);
  struct Case {
    const char* what;
    int signal;
    bool atThePrompt;  // else held in the tile pass
    std::string err;
    std::set<std::string> made;
  } cases[] = {
      // clang-format off
      {"SIGINT in the tile pass", SIGINT, false, "lev2bmp: interrupted\n", {"TEMP.000", "LEVEL01.BMP"}},
      {"SIGTERM in the tile pass", SIGTERM, false, "lev2bmp: interrupted\n",
       {"TEMP.000", "LEVEL01.BMP"}},
      {"SIGHUP in the tile pass", SIGHUP, false, "lev2bmp: interrupted\n", {"TEMP.000", "LEVEL01.BMP"}},
      {"SIGINT at the prompt", SIGINT, true, "lev2bmp: interrupted\n", {}},
      {"SIGTERM at the prompt", SIGTERM, true, "lev2bmp: interrupted\n", {}},
      {"kill -BUS in the tile pass", SIGBUS, false, "", {"TEMP.000", "LEVEL01.BMP"}},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    ScopedTempDir io;
    WriteAll(dir.path, files);
    Pipe out, in;
    StartOptions options;
    options.outFd = out.write;
    options.inFd = in.read;
    options.errFd = open(io.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::vector<std::string> args =
        c.atThePrompt ? std::vector<std::string>{} : std::vector<std::string>{"LEVEL01.AB1"};
    Started run = Start(dir.path, args, options);
    close(options.errFd);
    out.CloseWrite();
    in.CloseRead();
    std::string shown;
    if (c.atThePrompt) {
      char buffer[512];
      while (!shown.ends_with("? ")) {
        ssize_t got = read(out.read, buffer, sizeof buffer);
        if (got <= 0) break;
        shown.append(buffer, static_cast<size_t>(got));
      }
      ASSERT_EQ(shown, "File to open:? ");
    } else {
      ASSERT_TRUE(WaitUntilHeld(out.read));
    }
    kill(run.pid, c.signal);
    shown += ReadAllFrom(out.read);
    EXPECT_EQ(Wait(run), 128 + c.signal);
    if (c.signal != SIGBUS) {
      EXPECT_TRUE(shown.ends_with("\n")) << "the output's last line ended";
    }
    if (c.atThePrompt) {
      EXPECT_EQ(shown, "File to open:? \n");
    }
    Bytes err = *ReadFileBytes(io.Path("err"));
    EXPECT_EQ(std::string(err.begin(), err.end()), c.err);
    ExpectInputsKeptAndOnly(dir.path, files, c.made);
  }
}

// Whether bytes could pass for a bitmap: a reader takes a file for one by its
// signature and its header's sizes.
bool LooksLikeABitmap(const Bytes& bytes) {
  return bytes.size() >= 54 && bytes[0] == 'B' && bytes[1] == 'M';
}

// An old picture of the same size under the bitmap's name: a run that is
// interrupted or killed leaves a file that is no picture, never the old one
// whole or mixed with the new. A stop, which ends the run by itself, leaves
// what it always has: the picture as far as it was drawn, under its header.
TEST(SideBySide, AnOldBitmapIsNoPictureOnceARunHasBegunToDrawIt) {
  auto files = SeededLevelFiles("LEVEL01.AB1", 7, 70, 60, 4000);
  const Bytes old = Alone("LEVEL01.AB1", SeededLevelFiles("LEVEL01.AB1", 9, 70, 60, 4000))
                        .files.at("LEVEL01.BMP");
  ASSERT_EQ(old.size(), Alone("LEVEL01.AB1", files).files.at("LEVEL01.BMP").size());
  for (int signal : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    ScopedTempDir dir;
    WriteAll(dir.path, files);
    WriteFileBytes(dir.Path("LEVEL01.BMP"), old);
    Pipe out;
    StartOptions options;
    options.outFd = out.write;
    options.errFd = open("/dev/null", O_WRONLY);
    Started run = Start(dir.path, {"LEVEL01.AB1"}, options);
    close(options.errFd);
    out.CloseWrite();
    ASSERT_TRUE(WaitUntilHeld(out.read));
    kill(run.pid, signal);
    ReadAllFrom(out.read);
    EXPECT_EQ(Wait(run), 128 + signal);
    const Bytes left = *ReadFileBytes(dir.Path("LEVEL01.BMP"));
    EXPECT_FALSE(LooksLikeABitmap(left));
    EXPECT_EQ(Bytes(left.begin(), left.begin() + std::min<size_t>(54, left.size())),
              Bytes(std::min<size_t>(54, left.size()), 0));
  }
  // The sprite file missing: the stop comes after the tile pass.
  auto withoutSprites = files;
  withoutSprites.erase("EGASPRIT.AB1");
  const ModelResult stopped = Alone("LEVEL01.AB1", withoutSprites);
  ScopedTempDir dir;
  WriteAll(dir.path, withoutSprites);
  WriteFileBytes(dir.Path("LEVEL01.BMP"), old);
  ProgramResult run = RunLev2bmp(dir.path, {"LEVEL01.AB1"});
  EXPECT_EQ(run.exitStatus, stopped.exitStatus);
  EXPECT_EQ(run.err, stopped.err);
  EXPECT_EQ(run.out, stopped.out);
  EXPECT_TRUE(Snapshot(dir.path) == stopped.files);
}

// Interrupts at any moment of a short run, spread over the time it takes
// undisturbed: none leaves a file of the run's own under a name of its own
// (the work file before it is renamed into place), whatever it cuts short.
TEST(SideBySide, AnInterruptAtAnyMomentLeavesNoStrayFile) {
  auto files = SeededLevelFiles("LEVEL01.AB1", 8, 20, 10, 30);
  ScopedTempDir dir;
  WriteAll(dir.path, files);
  StartOptions quiet;
  quiet.outFd = open("/dev/null", O_WRONLY);
  quiet.errFd = quiet.outFd;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(Start(dir.path, {"LEVEL01.AB1"}, quiet)), 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  const std::set<std::string> allowed = {"TEMP.000", "LEVEL01.BMP"};
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  constexpr int Runs = 120;
  for (int k = 0; k < Runs; ++k) {
    Started run = Start(dir.path, {"LEVEL01.AB1"}, quiet);
    usleep(static_cast<useconds_t>(took * k / Runs));
    kill(run.pid, signals[k % 3]);
    const int status = Wait(run);
    EXPECT_TRUE(status == 0 || status == 128 + signals[k % 3]) << status;
    std::string strays;
    for (const std::string& name : Names(Snapshot(dir.path))) {
      if (!files.count(name) && !allowed.count(name)) strays += " " + name;
    }
    if (!strays.empty()) {
      ADD_FAILURE() << "left by an interrupt after " << took * k / Runs << " us:" << strays;
      break;
    }
  }
  close(quiet.outFd);
}

// A run whose bitmap another run is drawing says so once and waits; the
// bitmap left is whole, the picture of the run that drew last.
TEST(SideBySide, ARunWaitsForTheBitmapAnotherRunDraws) {
  auto first = SeededLevelFiles("LEVEL01.XX1", 5, 70, 60, 4000);
  auto second = SeededLevelFiles("LEVEL01.XX2", 6, 7, 5, 4);
  ScopedTempDir dir;
  ScopedTempDir io;
  WriteAll(dir.path, first);
  WriteAll(dir.path, second);
  Pipe held;
  StartOptions holding;
  holding.outFd = held.write;
  Started drawing = Start(dir.path, {"LEVEL01.XX1"}, holding);
  held.CloseWrite();
  // The first run is in its tile pass, holding the bitmap, once it is held.
  ASSERT_TRUE(WaitUntilHeld(held.read));
  StartOptions waiting;
  waiting.outFd = open("/dev/null", O_WRONLY);
  waiting.errFd = open(io.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Started waiter = Start(dir.path, {"LEVEL01.XX2"}, waiting);
  close(waiting.outFd);
  close(waiting.errFd);
  const std::string note = "lev2bmp: waiting for another run that is drawing LEVEL01.BMP\n";
  for (int tries = 0; tries < 10000 && ReadFileBytes(io.Path("err"))->size() < note.size();
       ++tries) {
    usleep(1000);
  }
  ReadAllFrom(held.read);
  EXPECT_EQ(Wait(drawing), 0);
  EXPECT_EQ(Wait(waiter), 0);
  Bytes err = *ReadFileBytes(io.Path("err"));
  EXPECT_EQ(std::string(err.begin(), err.end()), note);
  EXPECT_TRUE(Snapshot(dir.path)["LEVEL01.BMP"] ==
              Alone("LEVEL01.XX2", second).files.at("LEVEL01.BMP"));
}

// The work file's name and the bitmap's name holding something else.
TEST(SideBySide, LinksAndFifosWhereTheOutputsGo) {
  auto files = SeededLevelFiles("LEVEL01.AB1", 2, 5, 4, 6);
  const ModelResult alone = Alone("LEVEL01.AB1", files);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void(const ScopedTempDir&)> prepare;
    int exitStatus;
    std::string err;
    std::set<std::string> extra;     // left beside the inputs, as Snapshot names them
    std::vector<std::string> links;  // of those, the symbolic links
  } cases[] = {
      // clang-format off
      {"a hard link to another file as TEMP.000", {"level01.ab1"},
       [](auto& d) {
         WriteFileBytes(d.Path("victim"), {1, 2, 3});
         link(d.Path("victim").c_str(), d.Path("TEMP.000").c_str());
       },
       0, "", {"victim", "LEVEL01.BMP"}, {}},
      {"the bitmap a link to TEMP.000", {"level01.ab1"},
       [](auto& d) { symlink("TEMP.000", d.Path("LEVEL01.BMP").c_str()); }, 1,
       "lev2bmp: refusing to write the bitmap LEVEL01.BMP: it is the work file TEMP.000\n",
       {"TEMP.000", "LEVEL01.BMP (not a regular file)"}, {"LEVEL01.BMP"}},
      {"a leftover TEMP.000 that is the bitmap", {"level01.ab1"},
       [](auto& d) {
         WriteFileBytes(d.Path("LEVEL01.BMP"), {4, 5});
         link(d.Path("LEVEL01.BMP").c_str(), d.Path("TEMP.000").c_str());
       },
       1, "lev2bmp: refusing to write TEMP.000: it is the bitmap LEVEL01.BMP\n",
       {"TEMP.000", "LEVEL01.BMP"}, {}},
      // A link named TEMP.000 is replaced, never followed, whatever it leads to.
      {"TEMP.000 a link to the level file", {"level01.ab1"},
       [](auto& d) { symlink("LEVEL01.AB1", d.Path("TEMP.000").c_str()); }, 0, "", {"LEVEL01.BMP"},
       {}},
      {"TEMP.000 a link to a graphics file", {"level01.ab1"},
       [](auto& d) { symlink("EGALATCH.AB1", d.Path("TEMP.000").c_str()); }, 0, "",
       {"LEVEL01.BMP"}, {}},
      // An input reached through the name would be read from the work file.
      {"a level that leads through TEMP.000, a link", {"link.ab1"},
       [&](auto& d) {
         WriteFileBytes(d.Path("real"), files.at("LEVEL01.AB1"));
         symlink("real", d.Path("TEMP.000").c_str());
         symlink("TEMP.000", d.Path("LINK.AB1").c_str());
       },
       1, "lev2bmp: refusing to write TEMP.000: it is the level file\n",
       {"real", "TEMP.000 (not a regular file)", "LINK.AB1 (not a regular file)"},
       {"TEMP.000", "LINK.AB1"}},
      {"a level that is a link to TEMP.000", {"link.ab1"},
       [&](auto& d) {
         WriteFileBytes(d.Path("TEMP.000"), files.at("LEVEL01.AB1"));
         symlink("TEMP.000", d.Path("LINK.AB1").c_str());
       },
       1, "lev2bmp: refusing to write TEMP.000: it is the level file\n",
       {"TEMP.000", "LINK.AB1 (not a regular file)"}, {"LINK.AB1"}},
      {"a graphics file that leads through TEMP.000, a link", {"level01.ab2"},
       [&](auto& d) {
         WriteFileBytes(d.Path("LEVEL01.AB2"), files.at("LEVEL01.AB1"));
         WriteFileBytes(d.Path("EGALATCH.AB2"), files.at("EGALATCH.AB1"));
         WriteFileBytes(d.Path("EGASPRIT.AB2"), files.at("EGASPRIT.AB1"));
         symlink("EGAHEAD.AB1", d.Path("TEMP.000").c_str());
         symlink("TEMP.000", d.Path("EGAHEAD.AB2").c_str());
       },
       1, "lev2bmp: refusing to write TEMP.000: it is the graphics file EGAHEAD.AB2\n",
       {"LEVEL01.AB2", "EGALATCH.AB2", "EGASPRIT.AB2", "TEMP.000 (not a regular file)",
        "EGAHEAD.AB2 (not a regular file)"},
       {"TEMP.000", "EGAHEAD.AB2"}},
      {"a level named TEMP.000 through a link", {"temp.000"},
       [&](auto& d) {
         WriteFileBytes(d.Path("real"), files.at("LEVEL01.AB1"));
         symlink("real", d.Path("TEMP.000").c_str());
       },
       1, "lev2bmp: refusing to write TEMP.000: it is the level file\n",
       {"real", "TEMP.000 (not a regular file)"}, {"TEMP.000"}},
      {"TEMP.000 a FIFO", {"level01.ab1"}, [](auto& d) { mkfifo(d.Path("TEMP.000").c_str(), 0644); },
       1, "lev2bmp: cannot create TEMP.000: not a regular file\n", {"TEMP.000 (not a regular file)"}, {}},
      {"the bitmap a FIFO", {"level01.ab1"},
       [](auto& d) { mkfifo(d.Path("LEVEL01.BMP").c_str(), 0644); }, 1,
       "lev2bmp: cannot write LEVEL01.BMP: not a regular file\n",
       {"TEMP.000", "LEVEL01.BMP (not a regular file)"}, {}},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    WriteAll(dir.path, files);
    c.prepare(dir);
    auto before = Snapshot(dir.path);
    ProgramResult run = RunLev2bmp(dir.path, c.args);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.err, c.err);
    auto left = Snapshot(dir.path);
    std::set<std::string> names = Names(left);
    for (const std::string& name : Names(before)) {
      if (name == "TEMP.000" && c.exitStatus == 0) continue;
      EXPECT_TRUE(left[name] == before[name]) << name << " changed";
    }
    std::set<std::string> expected = Names(files);
    expected.insert(c.extra.begin(), c.extra.end());
    EXPECT_EQ(names, expected);
    for (const std::string& name : c.links) {
      struct stat status;
      EXPECT_EQ(lstat(dir.Path(name).c_str(), &status), 0);
      EXPECT_TRUE(S_ISLNK(status.st_mode)) << name << " is still the link it was";
    }
    if (c.exitStatus == 0) {
      EXPECT_TRUE(left["LEVEL01.BMP"] == alone.files.at("LEVEL01.BMP"));
    }
  }
}

// Standard streams that are closed, full, or whose reader has gone: the
// conversion completes; only a write that failed for want of space or an
// input/output error turns the exit status to 1, with one line saying so.
TEST(SideBySide, StandardStreams) {
  auto files = SeededLevelFiles("LEVEL01.AB1", 3, 6, 5, 9);
  const ModelResult alone = Alone("LEVEL01.AB1", files);
  const std::string fullLine =
      "lev2bmp: cannot write to standard output: No space left on device\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<int> closed;
    bool fullOutput;
    bool readerGone;
    bool complete;
    int exitStatus;
    std::string err;
  } cases[] = {
      // clang-format off
      {"input and output closed", {"level01.ab1"}, {0, 1}, false, false, true, 0, ""},
      {"all three closed", {"level01.ab1"}, {0, 1, 2}, false, false, true, 0, ""},
      {"output on a full device", {"level01.ab1"}, {}, true, false, true, 1, fullLine},
      {"a stop with output on a full device", {"level02.ab1"}, {}, true, false, false, 1,
       "lev2bmp: File LEVEL02.AB1 doesn't exist!\n" + fullLine},
      {"a pipe whose reader has gone", {"level01.ab1"}, {}, false, true, true, 0, ""},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    ScopedTempDir io;
    WriteAll(dir.path, files);
    StartOptions options;
    options.closed = c.closed;
    Pipe gone;
    int full = open("/dev/full", O_WRONLY);
    if (c.fullOutput) options.outFd = full;
    if (c.readerGone) {
      gone.CloseRead();
      options.outFd = gone.write;
    }
    if (!c.fullOutput && !c.readerGone) {
      options.outFd = open(io.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    options.errFd = open(io.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int status = Wait(Start(dir.path, c.args, options));
    close(full);
    EXPECT_EQ(status, c.exitStatus);
    Bytes err = *ReadFileBytes(io.Path("err"));
    const bool errorClosed = std::find(c.closed.begin(), c.closed.end(), 2) != c.closed.end();
    if (!errorClosed) {
      EXPECT_EQ(std::string(err.begin(), err.end()), c.err);
    }
    auto left = Snapshot(dir.path);
    if (c.complete) {
      EXPECT_TRUE(left["LEVEL01.BMP"] == alone.files.at("LEVEL01.BMP"));
      EXPECT_FALSE(left.count("TEMP.000"));
    }
    for (const auto& [name, bytes] : files) EXPECT_TRUE(left[name] == bytes) << name;
  }
}

// Names and typed lines that the lookup and the prompt must take as rules say.
TEST(SideBySide, NamesAndLinesAtTheirLimits) {
  auto files = SeededLevelFiles("level01.ab1", 4, 3, 3, 3);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    StartOptions options;
    std::string out;
    std::string err;
    std::set<std::string> made;
  } cases[] = {
      // clang-format off
      {"a name too long to exist is missing", {std::string(300, 'n') + ".ab1"}, {},
       "File " + std::string(300, 'N') + ".AB1 doesn't exist!\n? ",
       "lev2bmp: File " + std::string(300, 'N') + ".AB1 doesn't exist!\n", {}},
      {"a leading tab stays part of the name", {"\tlevel01.ab1"}, {},
       "File \tLEVEL01.AB1 doesn't exist!\n? ", "lev2bmp: File \tLEVEL01.AB1 doesn't exist!\n", {}},
      {"an endless typed line", {}, ReadingZeros(), "File to open:? \n",
       "lev2bmp: the typed line is longer than 4096 bytes\n", {}},
      // The graphics files are looked up again, by listing the folder, while
      // the work file and the bitmap hold the last descriptors allowed.
      {"a folder that cannot be listed for lack of descriptors", {"level01.ab1"},
       WithOpenFileLimit(5), "Drawing level...\n",
       "lev2bmp: cannot read .: Too many open files\n", {"TEMP.000", "LEVEL01.BMP"}},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    ScopedTempDir io;
    WriteAll(dir.path, files);
    StartOptions options = c.options;
    options.outFd = open(io.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    options.errFd = open(io.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(Wait(Start(dir.path, c.args, options)), 1);
    close(options.outFd);
    close(options.errFd);
    Bytes out = *ReadFileBytes(io.Path("out")), err = *ReadFileBytes(io.Path("err"));
    EXPECT_EQ(std::string(out.begin(), out.end()), c.out);
    EXPECT_EQ(std::string(err.begin(), err.end()), c.err);
    ExpectInputsKeptAndOnly(dir.path, files, c.made);
  }
}

}  // namespace
}  // namespace lev2bmp::testing
