// The console: every byte the program shows the user, and every line it reads.
// Output is buffered and written at line ends on a terminal, at waits and at the
// end otherwise; the unit remembers whether a printed line is still unfinished.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lev2bmp {

/// Where a capturing console's text goes and what it reads. The browser's
/// page shows what it captured; the tests compare it.
struct CaptureSettings {
  /// Messages for standard error are appended here; null: they go to the
  /// process's standard error.
  std::string* errors = nullptr;
  /// What ReadLine reads, as if typed; its end is the end of input.
  std::string typed;
  /// Whether the capture stands for a terminal of this many columns (0:
  /// a terminal that gives no width): clearings are then real, and lines
  /// show at once.
  bool terminal = false;
  int terminalWidth = 0;
};

/// The console of one run. Its settings are given once, by StandardConsole or
/// CapturingConsole; everything else is the state the functions below keep.
class Console {
 public:
  Console(Console&&) = default;
  Console& operator=(Console&&) = default;

 private:
  Console() = default;

  friend Console StandardConsole(std::string_view programName);
  friend Console CapturingConsole(std::string& output, CaptureSettings settings);
  friend void ClearScreen(Console& console);
  friend void ShowProgressLine(Console& console, std::string_view prefix, int64_t number);
  friend void Flush(Console& console);
  friend bool ReadLine(Console& console, std::string& line);
  friend void ReportError(Console& console, std::string_view message);
  friend bool ShowStop(Console& console, std::string_view message);
  friend bool LineOpen(const Console& console);
  friend int OutputError(const Console& console);
  friend bool ShowStatusOnError(Console& console, std::string_view text);
  friend struct ConsoleText;

  // Settings, fixed at construction.
  // On a terminal the screen is really cleared and every line shows at once.
  bool terminal = false;
  // The terminal's width in columns, for counting wrapped rows; 0 when unknown.
  int terminalWidth = 0;
  // Output goes to a file, a pipe or a device, where no one may see it, so a
  // stop's message is repeated on standard error. Never set when capturing.
  bool outputMayBeUnseen = false;
  // What a message of standard error starts with, before ": ".
  std::string programName = "lev2bmp";
  // Output, errors and typed input are the process's standard streams; when
  // unset, output goes to capture, errors to capturedErrors (or the
  // standard stream) and lines are read from typed.
  bool standardStreams = false;
  std::string* capture = nullptr;
  std::string* capturedErrors = nullptr;
  std::string typed;
  size_t typedRead = 0;

  // State.
  // Something has been printed since the last line end.
  bool lineOpen = false;
  // On a terminal: the first clearing has marked where the run's output begins.
  bool marked = false;
  // On a terminal: the screen rows finished since the mark, wrapped rows included.
  int64_t rowsSinceMark = 0;
  // On a terminal: the bytes printed since the last line end (one column each).
  int64_t column = 0;
  // Output not yet written: the first pendingSize bytes of pending, which
  // keeps one length once it is first used.
  std::string pending;
  size_t pendingSize = 0;
  // The reader of the output has gone (a closed pipe): output is dropped.
  bool outputClosed = false;
  // The error number of the first failed write of output, 0 while none has
  // failed; later output is dropped.
  int outputError = 0;
};

/// The longest line that ReadLine takes, line end not counted.
constexpr size_t LongestTypedLine = 4096;
/// The error for a longer one.
inline constexpr std::string_view TypedLineTooLong = "the typed line is longer than 4096 bytes";

/// A console on the process's standard streams; a terminal when standard
/// output is one (its terminal sequences switched on where a system needs
/// that), with that terminal's width (0 when it gives none), whose messages on
/// standard error start with programName. Never fails: a stream that cannot
/// be asked counts as no terminal.
Console StandardConsole(std::string_view programName = "lev2bmp");

/// A console whose output is appended to output (which must outlive it) and
/// which reads and reports as settings say. No one answers its stops.
Console CapturingConsole(std::string& output, CaptureSettings settings = {});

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
/// bitmap does not depend on: it is kept for OutputError (a closed pipe is no
/// error and only drops later output), for the program to report at the end.
void Flush(Console& console);

/// Flushes, then reads one line up to a line end or the end of input into
/// line, without the line end; the end of input or a read error ends the
/// line. Returns false, having read no further, when the line is longer than
/// LongestTypedLine.
bool ReadLine(Console& console, std::string& line);

/// Ends an unfinished output line, flushes, and writes "lev2bmp: message" (the
/// console's program name) and a
/// line end to standard error: an error, or what the user should know while
/// the run goes on. A failed write of the error is not reported.
void ReportError(Console& console, std::string_view message);

/// A stop: prints message, a line end and "? ", and repeats the message on
/// standard error when the output may be out of sight (a batch loop's >
/// /dev/null must not hide which file is missing). Then, only when a person
/// can see the terminal and answer it at this moment, waits for one typed
/// line, which is not used; otherwise the wait is answered at once, and on a
/// screen the line is ended so that what comes next starts on its own.
/// Returns false when the typed line was longer than LongestTypedLine.
bool ShowStop(Console& console, std::string_view message);

/// Whether something has been printed since the last line end.
bool LineOpen(const Console& console);

/// The error number of the first failed write of output; 0 when none failed.
int OutputError(const Console& console);

/// Where the console is on the standard streams, standard error is a
/// terminal and no output line is unfinished: flushes, writes text to
/// standard error as it stands (a status that the caller overwrites and
/// erases in place) and returns true. Elsewhere writes nothing and returns
/// false.
bool ShowStatusOnError(Console& console, std::string_view text);

/// For an interrupt: ends the line that the output written last left
/// unfinished (on a terminal, the progress line; in a log, the line cut
/// there), and drops all later output. Async-signal-safe.
void EndLineOnInterrupt();

}  // namespace lev2bmp
