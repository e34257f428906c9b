#include "console/console.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

#include "platform/console_io.h"

namespace lev2bmp {
namespace {

// Off a terminal a run may print tens of thousands of progress lines; they
// leave in pieces of this size rather than one write a line.
constexpr size_t PendingLimit = 64 * 1024;
// The room for output not yet written: a piece of PendingLimit and the text
// that reaches past it. A longer text is written at once.
constexpr size_t PendingRoom = PendingLimit + 4096;

// What an interrupt needs of the process's standard output, kept where a
// signal handler (or, on Windows, the thread of a console event) can read
// it: whether its last written byte ended no line; and whether an interrupt
// has come, after which nothing more is written. They belong to the
// process's one standard output, not to a console: only a console on the
// standard streams touches them.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> outputLineOpen{false};
std::atomic<bool> interrupted{false};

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

// Writes the number's text into text (at least 24 bytes); returns its length.
size_t FormatInto(char* text, int64_t value) {
  char* p = text;
  if (value >= 0) *p++ = ' ';
  p = std::to_chars(p, text + 22, value).ptr;
  *p++ = ' ';
  return static_cast<size_t>(p - text);
}

constexpr size_t NumberRoom = 24;

}  // namespace

// The console's inner steps. Every byte of output takes one path: it is
// placed in the pending buffer (Place, then Printed) or, when longer than the
// buffer, written at once; Printed keeps the count of rows and whether a line
// is open, and Emit hands bytes to the capture or the stream.
struct ConsoleText {
  // Writes text out (or to the capture) as it stands.
  static void Emit(Console& console, std::string_view text) {
    if (text.empty()) return;
    if (!console.standardStreams) {
      console.capture->append(text);
    } else if (interrupted.load()) {
      // The interrupt has ended the line; the process is ending.
    } else if (!console.outputClosed && console.outputError == 0) {
      // Open while the write lasts: an interrupt may cut it anywhere.
      outputLineOpen.store(true);
      int error = WriteStream(StandardStream::Output, text);
      if (text.back() == '\n') outputLineOpen.store(false);
      if (error == EPIPE) {
        console.outputClosed = true;
      } else {
        console.outputError = error;
      }
    }
  }

  // Writes "lev2bmp: message" and a line end where the console's errors go.
  static void WriteError(Console& console, std::string_view message) {
    std::string line = console.programName + ": ";
    line.append(message);
    line.push_back('\n');
    if (!console.standardStreams && console.capturedErrors != nullptr) {
      console.capturedErrors->append(line);
    } else {
      WriteStream(StandardStream::Error, line);
    }
  }

  // Room for n more bytes after the pending ones, made by writing those out
  // when needed; null when n bytes are more than the room can ever hold.
  static char* Place(Console& console, size_t n) {
    if (console.pending.size() != PendingRoom) console.pending.resize(PendingRoom);
    if (PendingRoom - console.pendingSize < n) {
      Flush(console);
      if (n > PendingRoom) return nullptr;
    }
    return console.pending.data() + console.pendingSize;
  }

  // The screen rows that a finished line of this many columns fills. A line
  // of exactly the width fills one: the terminal wraps only when the next
  // character comes, and a line end takes the cursor down without it.
  static int64_t RowsOfLine(const Console& console, int64_t columns) {
    if (console.terminalWidth <= 0 || columns == 0) return 1;
    return (columns + console.terminalWidth - 1) / console.terminalWidth;
  }

  // Keeps the count of rows below the mark. Off a terminal nothing is
  // counted, since nothing there is ever cleared.
  static void CountRows(Console& console, std::string_view text) {
    if (!console.terminal) return;
    for (size_t end; (end = text.find('\n')) != std::string_view::npos;) {
      console.rowsSinceMark += RowsOfLine(console, console.column + static_cast<int64_t>(end));
      console.column = 0;
      text.remove_prefix(end + 1);
    }
    console.column += static_cast<int64_t>(text.size());
  }

  // Takes the n bytes of text just placed after the pending ones (or, when
  // placed is false, written out by the caller) as printed.
  static void Printed(Console& console, std::string_view text, bool placed) {
    CountRows(console, text);
    console.lineOpen = text.back() != '\n';
    if (placed) console.pendingSize += text.size();
  }

  // The one way text is printed: buffered, or written at once when it is
  // longer than the buffer. A line end shows at once on a terminal.
  static void Put(Console& console, std::string_view text, bool lineShows) {
    if (text.empty()) return;
    if (char* out = Place(console, text.size())) {
      CopyText(out, text);
      Printed(console, text, true);
    } else {
      Printed(console, text, false);
      Emit(console, text);
    }
    if (console.pendingSize >= PendingLimit || (lineShows && console.terminal)) Flush(console);
  }

  // Bytes for the terminal that move the cursor or erase, and print nothing.
  static void PutControl(Console& console, std::string_view text) {
    if (char* out = Place(console, text.size())) {
      CopyText(out, text);
      console.pendingSize += text.size();
    }
  }
};

Console StandardConsole(std::string_view programName) {
  Console console;
  console.programName = programName;
  console.standardStreams = true;
  console.terminal = EnableTerminal(StandardStream::Output);
  if (console.terminal) console.terminalWidth = TerminalWidth(StandardStream::Output);
  console.outputMayBeUnseen = !IsScreen(StandardStream::Output);
  return console;
}

Console CapturingConsole(std::string& output, CaptureSettings settings) {
  Console console;
  console.capture = &output;
  console.capturedErrors = settings.errors;
  console.typed = std::move(settings.typed);
  console.terminal = settings.terminal;
  console.terminalWidth = settings.terminal ? settings.terminalWidth : 0;
  return console;
}

void Flush(Console& console) {
  ConsoleText::Emit(console, std::string_view(console.pending.data(), console.pendingSize));
  console.pendingSize = 0;
}

void Print(Console& console, std::string_view text) { ConsoleText::Put(console, text, false); }

void LineEnd(Console& console) { ConsoleText::Put(console, "\n", true); }

std::string FormatNumber(int64_t value) {
  char text[NumberRoom];
  return std::string(text, FormatInto(text, value));
}

void PrintNumber(Console& console, int64_t value) {
  char text[NumberRoom];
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
  if (console.column > 0) up += ConsoleText::RowsOfLine(console, console.column) - 1;
  std::string control = "\r";
  if (up > 0) control += "\x1b[" + std::to_string(up) + "A";
  control += "\x1b[J";
  ConsoleText::PutControl(console, control);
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
  // Off a terminal clearing only ends an open line, and the line is placed
  // whole. The number is formatted where it goes: a text stepped in place
  // and then copied would be read in pieces wider than the bytes just
  // written to it, which the processor makes wait until those are stored.
  const bool endOpenLine = console.lineOpen;
  const size_t most = (endOpenLine ? 1 : 0) + prefix.size() + NumberRoom + 1;
  char* const out = ConsoleText::Place(console, most);
  if (out == nullptr) {
    ClearScreen(console);
    Print(console, prefix);
    PrintNumber(console, number);
    LineEnd(console);
    return;
  }
  char* p = out;
  if (endOpenLine) *p++ = '\n';
  CopyText(p, prefix);
  p += prefix.size();
  p += FormatInto(p, number);
  *p++ = '\n';
  ConsoleText::Printed(console, std::string_view(out, static_cast<size_t>(p - out)), true);
  if (console.pendingSize >= PendingLimit) Flush(console);
}

bool ReadLine(Console& console, std::string& line) {
  Flush(console);
  line.clear();
  bool whole = true;
  for (;;) {
    char c;
    if (console.standardStreams) {
      if (ReadInputByte(c) <= 0) break;
    } else {
      if (console.typedRead == console.typed.size()) break;
      c = console.typed[console.typedRead++];
    }
    if (c == '\n') break;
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
  if (outputLineOpen.load()) WriteStream(StandardStream::Output, "\n");
}

void ReportError(Console& console, std::string_view message) {
  if (console.lineOpen) LineEnd(console);
  Flush(console);
  ConsoleText::WriteError(console, message);
}

// Whether anyone can answer is asked at the stop, not when the run began:
// the shell may have sent the job to the background, or brought it back,
// since. With no one to answer (a script, a pipe, a background job, which
// reading the terminal would stop) the wait is answered at once, as closed
// input answers it; the line of "? " is then ended on a screen, or the
// shell's prompt would follow it on that line.
bool ShowStop(Console& console, std::string_view message) {
  Print(console, message);
  LineEnd(console);
  Print(console, "? ");
  if (console.outputMayBeUnseen) {
    // The message is already printed; it stands repeated where it can be
    // seen, the line of "? " left as it is.
    Flush(console);
    ConsoleText::WriteError(console, message);
  }
  bool whole = true;
  if (console.standardStreams && PersonCanAnswer()) {
    std::string typed;
    whole = ReadLine(console, typed);
  } else if (console.standardStreams && !console.outputMayBeUnseen) {
    LineEnd(console);
  }
  Flush(console);
  return whole;
}

bool ShowStatusOnError(Console& console, std::string_view text) {
  if (!console.standardStreams || console.lineOpen || !IsTerminal(StandardStream::Error)) {
    return false;
  }
  Flush(console);
  WriteStream(StandardStream::Error, text);
  return true;
}

bool LineOpen(const Console& console) { return console.lineOpen; }

int OutputError(const Console& console) { return console.outputError; }

}  // namespace lev2bmp
