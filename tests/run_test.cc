// End-to-end runs of the real binary: the stops, the prompt, case-insensitive
// lookup, and the errors of our own wording, each checked for its stdout, its
// exit status and every file it leaves behind.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "base/run_failure.h"
#include "bitmap/band_drawing.h"
#include "console/console.h"
#include "driver/conversion_run.h"
#include "level_writer.h"
#include "platform/file.h"
#include "terminal_model.h"
#include "test_support.h"

namespace lev2bmp::testing {
namespace {

// A small complete level set: a 3 x 2 map of tiles 0 to 2 and one sprite.
struct LevelSet {
  Bytes level, header, latch, sprite;
  writer::LevelMap map = writer::BlankMap(3, 2);

  LevelSet() {
    map.tiles = {0, 1, 2, 2, 1, 0};
    map.sprites = {1, 0, 0, 0, 0, 255};
    std::vector<writer::Tile> tiles(3);
    for (int t = 0; t < 3; ++t) {
      for (auto& row : tiles[t].pixels) {
        for (uint8_t& pixel : row) pixel = static_cast<uint8_t>(t + 1);
      }
    }
    std::vector<writer::Sprite> sprites(49);
    sprites[0] = writer::BlankSprite(1, 4, 15);
    sprites[48] = writer::BlankSprite(1, 4, 9);
    writer::GraphicsSet set = writer::BuildGraphics(tiles, 2, sprites);
    level = writer::LevelFileBytes(map);
    header = set.header;
    latch = set.latch;
    sprite = set.sprite;
  }

  void Write(const ScopedTempDir& dir, const std::string& prefix, const std::string& levelName,
             const std::string& suffix) const {
    WriteFileBytes(dir.Path(prefix + levelName), level);
    WriteFileBytes(dir.Path(prefix + "EGAHEAD." + suffix), header);
    WriteFileBytes(dir.Path(prefix + "EGALATCH." + suffix), latch);
    WriteFileBytes(dir.Path(prefix + "EGASPRIT." + suffix), sprite);
  }
};

const std::string TileLines =
    "\nDrawing level...size 3  x 2 ...tile 0 \n"
    "Drawing level...size 3  x 2 ...tile 1 \n"
    "Drawing level...size 3  x 2 ...tile 2 \n";
const std::string SpriteLines = "Placing sprites...\nREtrieve 6209  1 \n";

TEST(Run, CompleteRunLeavesTheBitmapAndNoWorkFile) {
  ScopedTempDir dir;
  LevelSet set;
  set.Write(dir, "", "LEVEL01.AB1", "AB1");
  WriteFileBytes(dir.Path("TEMP.000"), Bytes(50000, 1));  // replaced, then deleted
  ProgramResult run = RunLev2bmp(dir.path, {"level01.ab1"});
  EXPECT_EQ(run.out, "Drawing level..." + TileLines + SpriteLines);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
  auto files = Snapshot(dir.path);
  EXPECT_EQ(Names(files), (std::set<std::string>{"EGAHEAD.AB1", "EGALATCH.AB1", "EGASPRIT.AB1",
                                                 "LEVEL01.AB1", "LEVEL01.BMP"}));
  EXPECT_EQ(files["LEVEL01.BMP"].size(), 118u + 128u * 6u);
}

// A bitmap an earlier run left is drawn over where it is when it has the
// picture's length, and emptied when it has another: either way the file left
// is the one a run into an empty folder leaves, byte for byte, stopped or not.
TEST(Run, AnEarlierBitmapIsDrawnOverOrEmptied) {
  LevelSet set;
  const size_t length = 118u + 128u * 6u;
  struct Case {
    const char* what;
    const char* removed;  // a graphics file, for a stop; nullptr: none
  } cases[] = {
      {"complete", nullptr},
      {"stopped before the tiles", "EGALATCH.AB1"},
      {"stopped before the sprites", "EGASPRIT.AB1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir fresh;
    set.Write(fresh, "", "LEVEL01.AB1", "AB1");
    if (c.removed != nullptr) RemovePath(fresh.Path(c.removed));
    const ProgramResult first = RunLev2bmp(fresh.path, {"LEVEL01.AB1"}, "\n");
    const Bytes expected = *ReadFileBytes(fresh.Path("LEVEL01.BMP"));
    ASSERT_EQ(expected.size(), length);
    for (size_t earlier : {length, length + 1000, size_t{40}}) {
      SCOPED_TRACE(earlier);
      ScopedTempDir dir;
      set.Write(dir, "", "LEVEL01.AB1", "AB1");
      if (c.removed != nullptr) RemovePath(dir.Path(c.removed));
      WriteFileBytes(dir.Path("LEVEL01.BMP"), Bytes(earlier, 0xEE));
      const FileIdentity before = IdentityOf(dir.Path("LEVEL01.BMP"));
      const ProgramResult run = RunLev2bmp(dir.path, {"LEVEL01.AB1"}, "\n");
      EXPECT_EQ(run.out, first.out);
      EXPECT_EQ(run.exitStatus, first.exitStatus);
      EXPECT_TRUE(*ReadFileBytes(dir.Path("LEVEL01.BMP")) == expected);
      EXPECT_TRUE(SameFile(IdentityOf(dir.Path("LEVEL01.BMP")), before));
    }
  }
}

// A pseudo-terminal is POSIX's. The Windows build leaves the terminal run out:
// a Windows console keeps no byte stream to compare, it renders the text.
#ifndef _WIN32
// On a terminal each progress line replaces the one before it: whatever the
// terminal's size, the lines above the run stay, and of the tile pass only its
// last progress line is left, on the screen or in the scrollback.
TEST(Run, OnATerminalProgressLinesReplaceEachOtherInPlace) {
  const std::string shell = "$ ls\nnotes.txt\n$ lev2bmp level01.ab1\n";
  struct Case {
    const char* what;
    unsigned short columns, rows;  // as the terminal tells the program
    std::string before;
    std::vector<std::string> args;
    std::string typed;
    std::vector<std::string> promptRows;  // the prompt and the echoed name
  } cases[] = {
      // clang-format off
      {"a wide terminal", 80, 24, shell, {"level01.ab1"}, "", {}},
      {"progress lines that wrap into a second row", 30, 12, shell, {"level01.ab1"}, "", {}},
      {"progress lines of exactly two rows", 19, 12, shell, {"level01.ab1"}, "", {}},
      {"\"Drawing level...\" of exactly one row", 16, 12, shell, {"level01.ab1"}, "", {}},
      {"a run that starts on the last row scrolls the screen", 30, 4,
       "one\ntwo\nthree\nfour\nfive\n", {"level01.ab1"}, "", {}},
      {"a terminal that gives no width", 0, 0, shell, {"level01.ab1"}, "", {}},
      {"a name typed at the prompt stays above the progress", 80, 24, "$ lev2bmp\n", {},
       "level01.ab1\n", {"File to open:? level01.ab1"}},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    LevelSet set;
    set.Write(dir, "", "LEVEL01.AB1", "AB1");
    TerminalOptions options;
    options.columns = c.columns;
    options.rows = c.rows;
    options.before = c.before;
    options.typed = c.typed;
    TerminalRun run = RunOnTerminal(dir.path, c.args, options);
    EXPECT_EQ(run.exitStatus, 0);
    const int width = c.columns > 0 ? c.columns : 80;
    TerminalModel terminal = MakeTerminal(width, c.rows > 0 ? c.rows : 24);
    Feed(terminal, run.screen);
    EXPECT_TRUE(terminal.unknown.empty()) << terminal.unknown.front();

    std::vector<std::string> expected;
    auto add = [&](const std::string& line) {
      for (const std::string& row : RowsOf(line, width)) expected.push_back(row);
    };
    for (size_t start = 0, end; (end = c.before.find('\n', start)) != std::string::npos;
         start = end + 1) {
      add(c.before.substr(start, end - start));
    }
    for (const std::string& line : c.promptRows) add(line);
    add("Drawing level...size 3  x 2 ...tile 2 ");
    add("Placing sprites...");
    add("REtrieve 6209  1 ");
    // The transcript ends at the last row that is not blank.
    while (expected.back().empty()) expected.pop_back();
    EXPECT_EQ(Transcript(terminal), expected);
    // What fits on the screen never reaches the scrollback.
    if (expected.size() < static_cast<size_t>(terminal.height)) {
      EXPECT_TRUE(terminal.scrollback.empty());
    }
  }
}

// A stop waits for a line only when a person can see it and answer: off a
// terminal, or in a background job, the wait is answered at once, and
// output that may be out of sight repeats the message on standard error.
TEST(Run, AStopWaitsOnlyForAPersonAtTheTerminal) {
  const std::string stop = "File LEVEL01.AB1 doesn't exist!";
  struct Case {
    const char* what;
    TerminalOutput output;
    TerminalJob job;
    std::string screen;  // with the terminal's CR LF line ends
    std::string piped;   // standard output where it went elsewhere
    bool waits;
  } cases[] = {
      // clang-format off
      {"standard output to /dev/null", TerminalOutput::Null, TerminalJob::Foreground,
       "lev2bmp: " + stop + "\r\n", "", false},
      {"standard output into a pipe", TerminalOutput::Pipe, TerminalJob::Foreground,
       "lev2bmp: " + stop + "\r\n", stop + "\n? ", false},
      // Not waited for, the line of "? " is ended: the shell's prompt starts on its own.
      {"a background job", TerminalOutput::Terminal, TerminalJob::Background,
       stop + "\r\n? \r\n", "", false},
      {"in the foreground", TerminalOutput::Terminal, TerminalJob::Foreground,
       stop + "\r\n? \r\n", "", true},
      // Whoever types on input's terminal cannot see the stop on another.
      {"standard output on another terminal", TerminalOutput::OtherTerminal,
       TerminalJob::Foreground, "", stop + "\r\n? \r\n", false},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    TerminalOptions options;
    options.output = c.output;
    options.job = c.job;
    options.answerStop = true;
    TerminalRun run = RunOnTerminal(dir.path, {"level01.ab1"}, options);
    EXPECT_EQ(run.screen, c.screen);
    EXPECT_EQ(run.output, c.piped);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.waited, c.waits);
    EXPECT_TRUE(Snapshot(dir.path).empty());
  }
}

// Whether a person can answer is asked at the stop, not when the run began:
// a job sent to the background mid-run (Ctrl-Z, bg) does not wait on the
// terminal, where reading would stop it, and one brought to the foreground
// (fg) does. The run is moved while it is held in its tile pass, long after
// it started, and stops at the missing sprite file.
TEST(Run, WhetherAStopWaitsIsDecidedAtTheStop) {
  const auto files = SeededLevelFiles("LEVEL01.AB1", 1, 70, 60, 4000);
  struct Case {
    const char* what;
    TerminalJob job;
    bool waits;
  } cases[] = {
      {"sent to the background mid-run", TerminalJob::ForegroundThenBackground, false},
      {"brought to the foreground mid-run", TerminalJob::BackgroundThenForeground, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    for (const auto& [name, bytes] : files) {
      if (name != "EGASPRIT.AB1") WriteFileBytes(dir.Path(name), bytes);
    }
    TerminalOptions options;
    options.columns = 80;
    options.rows = 24;
    options.job = c.job;
    options.answerStop = true;
    TerminalRun run = RunOnTerminal(dir.path, {"level01.ab1"}, options);
    EXPECT_TRUE(run.held);
    // Waited for, the echo of Enter ends the line; not waited for, the run does.
    EXPECT_TRUE(run.screen.ends_with("tile 4000 \r\nFile EGASPRIT.AB1 doesn't exist!\r\n? \r\n"))
        << run.screen.substr(run.screen.size() - std::min<size_t>(run.screen.size(), 200));
    EXPECT_EQ(run.exitStatus, 1);  // 99 had it been stopped for reading the terminal
    EXPECT_EQ(run.waited, c.waits);
    EXPECT_EQ(Names(Snapshot(dir.path)),
              (std::set<std::string>{"EGAHEAD.AB1", "EGALATCH.AB1", "LEVEL01.AB1", "LEVEL01.BMP",
                                     "TEMP.000"}));
  }
}
#endif  // _WIN32

// Only the whole command lines "--help" and "--version" are options; any other
// text is a level name, as it always was.
TEST(Run, HelpAndVersionAreTheWholeCommandLineOnly) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // for the usage text: how it starts
    std::string err;
    int exitStatus;
  } cases[] = {
      // clang-format off
      {{"--help"}, "Usage: lev2bmp ", "", 0},
      {{"--version"}, "lev2bmp " LEV2BMP_VERSION "\n", "", 0},
      // A stop's message is repeated on standard error, as output goes to a file.
      {{"--HELP"}, "File --HELP doesn't exist!\n? ", "lev2bmp: File --HELP doesn't exist!\n", 1},
      {{"--Version"}, "File --VERSION doesn't exist!\n? ",
       "lev2bmp: File --VERSION doesn't exist!\n", 1},
      {{"--help", "x"}, "File --HELP X doesn't exist!\n? ",
       "lev2bmp: File --HELP X doesn't exist!\n", 1},
      {{" --help"}, "File --HELP doesn't exist!\n? ", "lev2bmp: File --HELP doesn't exist!\n", 1},
      {{"--version "}, "File --VERSION  doesn't exist!\n? ",
       "lev2bmp: File --VERSION  doesn't exist!\n", 1},
      {{"--version", ""}, "File --VERSION  doesn't exist!\n? ",
       "lev2bmp: File --VERSION  doesn't exist!\n", 1},
      {{"-h"}, "File to open:? \n", "lev2bmp: no level name given\n", 1},
      // clang-format on
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += "[" + arg + "]";
    SCOPED_TRACE(shown);
    ScopedTempDir dir;
    ProgramResult run = RunLev2bmp(dir.path, c.args, "");
    if (c.args == std::vector<std::string>{"--help"}) {
      EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
      EXPECT_TRUE(run.out.ends_with("\n"));
      for (const char* word : {"--help", "--version", "EGAHEAD.", "BMP", "Exit"}) {
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
      }
      for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos;
           start = end + 1) {
        EXPECT_LE(end - start, 80u) << "a line wider than a terminal";
      }
    } else {
      EXPECT_EQ(run.out, c.out);
    }
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_TRUE(Snapshot(dir.path).empty());
  }
}

TEST(Run, ArgumentsAreJoinedWithBlanks) {
  ScopedTempDir dir;
  LevelSet set;
  set.Write(dir, "", "MY LEVL.AB1", "AB1");
  ProgramResult run = RunLev2bmp(dir.path, {"my", "levl.ab1"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(Snapshot(dir.path).count("MY LEVL.BMP"));
}

TEST(Run, MissingLevelFile) {
  ScopedTempDir dir;
  ProgramResult run = RunLev2bmp(dir.path, {"level01.ab1"}, "\n");
  EXPECT_EQ(run.out, "File LEVEL01.AB1 doesn't exist!\n? ");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Snapshot(dir.path).empty());
  // with input closed the wait ends at once
  run = RunLev2bmp(dir.path, {"level01.ab1"});
  EXPECT_EQ(run.exitStatus, 1);
}

// Names that no file has: a trailing blank or point is part of the name
// (Windows, which drops them when it opens a name, would reach LEVEL01.AB1
// with it), and no Windows file can have a ? or a | in its name.
TEST(Run, NamesThatNameNoFileAreMissing) {
  for (std::string arg : {"level01.ab1 ", "level01.ab1.", "level0?.ab1", "lev|l01.ab1"}) {
    SCOPED_TRACE("[" + arg + "]");
    ScopedTempDir dir;
    LevelSet set;
    set.Write(dir, "", "LEVEL01.AB1", "AB1");
    ProgramResult run = RunLev2bmp(dir.path, {arg});
    std::string shown = arg;
    for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(run.out, "File " + shown + " doesn't exist!\n? ");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(Names(Snapshot(dir.path)), (std::set<std::string>{"EGAHEAD.AB1", "EGALATCH.AB1",
                                                                "EGASPRIT.AB1", "LEVEL01.AB1"}));
  }
}

TEST(Run, EmptyLevelFileCountsAsMissingAndStays) {
  ScopedTempDir dir;
  WriteFileBytes(dir.Path("LEVEL01.AB1"), {});
  ProgramResult run = RunLev2bmp(dir.path, {"  level01.ab1"});
  EXPECT_EQ(run.out, "File LEVEL01.AB1 doesn't exist!\n? ");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(Names(Snapshot(dir.path)), (std::set<std::string>{"LEVEL01.AB1"}));
}

TEST(Run, GraphicsFileStops) {
  LevelSet set;
  Bytes blankBitmap;
  struct Case {
    const char* what;
    std::vector<std::string> remove;
    std::string emptied;
    std::string out;
    bool tilesDrawn;
  } cases[] = {
      // clang-format off
      {"header and latch missing: only the header is named",
       {"EGAHEAD.AB1", "EGALATCH.AB1"}, "",
       "Drawing level...File EGAHEAD.AB1 doesn't exist!\n? ", false},
      {"empty latch file", {}, "EGALATCH.AB1",
       "Drawing level...File EGALATCH.AB1 doesn't exist!\n? ", false},
      {"missing sprite file: below the last progress line", {"EGASPRIT.AB1"}, "",
       "Drawing level..." + TileLines + "File EGASPRIT.AB1 doesn't exist!\n? ", true},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    set.Write(dir, "", "LEVEL01.AB1", "AB1");
    // A longer work file left by an earlier run: the one left now is this run's alone.
    WriteFileBytes(dir.Path("TEMP.000"), Bytes(50000, 1));
    for (const std::string& name : c.remove) RemovePath(dir.Path(name));
    if (!c.emptied.empty()) WriteFileBytes(dir.Path(c.emptied), {});
    ProgramResult run = RunLev2bmp(dir.path, {"LEVEL01.AB1"}, "anything\n");
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exitStatus, 1);
    auto files = Snapshot(dir.path);
    EXPECT_TRUE(files["TEMP.000"] == writer::WorkFileBytes(set.map));
    const Bytes& bitmap = files["LEVEL01.BMP"];
    ASSERT_EQ(bitmap.size(), 118u + 128u * 6u);
    // Pixel byte of the top-left cell's top row: tile 0 is colour 1.
    uint8_t topLeft = bitmap[118 + 31 * 24];
    EXPECT_EQ(topLeft, c.tilesDrawn ? 0x11 : 0x00);
    for (const std::string& name : c.remove) EXPECT_FALSE(files.count(name));
  }
}

TEST(Run, PromptWhenTheCommandLineIsShort) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"abc"}, {"x"}}) {
    ScopedTempDir dir;
    LevelSet set;
    set.Write(dir, "", "level01.ab1", "ab1");
    ProgramResult run = RunLev2bmp(dir.path, args, "  level01.ab1  \n");
    EXPECT_EQ(run.out, "File to open:? Drawing level..." + TileLines + SpriteLines);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(Snapshot(dir.path).count("level01.BMP"));
  }
}

TEST(Run, TypedNameHasNoPrefixSoGraphicsComeFromTheCurrentDirectory) {
  ScopedTempDir dir;
  MakeDirectory(dir.Path("maps"));
  LevelSet set;
  WriteFileBytes(dir.Path("maps/level07.ab2"), set.level);
  ProgramResult run = RunLev2bmp(dir.path, {}, "maps/level07.ab2\n");
  EXPECT_EQ(run.out, "File to open:? Drawing level...File EGAHEAD.ab2 doesn't exist!\n? ");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Snapshot(dir.path).count("maps/level07.BMP"));
}

TEST(Run, FilesAreFoundWhateverTheirCase) {
  ScopedTempDir dir;
  MakeDirectory(dir.Path("Maps"));
  LevelSet set;
  set.Write(dir, "Maps/", "level07.ab2", "ab2");
  ProgramResult run = RunLev2bmp(dir.path, {"maps/level07.ab2"});
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  // The bitmap goes into the directory found, under the name as built.
  EXPECT_TRUE(Snapshot(dir.path).count("Maps/LEVEL07.BMP"));

  // An existing case variant of the bitmap is overwritten, not doubled.
  ScopedTempDir other;
  set.Write(other, "", "level01.ab1", "ab1");
  WriteFileBytes(other.Path("level01.bmp"), {1, 2, 3});
  run = RunLev2bmp(other.path, {"level01.ab1"});
  EXPECT_EQ(run.exitStatus, 0);
  auto files = Snapshot(other.path);
  EXPECT_FALSE(files.count("LEVEL01.BMP"));
  EXPECT_EQ(files["level01.bmp"].size(), 118u + 128u * 6u);
}

TEST(Run, MissingFileMessagesShowNamesAsBuilt) {
  ScopedTempDir dir;
  LevelSet set;
  WriteFileBytes(dir.Path("level07.ab2"), set.level);
  ProgramResult run = RunLev2bmp(dir.path, {"level07.ab2"});
  EXPECT_EQ(run.out, "Drawing level...File EGAHEAD.AB2 doesn't exist!\n? ");
}

// Errors of our own wording: one line on standard error, exit status 1.
TEST(Run, Errors) {
  LevelSet set;
  writer::LevelMap negative = writer::BlankMap(2, 2);
  negative.width = -2;
  writer::LevelMap negativeHeight = writer::BlankMap(2, 2);
  negativeHeight.height = -3;
  // 2 x 128 x 128 bytes do not fit the plane size's signed word.
  writer::LevelMap negativePlane = writer::BlankMap(128, 128);
  writer::LevelMap huge = writer::BlankMap(0, 0);
  huge.width = 32767;
  huge.height = 32767;
  huge.mapPlaneSize = 0;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string typed;
    std::function<void(const ScopedTempDir&)> prepare;
    std::string out;
    std::string err;
    std::set<std::string> left;
  } cases[] = {
      // clang-format off
      {"empty typed name", {}, "   \n", [](auto&) {}, "File to open:? \n",
       "lev2bmp: no level name given\n", {}},
      {"level name is a directory", {"level01.ab1"}, "",
       [](auto& d) { MakeDirectory(d.Path("LEVEL01.AB1")); }, "",
       "lev2bmp: cannot read LEVEL01.AB1: it is a directory\n", {"LEVEL01.AB1 (dir)"}},
      {"typed name too short for a bitmap name", {}, "ab\n",
       [&](auto& d) { WriteFileBytes(d.Path("ab"), set.level); },
       "File to open:? Drawing level...\n",
       "lev2bmp: cannot name the bitmap of ab: a level name needs at least 3 characters\n",
       {"ab", "TEMP.000"}},
      {"negative width", {"level01.ab1"}, "",
       [&](auto& d) { WriteFileBytes(d.Path("LEVEL01.AB1"), writer::LevelFileBytes(negative)); },
       "Drawing level...\n",
       "lev2bmp: LEVEL01.AB1 is not a level file: its header gives a width of -2 cells\n",
       {"LEVEL01.AB1", "TEMP.000"}},
      {"negative height", {"level01.ab1"}, "",
       [&](auto& d) {
         WriteFileBytes(d.Path("LEVEL01.AB1"), writer::LevelFileBytes(negativeHeight));
       },
       "Drawing level...\n",
       "lev2bmp: LEVEL01.AB1 is not a level file: its header gives a height of -3 cells\n",
       {"LEVEL01.AB1", "TEMP.000"}},
      {"negative plane size", {"level01.ab1"}, "",
       [&](auto& d) {
         WriteFileBytes(d.Path("LEVEL01.AB1"), writer::LevelFileBytes(negativePlane));
       },
       "Drawing level...\n",
       "lev2bmp: LEVEL01.AB1 is not a level file: its header gives a map plane of "
       "-32768 bytes\n",
       {"LEVEL01.AB1", "TEMP.000"}},
      {"a map too large for a bitmap", {"level01.ab1"}, "",
       [&](auto& d) { WriteFileBytes(d.Path("LEVEL01.AB1"), writer::LevelFileBytes(huge)); },
       "Drawing level...\n",
       "lev2bmp: LEVEL01.AB1 is not a level file: its header gives a map of 32767 x 32767 cells\n",
       {"LEVEL01.AB1", "TEMP.000"}},
      {"a text file", {"level01.ab1"}, "",
       [](auto& d) {
         const std::string text = "This is a note, not a level at all.\nIt has two lines.\n";
         WriteFileBytes(d.Path("LEVEL01.AB1"), Bytes(text.begin(), text.end()));
       },
       "Drawing level...\n",
       "lev2bmp: LEVEL01.AB1 is not a level file: its header gives a map of 26912 x 8307 cells\n",
       {"LEVEL01.AB1", "TEMP.000"}},
      {"level named TEMP.000", {"temp.000"}, "",
       [&](auto& d) { WriteFileBytes(d.Path("TEMP.000"), set.level); }, "Drawing level...\n",
       "lev2bmp: refusing to write TEMP.000: it is the level file\n", {"TEMP.000"}},
      {"level whose bitmap is itself", {"level01.bmp"}, "",
       [&](auto& d) { WriteFileBytes(d.Path("LEVEL01.BMP"), set.level); }, "Drawing level...\n",
       "lev2bmp: refusing to write the bitmap LEVEL01.BMP: it is the level file\n",
       {"LEVEL01.BMP", "TEMP.000"}},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    c.prepare(dir);
    auto before = Snapshot(dir.path);
    ProgramResult run = RunLev2bmp(dir.path, c.args, c.typed);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitStatus, 1);
    auto after = Snapshot(dir.path);
    std::set<std::string> left = Names(after);
    for (const std::string& name : c.left) {
      if (name.ends_with(" (dir)")) {
        EXPECT_TRUE(IsDirectory(dir.Path(name.substr(0, name.size() - 6))));
      } else {
        EXPECT_TRUE(left.count(name)) << name;
      }
    }
    for (const std::string& name : left) EXPECT_TRUE(c.left.count(name)) << name << " left";
    // Inputs are never changed.
    for (const auto& [name, bytes] : before)
      EXPECT_TRUE(after[name] == bytes) << name << " changed";
  }
}

// Symbolic links are left out of the Windows build: Wine cannot make them
// (its CreateSymbolicLinkW leaves an empty file).
#ifndef _WIN32
TEST(Run, WorkFileLinkIsReplacedNotFollowed) {
  ScopedTempDir dir;
  LevelSet set;
  set.Write(dir, "", "LEVEL01.AB1", "AB1");
  WriteFileBytes(dir.Path("precious"), {1, 2, 3});
  ASSERT_EQ(symlink("precious", dir.Path("TEMP.000").c_str()), 0);
  ProgramResult run = RunLev2bmp(dir.path, {"level01.ab1"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  auto files = Snapshot(dir.path);
  EXPECT_EQ(files["precious"], (Bytes{1, 2, 3}));
  struct stat status;
  EXPECT_NE(lstat(dir.Path("TEMP.000").c_str(), &status), 0);
}

TEST(Run, BitmapThatIsAGraphicsFileIsRefused) {
  ScopedTempDir dir;
  LevelSet set;
  set.Write(dir, "", "LEVEL01.AB1", "AB1");
  ASSERT_EQ(symlink("EGALATCH.AB1", dir.Path("LEVEL01.BMP").c_str()), 0);
  ProgramResult run = RunLev2bmp(dir.path, {"level01.ab1"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "lev2bmp: refusing to write the bitmap LEVEL01.BMP: it is the graphics file "
            "EGALATCH.AB1\n");
  EXPECT_TRUE(Snapshot(dir.path)["EGALATCH.AB1"] == set.latch);
}
#endif

TEST(Run, WorkFileThatIsAGraphicsFileIsRefused) {
  ScopedTempDir dir;
  LevelSet set;
  set.Write(dir, "", "LEVEL01.AB1", "AB1");
  ASSERT_TRUE(MakeHardLink(dir.Path("EGAHEAD.AB1"), dir.Path("TEMP.000")));
  ProgramResult run = RunLev2bmp(dir.path, {"level01.ab1"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "lev2bmp: refusing to write TEMP.000: it is the graphics file EGAHEAD.AB1\n");
  EXPECT_TRUE(Snapshot(dir.path)["EGAHEAD.AB1"] == set.header);
}

// Names outside ASCII, in the folder and in the level's own name, on the
// command line and typed: every file is found and the messages name them as
// given. On Windows they pass through the UTF-16 command line and file calls;
// 水 is in no single-byte code page.
TEST(Run, NamesOutsideAscii) {
  LevelSet set;
  const std::string folder = "水ñandú";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string typed;
    std::string removed;
    std::string out;
    std::string bitmap;
  } cases[] = {
      // clang-format off
      {"on the command line", {"水ñandú/level01.ab1"}, "", "",
       "Drawing level..." + TileLines + SpriteLines, "水ñandú/LEVEL01.BMP"},
      {"typed", {}, "水ñandú/nível01.ab1\n", "",
       "File to open:? Drawing level..." + TileLines + SpriteLines, "水ñandú/nível01.BMP"},
      {"a missing graphics file", {"水ñandú/level01.ab1"}, "", "水ñandú/EGAHEAD.AB1",
       "Drawing level...File 水ñANDú/EGAHEAD.AB1 doesn't exist!\n? ", "水ñandú/LEVEL01.BMP"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    MakeDirectory(dir.Path(folder));
    set.Write(dir, folder + "/", "LEVEL01.AB1", "AB1");
    WriteFileBytes(dir.Path(folder + "/nível01.ab1"), set.level);
    set.Write(dir, "", "LEVEL01.AB1", "AB1");  // the typed name's graphics files
    if (!c.removed.empty()) RemovePath(dir.Path(c.removed));
    ProgramResult run = RunLev2bmp(dir.path, c.args, c.typed);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err,
              c.removed.empty() ? "" : "lev2bmp: File 水ñANDú/EGAHEAD.AB1 doesn't exist!\n");
    EXPECT_EQ(run.exitStatus, c.removed.empty() ? 0 : 1);
    EXPECT_EQ(Snapshot(dir.path)[c.bitmap].size(), 118u + 128u * 6u);
  }
}

// The name rules count characters, not bytes, in a name that is UTF-8: the
// level name of 11 characters in 12 bytes has no prefix, and one of 3
// characters in 9 bytes is asked for.
TEST(Run, NamesAreCountedInCharacters) {
  LevelSet set;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string typed;
    std::string out;
    std::string bitmap;
  } cases[] = {
      // clang-format off
      {"11 characters in 12 bytes", {"l\xc3\x89vel01.ab1"}, "",
       "Drawing level..." + TileLines + SpriteLines, "L\xc3\x89VEL01.BMP"},
      {"3 characters in 9 bytes", {"\xe6\xb0\xb4\xe6\xb0\xb4\xe6\xb0\xb4"}, "L\xc3\x89VEL01.AB1\n",
       "File to open:? Drawing level..." + TileLines + SpriteLines, "L\xc3\x89VEL01.BMP"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    set.Write(dir, "", "L\xc3\x89VEL01.AB1", "AB1");
    ProgramResult run = RunLev2bmp(dir.path, c.args, c.typed);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(Snapshot(dir.path)[c.bitmap].size(), 118u + 128u * 6u);
  }
}

// A level whose map has no cells converts to a bitmap of header and palette
// alone, which many viewers refuse: a complete run says so on standard error,
// a stopped one does not.
TEST(Run, AMapWithNoCellsIsSaidToHoldNoPicture) {
  LevelSet set;
  struct Case {
    const char* what;
    Bytes level;
    const char* removed;  // a graphics file, for a stop; nullptr: none
    std::string size;     // as the progress lines show it
    std::string err;
    int exitStatus;
  } cases[] = {
      // clang-format off
      {"a text file", {'h', 'i', '\n'}, nullptr, "0  x 0 ",
       "lev2bmp: LEVEL09.SM1 has no cells (0 x 0): LEVEL09.BMP holds no picture\n", 0},
      {"no rows", writer::LevelFileBytes(writer::BlankMap(3, 0)), nullptr, "3  x 0 ",
       "lev2bmp: LEVEL09.SM1 has no cells (3 x 0): LEVEL09.BMP holds no picture\n", 0},
      {"no columns", writer::LevelFileBytes(writer::BlankMap(0, 2)), nullptr, "0  x 2 ",
       "lev2bmp: LEVEL09.SM1 has no cells (0 x 2): LEVEL09.BMP holds no picture\n", 0},
      {"stopped before the sprites", {'h', 'i', '\n'}, "EGASPRIT.SM1", "0  x 0 ",
       "lev2bmp: File EGASPRIT.SM1 doesn't exist!\n", 1},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    set.Write(dir, "", "LEVEL09.SM1", "SM1");
    WriteFileBytes(dir.Path("LEVEL09.SM1"), c.level);
    if (c.removed != nullptr) RemovePath(dir.Path(c.removed));
    ProgramResult run = RunLev2bmp(dir.path, {"level09.sm1"});
    std::string out = "Drawing level...\n";
    for (int tile = 0; tile < 3; ++tile) {
      out += "Drawing level...size " + c.size + "...tile " + std::to_string(tile) + " \n";
    }
    out += c.removed != nullptr ? "File EGASPRIT.SM1 doesn't exist!\n? " : "Placing sprites...\n";
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    auto files = Snapshot(dir.path);
    std::set<std::string> names = {"EGAHEAD.SM1", "EGALATCH.SM1", "EGASPRIT.SM1", "LEVEL09.SM1",
                                   "LEVEL09.BMP"};
    if (c.removed != nullptr) {
      names.erase(c.removed);
      names.insert("TEMP.000");
    }
    EXPECT_EQ(Names(files), names);
    EXPECT_EQ(files["LEVEL09.BMP"].size(), 118u);
  }
}

// The usage text ends by naming where the rest is told: the manual page where
// there is man, the files of the zip on Windows.
TEST(Run, HelpNamesTheManualOfItsSystem) {
  ScopedTempDir dir;
  ProgramResult run = RunLev2bmp(dir.path, {"--help"});
#ifdef _WIN32
  EXPECT_TRUE(run.out.ends_with("\nREADME.txt and lev2bmp.txt, beside lev2bmp.exe, tell more.\n"))
      << run.out;
  EXPECT_EQ(run.out.find("man lev2bmp"), std::string::npos);
#else
  EXPECT_TRUE(run.out.ends_with("\nThe manual page tells more: man lev2bmp\n")) << run.out;
#endif
  EXPECT_EQ(run.exitStatus, 0);
}

// A run inside the test's own process, in dir, its output captured, as a
// front end makes one; the current folder is given back at the end.
struct InProcessRun {
  std::string out;
  RunOutcome outcome;
  std::string ended;  // "", "stop: <message>" or "error: <message>"

  InProcessRun(const ScopedTempDir& dir, const std::string& commandLine,
               const lev2bmp::RunOptions& options = {}) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    Console console = CapturingConsole(out);
    try {
      ConversionRun(console, commandLine, outcome, options);
    } catch (const RunStop& stop) {
      ended = "stop: " + stop.message;
    } catch (const RunError& error) {
      ended = "error: " + error.message;
    }
    Flush(console);
    std::filesystem::current_path(before);
  }
};

// The outcome tells a front end what the run drew: the bitmap's name and
// path, and the plan, which holds the level's unpacked bytes and outlives the
// run and its work file.
TEST(Run, TheOutcomeHoldsThePlanAndTheBitmapsPath) {
  LevelSet set;
  ScopedTempDir dir;
  set.Write(dir, "", "LEVEL01.AB1", "AB1");
  InProcessRun run(dir, "level01.ab1");
  EXPECT_EQ(run.ended, "");
  EXPECT_EQ(run.out, "Drawing level..." + TileLines + SpriteLines);
  EXPECT_EQ(run.outcome.bitmapName, "LEVEL01.BMP");
  EXPECT_EQ(run.outcome.bitmapPath, "LEVEL01.BMP");
  EXPECT_EQ(run.outcome.plannedBitmapPath, "LEVEL01.BMP");
  ASSERT_NE(run.outcome.plan, nullptr);
  const DrawPlan& plan = *run.outcome.plan;
  EXPECT_EQ(plan.level.width, 3);
  EXPECT_EQ(plan.level.height, 2);
  EXPECT_TRUE(plan.tilePassEnded);
  const Bytes work = writer::WorkFileBytes(set.map);
  ASSERT_EQ(plan.work.size, static_cast<int64_t>(work.size()));
  EXPECT_TRUE(std::equal(work.begin(), work.end(), plan.work.data));
  EXPECT_EQ(PlacedSprites(plan).size(), 2u);
  auto left = Snapshot(dir.path);
  EXPECT_EQ(left.count("TEMP.000"), 0u);
  EXPECT_EQ(left["LEVEL01.BMP"].size(), 118u + 128u * 6u);
}

// Without a bitmap to draw, the passes plan and print as always; no bitmap is
// opened, created or changed, and the work file is deleted as always.
TEST(Run, ARunThatDrawsNoBitmapPrintsAndPlansTheSame) {
  LevelSet set;
  for (bool oldBitmap : {false, true}) {
    SCOPED_TRACE(oldBitmap ? "over an old bitmap" : "no bitmap there");
    ScopedTempDir dir;
    set.Write(dir, "", "LEVEL01.AB1", "AB1");
    const Bytes old(200, 0x33);
    if (oldBitmap) WriteFileBytes(dir.Path("LEVEL01.BMP"), old);
    InProcessRun drawn(dir, "level01.ab1");
    if (oldBitmap) WriteFileBytes(dir.Path("LEVEL01.BMP"), old);
    if (!oldBitmap) RemovePath(dir.Path("LEVEL01.BMP"));
    InProcessRun planned(dir, "level01.ab1", lev2bmp::RunOptions{.drawBitmap = false});
    EXPECT_EQ(planned.ended, "");
    EXPECT_EQ(planned.out, drawn.out);
    EXPECT_EQ(planned.outcome.bitmapName, "LEVEL01.BMP");
    EXPECT_EQ(planned.outcome.bitmapPath, "");
    EXPECT_EQ(planned.outcome.plannedBitmapPath, "LEVEL01.BMP");
    ASSERT_NE(planned.outcome.plan, nullptr);
    EXPECT_TRUE(TileLayerBytes(*planned.outcome.plan, BuildPalette()) ==
                TileLayerBytes(*drawn.outcome.plan, BuildPalette()));
    EXPECT_EQ(PlacedSprites(*planned.outcome.plan).size(),
              PlacedSprites(*drawn.outcome.plan).size());
    auto left = Snapshot(dir.path);
    EXPECT_EQ(left.count("TEMP.000"), 0u);
    EXPECT_EQ(left.count("LEVEL01.BMP"), oldBitmap ? 1u : 0u);
    if (oldBitmap) {
      EXPECT_TRUE(left["LEVEL01.BMP"] == old);
    }
  }
}

// A stop hands back the plan as far as the passes got; a front end's own
// check of the level ends the run before any bitmap is opened, with no plan.
TEST(Run, TheOutcomeAfterAStopAndAFrontEndsRefusal) {
  LevelSet set;
  {
    ScopedTempDir dir;
    set.Write(dir, "", "LEVEL01.AB1", "AB1");
    RemovePath(dir.Path("EGASPRIT.AB1"));
    InProcessRun run(dir, "level01.ab1");
    EXPECT_EQ(run.ended, "stop: File EGASPRIT.AB1 doesn't exist!");
    ASSERT_NE(run.outcome.plan, nullptr);
    EXPECT_TRUE(run.outcome.plan->tilePassEnded);
    EXPECT_TRUE(PlacedSprites(*run.outcome.plan).empty());
    EXPECT_EQ(run.outcome.bitmapPath, "LEVEL01.BMP");
    auto left = Snapshot(dir.path);
    EXPECT_TRUE(left["LEVEL01.BMP"] == TileLayerBytes(*run.outcome.plan, BuildPalette()));
    EXPECT_EQ(left.count("TEMP.000"), 1u);
  }
  {
    ScopedTempDir dir;
    set.Write(dir, "", "LEVEL01.AB1", "AB1");
    lev2bmp::RunOptions options;
    int widthSeen = 0;
    options.levelRead = [&](const DrawPlan& plan, const std::string& levelName) {
      widthSeen = plan.level.width;
      Fail(levelName + " is too large here");
    };
    InProcessRun run(dir, "level01.ab1", options);
    EXPECT_EQ(run.ended, "error: LEVEL01.AB1 is too large here");
    EXPECT_EQ(widthSeen, 3);
    EXPECT_EQ(run.outcome.plan, nullptr);
    EXPECT_EQ(run.outcome.bitmapPath, "");
    auto left = Snapshot(dir.path);
    EXPECT_EQ(left.count("LEVEL01.BMP"), 0u);
    EXPECT_EQ(left.count("TEMP.000"), 1u);
  }
}

}  // namespace
}  // namespace lev2bmp::testing
