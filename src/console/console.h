// The console: every byte the program shows the user, and every line it reads.
// Output is buffered and written at line ends on a terminal, at waits and at the
// end otherwise; the unit remembers whether a printed line is still unfinished.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lev2bmp {

struct Console {
  int outputFd = 1;
  int inputFd = 0;
  int errorFd = 2;
  /// On a terminal the screen is really cleared and every line shows at once.
  bool terminal = false;
  /// Output goes to a file, a pipe or a device, where no one may see it, so a
  /// message that must be seen is repeated on standard error. A console that
  /// captures its output for a caller to show leaves it unset.
  bool outputMayBeUnseen = false;
  /// A person sees the output and can answer on the input: both are the
  /// terminal and the run is in its foreground (on Windows: both are the
  /// console). Only then is a line waited for after a stop.
  bool personCanAnswer = false;
  /// When set, output is appended here instead of going to outputFd (tests).
  std::string* capture = nullptr;
  /// Something has been printed since the last line end.
  bool lineOpen = false;
  /// The terminal's width in columns, for counting wrapped rows; 0 when unknown.
  int terminalWidth = 0;
  /// On a terminal: the first clearing has marked where the run's output begins.
  bool marked = false;
  /// On a terminal: the screen rows finished since the mark, wrapped rows included.
  int64_t rowsSinceMark = 0;
  /// On a terminal: the bytes printed since the last line end (one column each).
  int64_t column = 0;
  /// Output not yet written: the first pendingSize bytes of pending, which
  /// keeps one length once it is first used.
  std::string pending;
  size_t pendingSize = 0;
  /// The reader of the output has gone (a closed pipe): output is dropped.
  bool outputClosed = false;
  /// The error number of the first failed write to outputFd, 0 while none
  /// has failed; later output is dropped.
  int outputError = 0;
};

/// The longest line that ReadLine takes, line end not counted.
constexpr size_t LongestTypedLine = 4096;
/// The error for a longer one.
inline constexpr std::string_view TypedLineTooLong = "the typed line is longer than 4096 bytes";

/// A console on the process's standard streams; terminal when stdout is a tty,
/// with that terminal's width (0 when it gives none), and with what the
/// system tells of who may see and answer it.
Console StandardConsole();

/// Prints text as it stands, with no line end.
void Print(Console& console, std::string_view text);

/// Ends the current line.
void LineEnd(Console& console);

/// " 5 " for 5, "-5 " for -5: a leading blank or minus sign, and a trailing blank.
std::string FormatNumber(int64_t value);

/// Prints FormatNumber(value).
void PrintNumber(Console& console, int64_t value);

/// On a terminal, the first call ends an unfinished line and marks the start
/// of a line as where the run's output begins; every later call moves the
/// cursor back to the mark and erases from there to the end of the screen,
/// leaving what stands above the mark. Elsewhere, ends an unfinished line and
/// prints nothing when there is none.
void ClearScreen(Console& console);

/// ClearScreen, then prefix and FormatNumber(number) printed as a whole line:
/// the tile pass shows one such line for every tile number, tens of thousands
/// in a large level, and off a terminal this costs one copy.
void ShowProgressLine(Console& console, std::string_view prefix, int64_t number);

/// Writes out buffered output. A failed write never stops the run, which the
/// bitmap does not depend on: it is kept in outputError (a closed pipe only
/// sets outputClosed), for the program to report at the end.
void Flush(Console& console);

/// Flushes, then reads one line up to a line end or the end of input into
/// line, without the line end; the end of input or a read error ends the
/// line. Returns false, having read no further, when the line is longer than
/// LongestTypedLine.
bool ReadLine(Console& console, std::string& line);

/// For an interrupt: ends the line that the output written last left
/// unfinished (on a terminal, the progress line; in a log, the line cut
/// there), and drops all later output. Async-signal-safe.
void EndLineOnInterrupt();

/// Ends an unfinished output line, flushes, and writes "lev2bmp: message" and a
/// line end to standard error: an error, or what the user should know while
/// the run goes on.
void ReportError(Console& console, std::string_view message);

/// Flushes, then writes "lev2bmp: message" and a line end on standard error,
/// leaving an unfinished output line as it is: a message already printed,
/// repeated where it can be seen.
void RepeatOnError(Console& console, std::string_view message);

/// Where standard error is a terminal, output is not captured and no output
/// line is unfinished: flushes, writes text to standard error as it stands
/// (a status that the caller overwrites and erases in place) and returns
/// true. Elsewhere writes nothing and returns false.
bool ShowStatusOnError(Console& console, std::string_view text);

}  // namespace lev2bmp
