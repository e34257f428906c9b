#include "platform/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
  Console console;
  console.capture = &out;
  ClearScreen(console);
  Print(console, "Drawing level...");
  ClearScreen(console);
  Print(console, "one");
  LineEnd(console);
  ClearScreen(console);
  Flush(console);
  EXPECT_EQ(out, "Drawing level...\none\n");
}

TEST(Console, ClearingOnATerminalClearsTheScreen) {
  std::string out;
  Console console;
  console.terminal = true;
  console.capture = &out;
  Print(console, "x");
  ClearScreen(console);
  EXPECT_FALSE(console.lineOpen);
  Flush(console);
  EXPECT_EQ(out, "x\x1b[2J\x1b[H");
}

TEST(Console, ReadLineStopsAtALineEndOrTheEndOfInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "first line\r\nsecond", 18), 18);
  close(fds[1]);
  std::string out;
  Console console;
  console.capture = &out;
  console.inputFd = fds[0];
  std::string line;
  for (const char* expected : {"first line\r", "second", "", ""}) {
    EXPECT_TRUE(ReadLine(console, line));
    EXPECT_EQ(line, expected);
  }
  close(fds[0]);
}

TEST(Console, ReadLineRefusesALineLongerThanItsBound) {
  for (size_t length : {LongestTypedLine, LongestTypedLine + 1}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string typed(length, 'x');
    typed += "\nnext\n";
    ASSERT_EQ(write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    close(fds[1]);
    Console console;
    std::string out;
    console.capture = &out;
    console.inputFd = fds[0];
    std::string line;
    EXPECT_EQ(ReadLine(console, line), length == LongestTypedLine) << length;
    close(fds[0]);
  }
}

TEST(Console, ErrorsGoToStandardErrorAfterEndingTheLine) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string out;
  Console console;
  console.capture = &out;
  console.errorFd = fds[1];
  Print(console, "Drawing level...");
  ReportError(console, "cannot write X.BMP: No space left on device");
  close(fds[1]);
  char buffer[200];
  ssize_t got = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  EXPECT_EQ(out, "Drawing level...\n");
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)),
            "lev2bmp: cannot write X.BMP: No space left on device\n");
}

}  // namespace
}  // namespace lev2bmp
