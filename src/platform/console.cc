/*
 * Gathers output text in pending and passes it on in pieces, to capture when that is set,
 * otherwise to the output stream. On a terminal LineEnd flushes at once. ReadLine and ReportError
 * flush first, so earlier output comes before the wait or the message. lineOpen records whether
 * the last line is unfinished.
 */
#include "platform/console.h"

#include <cerrno>
#include <charconv>

#include "platform/console_io.h"

namespace lev2bmp {
namespace {

// Off a terminal a run may print tens of thousands of progress lines; they
// leave in pieces of this size rather than one write a line.
constexpr size_t PendingLimit = 64 * 1024;

}  // namespace

Console StandardConsole() {
  Console console;
  console.terminal = IsTerminal(console.outputFd);
  return console;
}

void Flush(Console& console) {
  if (console.pending.empty()) return;
  if (console.capture != nullptr) {
    console.capture->append(console.pending);
  } else if (!console.outputClosed && console.outputError == 0) {
    int error = WriteStream(console.outputFd, console.pending);
    // EPIPE, the reader gone, is kept apart from other errors; after either, later text is dropped
    // unwritten.
    if (error == EPIPE) {
      console.outputClosed = true;
    } else {
      console.outputError = error;
    }
  }
  console.pending.clear();
}

void Print(Console& console, std::string_view text) {
  if (text.empty()) return;
  console.pending.append(text);
  console.lineOpen = text.back() != '\n';
  if (console.pending.size() >= PendingLimit) Flush(console);
}

void LineEnd(Console& console) {
  console.pending.push_back('\n');
  console.lineOpen = false;
  if (console.terminal || console.pending.size() >= PendingLimit) Flush(console);
}

namespace {

// Writes the number's text into text (at least 24 bytes); returns its length.
size_t FormatInto(char* text, int64_t value) {
  char* p = text;
  // A space stands where the sign would: 7 gives " 7 " and -7 gives "-7 ".
  if (value >= 0) *p++ = ' ';
  // The longest value takes 20 characters, sign included, so the closing space always fits.
  p = std::to_chars(p, text + 22, value).ptr;
  *p++ = ' ';
  return static_cast<size_t>(p - text);
}

}  // namespace

std::string FormatNumber(int64_t value) {
  char text[24];
  return std::string(text, FormatInto(text, value));
}

void PrintNumber(Console& console, int64_t value) {
  char text[24];
  Print(console, std::string_view(text, FormatInto(text, value)));
}

void ClearScreen(Console& console) {
  if (console.terminal) {
    Print(console, "\x1b[2J\x1b[H");
    console.lineOpen = false;
  } else if (console.lineOpen) {
    LineEnd(console);
  }
}

bool ReadLine(Console& console, std::string& line) {
  Flush(console);
  line.clear();
  for (;;) {
    char c;
    // End of input or a failed read ends the line like a newline, keeping what was typed.
    if (ReadStreamByte(console.inputFd, c) <= 0 || c == '\n') return true;
    // The rest of an overlong line stays unread for the next call.
    if (line.size() == LongestTypedLine) return false;
    line.push_back(c);
  }
}

void ReportNote(Console& console, std::string_view message) { ReportError(console, message); }

void ReportError(Console& console, std::string_view message) {
  if (console.lineOpen) LineEnd(console);
  Flush(console);
  std::string line = "lev2bmp: ";
  line.append(message);
  line.push_back('\n');
  WriteStream(console.errorFd, line);
}

}  // namespace lev2bmp
