#include "console/console.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/console_io.h"

namespace lev2bmp {
namespace {

// Off a terminal a run may print tens of thousands of progress lines; they
// leave in pieces of this size rather than one write a line.
constexpr size_t PendingLimit = 64 * 1024;
// The room for output not yet written: a piece of PendingLimit and the text
// that reaches past it. A longer text is written at once.
constexpr size_t PendingRoom = PendingLimit + 4096;

// What an interrupt needs of the output, kept where a signal handler (or, on
// Windows, the thread of a console event) can read it: the descriptor whose
// last written byte ended no line, -1 for none; and whether an interrupt has
// come, after which nothing more is written.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> openLineFd{-1};
std::atomic<bool> interrupted{false};

}  // namespace

Console StandardConsole() {
  Console console;
  console.terminal = IsTerminal(console.outputFd);
  if (console.terminal) console.terminalWidth = TerminalWidth(console.outputFd);
  console.outputMayBeUnseen = !IsScreen(console.outputFd);
  console.personCanAnswer = PersonCanAnswer(console.inputFd, console.outputFd);
  return console;
}

namespace {

// Writes text out (or to the capture) as it stands.
void Emit(Console& console, std::string_view text) {
  if (text.empty()) return;
  if (console.capture != nullptr) {
    console.capture->append(text);
  } else if (interrupted.load()) {
    // The interrupt has ended the line; the process is ending.
  } else if (!console.outputClosed && console.outputError == 0) {
    // Open while the write lasts: an interrupt may cut it anywhere.
    openLineFd.store(console.outputFd);
    int error = WriteStream(console.outputFd, text);
    if (text.back() == '\n') openLineFd.store(-1);
    if (error == EPIPE) {
      console.outputClosed = true;
    } else {
      console.outputError = error;
    }
  }
}

// Room for n more bytes after the pending ones, made by writing those out
// when needed; false when n bytes are more than the room can ever hold.
bool MakeRoom(Console& console, size_t n) {
  if (console.pending.size() != PendingRoom) console.pending.resize(PendingRoom);
  if (PendingRoom - console.pendingSize >= n) return true;
  Flush(console);
  return n <= PendingRoom;
}

// Copies text to out, short texts in pieces of 16 bytes that compilers copy
// in place: a copy of any length would call the library for every line.
void CopyText(char* out, std::string_view text) {
  const size_t n = text.size();
  if (n < 16) {
    std::memcpy(out, text.data(), n);
    return;
  }
  for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(out + i, text.data() + i, 16);
  std::memcpy(out + n - 16, text.data() + n - 16, 16);
}

void Append(Console& console, std::string_view text) {
  if (!MakeRoom(console, text.size())) {
    Emit(console, text);
    return;
  }
  CopyText(console.pending.data() + console.pendingSize, text);
  console.pendingSize += text.size();
}

void Append(Console& console, char c) { Append(console, std::string_view(&c, 1)); }

}  // namespace

void Flush(Console& console) {
  Emit(console, std::string_view(console.pending.data(), console.pendingSize));
  console.pendingSize = 0;
}

namespace {

// The screen rows that a finished line of this many columns fills. A line of
// exactly the width fills one: the terminal wraps only when the next
// character comes, and a line end takes the cursor down without it.
int64_t RowsOfLine(const Console& console, int64_t columns) {
  if (console.terminalWidth <= 0 || columns == 0) return 1;
  return (columns + console.terminalWidth - 1) / console.terminalWidth;
}

// Keeps the count of rows below the mark. Off a terminal nothing is counted,
// since nothing there is ever cleared.
void CountRows(Console& console, std::string_view text) {
  if (!console.terminal) return;
  for (size_t end; (end = text.find('\n')) != std::string_view::npos;) {
    console.rowsSinceMark += RowsOfLine(console, console.column + static_cast<int64_t>(end));
    console.column = 0;
    text.remove_prefix(end + 1);
  }
  console.column += static_cast<int64_t>(text.size());
}

}  // namespace

void Print(Console& console, std::string_view text) {
  if (text.empty()) return;
  CountRows(console, text);
  Append(console, text);
  console.lineOpen = text.back() != '\n';
  if (console.pendingSize >= PendingLimit) Flush(console);
}

void LineEnd(Console& console) {
  CountRows(console, "\n");
  Append(console, '\n');
  console.lineOpen = false;
  if (console.terminal || console.pendingSize >= PendingLimit) Flush(console);
}

namespace {

// Writes the number's text into text (at least 24 bytes); returns its length.
size_t FormatInto(char* text, int64_t value) {
  char* p = text;
  if (value >= 0) *p++ = ' ';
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

// Clearing only from the mark down keeps the command the user typed and what
// stands above it, and replacing lines in place adds none to the scrollback.
// The mark is kept as a count of rows, not as a saved cursor position: the
// screen scrolls when the run starts on its last rows, and a saved position
// would then point too low. Input that the terminal echoes is not counted:
// the mark moves below an answered prompt, which stays on the screen.
void ClearScreen(Console& console) {
  if (!console.terminal) {
    if (console.lineOpen) LineEnd(console);
    return;
  }
  if (!console.marked) {
    if (console.lineOpen) LineEnd(console);
    console.marked = true;
    console.rowsSinceMark = 0;
    console.column = 0;
    return;
  }
  // The cursor stays on a row's last column until the next character comes,
  // so an open line of exactly the width has not wrapped yet.
  int64_t up = console.rowsSinceMark;
  if (console.column > 0) up += RowsOfLine(console, console.column) - 1;
  Append(console, '\r');
  if (up > 0) {
    Append(console, "\x1b[");
    Append(console, std::to_string(up));
    Append(console, 'A');
  }
  Append(console, "\x1b[J");
  console.rowsSinceMark = 0;
  console.column = 0;
  console.lineOpen = false;
}

void ShowProgressLine(Console& console, std::string_view prefix, int64_t number) {
  if (console.terminal) {
    ClearScreen(console);
    Print(console, prefix);
    PrintNumber(console, number);
    LineEnd(console);
    return;
  }
  // Off a terminal clearing only ends an open line.
  if (console.lineOpen) Append(console, '\n');
  console.lineOpen = false;
  constexpr size_t NumberRoom = 24;
  if (!MakeRoom(console, prefix.size() + NumberRoom + 1)) {
    Print(console, prefix);
    PrintNumber(console, number);
    LineEnd(console);
    return;
  }
  // The number is formatted where it goes: a text stepped in place and then
  // copied would be read in pieces wider than the bytes just written to it,
  // which the processor makes wait until those are stored.
  char* out = console.pending.data() + console.pendingSize;
  CopyText(out, prefix);
  const size_t numberSize = FormatInto(out + prefix.size(), number);
  out[prefix.size() + numberSize] = '\n';
  console.pendingSize += prefix.size() + numberSize + 1;
  if (console.pendingSize >= PendingLimit) Flush(console);
}

bool ReadLine(Console& console, std::string& line) {
  Flush(console);
  line.clear();
  bool whole = true;
  for (;;) {
    char c;
    if (ReadStreamByte(console.inputFd, c) <= 0 || c == '\n') break;
    if (line.size() == LongestTypedLine) {
      whole = false;
      break;
    }
    line.push_back(c);
  }
  if (console.terminal && console.marked) {
    // The terminal has echoed the answer and its line end: the prompt and the
    // answer stay above, and the run's later lines are counted from here.
    console.rowsSinceMark = 0;
    console.column = 0;
    console.lineOpen = false;
  }
  return whole;
}

void EndLineOnInterrupt() {
  if (interrupted.exchange(true)) return;
  const int fd = openLineFd.load();
  if (fd >= 0) WriteStream(fd, "\n");
}

void RepeatOnError(Console& console, std::string_view message) {
  Flush(console);
  std::string line = "lev2bmp: ";
  line.append(message);
  line.push_back('\n');
  WriteStream(console.errorFd, line);
}

void ReportError(Console& console, std::string_view message) {
  if (console.lineOpen) LineEnd(console);
  RepeatOnError(console, message);
}

bool ShowStatusOnError(Console& console, std::string_view text) {
  if (console.capture != nullptr || console.lineOpen || !IsTerminal(console.errorFd)) return false;
  Flush(console);
  WriteStream(console.errorFd, text);
  return true;
}

}  // namespace lev2bmp
