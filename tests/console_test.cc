#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal_model.h"

namespace lev2bmp {
namespace {

TEST(Console, NumberFormat) {
  EXPECT_EQ(FormatNumber(0), " 0 ");
  EXPECT_EQ(FormatNumber(513), " 513 ");
  EXPECT_EQ(FormatNumber(-7), "-7 ");
  EXPECT_EQ(FormatNumber(4294967296LL), " 4294967296 ");
}

TEST(Console, ClearingOffATerminalEndsAnUnfinishedLineOnly) {
  std::string out;
  Console console = CapturingConsole(out);
  ClearScreen(console);
  Print(console, "Drawing level...");
  ClearScreen(console);
  Print(console, "one");
  LineEnd(console);
  ClearScreen(console);
  Flush(console);
  EXPECT_EQ(out, "Drawing level...\none\n");
}

// The one-call progress line must print what its four steps print, on a
// terminal and off one, after an open line, for an empty text, a negative
// number and a text longer than the console's buffer, and over enough lines
// that the output is written out in pieces.
TEST(Console, AProgressLineIsAClearingAndALine) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "not a terminal");
    std::string stepwise, oneCall;
    CaptureSettings settings;
    settings.terminal = terminal;
    settings.terminalWidth = 10;
    Console a = CapturingConsole(stepwise, settings);
    Console b = CapturingConsole(oneCall, settings);
    for (Console* console : {&a, &b}) Print(*console, "Drawing level...");
    std::vector<std::pair<std::string, int64_t>> lines = {
        {"", 0}, {"tile", -7}, {"a line longer than the width", 12}, {std::string(70000, 'x'), 3}};
    for (int n = 0; n < 3000; ++n) lines.emplace_back("Drawing level...tile", n);
    for (const auto& [prefix, number] : lines) {
      ClearScreen(a);
      Print(a, prefix);
      PrintNumber(a, number);
      LineEnd(a);
      ShowProgressLine(b, prefix, number);
    }
    EXPECT_EQ(LineOpen(a), LineOpen(b));
    Print(a, "open");
    Print(b, "open");
    ShowProgressLine(a, "last", 99999);
    ClearScreen(b);
    Print(b, "last");
    PrintNumber(b, 99999);
    LineEnd(b);
    Flush(a);
    Flush(b);
    EXPECT_EQ(stepwise, oneCall);
    EXPECT_GT(stepwise.size(), 2u * 64 * 1024);
  }
}

// What a run prints between two clearings, and what must then be on a terminal
// of the console's width: the later clearing must take the cursor back to the
// mark exactly, whatever the wrapping, or rows are left over or lost above it.
TEST(Console, LaterClearingsEraseBackToTheMark) {
  struct Case {
    const char* what;
    int width;                       // the console's; 0: unknown
    std::string beforeMark;          // printed before the first clearing
    std::vector<std::string> lines;  // printed between the clearings, each ended
    std::string open;                // then printed without a line end
    std::vector<std::string> expected;
  } cases[] = {
      // clang-format off
      {"short lines", 10, "", {"one", "two"}, "", {"above", "last"}},
      {"nothing printed since the mark", 10, "", {}, "", {"above", "last"}},
      {"an open line", 10, "", {"one"}, "two", {"above", "last"}},
      {"a line of exactly the width fills one row", 10, "", {"0123456789", "x"}, "",
       {"above", "last"}},
      {"one character more wraps into a second row", 10, "", {"0123456789A", "x"}, "",
       {"above", "last"}},
      {"a line three rows long", 10, "", {std::string(25, 'w')}, "", {"above", "last"}},
      {"an open line of exactly the width has not wrapped yet", 10, "", {"x"}, "0123456789",
       {"above", "last"}},
      {"an open line past the width", 10, "", {}, "0123456789AB", {"above", "last"}},
      {"line ends inside one printed text", 10, "", {"ab\n0123456789ABCDEFGHIJ\ncd"}, "ef",
       {"above", "last"}},
      {"unknown width: one row a line", 0, "", {"one", "two"}, "three", {"above", "last"}},
      {"the first clearing ends an open line and marks below it", 10, "Drawing", {"one"},
       "", {"above", "Drawing", "last"}},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    CaptureSettings settings;
    settings.terminal = true;
    settings.terminalWidth = c.width;
    Console console = CapturingConsole(out, settings);
    Print(console, c.beforeMark);
    ClearScreen(console);
    for (const std::string& line : c.lines) {
      Print(console, line);
      LineEnd(console);
    }
    Print(console, c.open);
    ClearScreen(console);
    EXPECT_FALSE(LineOpen(console));
    Print(console, "last");
    LineEnd(console);
    Flush(console);
    // With no width known, the terminal is wider than every line.
    testing::TerminalModel terminal = testing::MakeTerminal(c.width > 0 ? c.width : 80, 8);
    testing::Feed(terminal, "above\n");
    testing::Feed(terminal, out);
    EXPECT_EQ(testing::Transcript(terminal), c.expected);
    EXPECT_TRUE(terminal.unknown.empty());
  }
}

TEST(Console, ReadLineStopsAtALineEndOrTheEndOfInput) {
  std::string out;
  CaptureSettings settings;
  settings.typed = "first line\r\nsecond";
  Console console = CapturingConsole(out, settings);
  std::string line;
  for (const char* expected : {"first line\r", "second", "", ""}) {
    EXPECT_TRUE(ReadLine(console, line));
    EXPECT_EQ(line, expected);
  }
}

TEST(Console, ReadLineRefusesALineLongerThanItsBound) {
  for (size_t length : {LongestTypedLine, LongestTypedLine + 1}) {
    std::string typed(length, 'x');
    typed += "\nnext\n";
    std::string out;
    CaptureSettings settings;
    settings.typed = typed;
    Console console = CapturingConsole(out, settings);
    std::string line;
    EXPECT_EQ(ReadLine(console, line), length == LongestTypedLine) << length;
  }
}

TEST(Console, ErrorsGoToStandardErrorAfterEndingTheLine) {
  std::string out, errors;
  CaptureSettings settings;
  settings.errors = &errors;
  Console console = CapturingConsole(out, settings);
  Print(console, "Drawing level...");
  ReportError(console, "cannot write X.BMP: No space left on device");
  EXPECT_EQ(out, "Drawing level...\n");
  EXPECT_EQ(errors, "lev2bmp: cannot write X.BMP: No space left on device\n");
}

// No one answers a capturing console's stop (the browser's page has no one
// to type): the stop's lines are captured as a file would show them, nothing
// is read or repeated, and the typed text is left for a later read.
TEST(Console, ACapturingConsolesStopWaitsForNoOne) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "as a terminal" : "as a file");
    std::string out, errors;
    CaptureSettings settings;
    settings.errors = &errors;
    settings.typed = "answer\n";
    settings.terminal = terminal;
    Console console = CapturingConsole(out, settings);
    Print(console, "Drawing level...");
    EXPECT_TRUE(ShowStop(console, "File EGAHEAD.AB1 doesn't exist!"));
    EXPECT_EQ(out, "Drawing level...File EGAHEAD.AB1 doesn't exist!\n? ");
    EXPECT_EQ(errors, "");
    std::string line;
    EXPECT_TRUE(ReadLine(console, line));
    EXPECT_EQ(line, "answer");
  }
}

// A status on standard error is for a person at a terminal: a capturing
// console, the browser's or a test's, shows none and captures nothing.
TEST(Console, ACapturingConsoleShowsNoStatus) {
  std::string out, errors;
  CaptureSettings settings;
  settings.errors = &errors;
  settings.terminal = true;
  Console console = CapturingConsole(out, settings);
  EXPECT_FALSE(ShowStatusOnError(console, "\rdrawing"));
  Flush(console);
  EXPECT_EQ(out, "");
  EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace lev2bmp
