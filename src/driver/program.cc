/*
 * Either prints the usage or version text or runs one conversion, and turns the ending into
 * console output and an exit status. RunAndReport catches whatever the run throws, while the
 * caller's outcome keeps what was filled in before that. Both ways then meet in one last flush and
 * output check, which can still turn a 0 into a 1.
 */
#include "driver/program.h"

#include <cstring>
#include <string>

#include "base/run_failure.h"
#include "driver/conversion_run.h"

namespace lev2bmp {
namespace {

constexpr std::string_view UsageText =
    "Usage: lev2bmp LEVEL\n"
    "       lev2bmp --help | --version\n"
    "\n"
    "Converts one level of a 16-colour EGA tile game into a 4-bit Windows bitmap.\n"
    "\n"
    "LEVEL  the level file's name: the arguments joined by blanks, upper-cased.\n"
    "       With none, or one shorter than 4 characters, lev2bmp asks for a name.\n"
    "Reads  EGAHEAD.XYZ, EGALATCH.XYZ and EGASPRIT.XYZ (XYZ: LEVEL's last 3\n"
    "       characters), in the directory that all but LEVEL's last 11 characters\n"
    "       name (the current one for shorter names), in any letter case.\n"
    "Writes LEVEL with BMP in place of XYZ, and TEMP.000 while it runs.\n"
    "Exit   0 when the bitmap is complete, 1 after a stop or an error.\n"
    "\n"
#ifdef _WIN32
    "README.txt and lev2bmp.txt, beside lev2bmp.exe, tell more.\n";
#else
    "The manual page tells more: man lev2bmp\n";
#endif

// Only the whole command line counts, so that any other text, even
// " --help", stays a level name as before.
bool PrintedInformation(Console& console, std::string_view commandLineText) {
  if (commandLineText == "--help") {
    Print(console, UsageText);
  } else if (commandLineText == "--version") {
    Print(console, "lev2bmp " LEV2BMP_VERSION "\n");
  } else {
    return false;
  }
  Flush(console);
  return true;
}

int RunAndReport(Console& console, std::string_view commandLineText, RunOutcome& outcome,
                 const RunOptions& options) {
  try {
    ConversionRun(console, commandLineText, outcome, options);
    Flush(console);
    return 0;
  } catch (...) {
    // Reads the exception being handled, so it must be called inside this handler.
    const RunEnding ending = CurrentRunEnding();
    if (!ending.stopped) {
      ReportError(console, ending.message);
      return 1;
    }
    // A stop shows its message and waits for a line; when that fails as too long, the error is
    // reported as well, and the status is 1 either way.
    if (!ShowStop(console, ending.message)) ReportError(console, TypedLineTooLong);
    return 1;
  }
}

}  // namespace

int RunProgram(Console& console, std::string_view commandLineText) {
  RunOutcome outcome;
  // Picks the overload with an outcome and its default options; what the run filled in is dropped
  // on return.
  return RunProgram(console, commandLineText, outcome);
}

int RunProgram(Console& console, std::string_view commandLineText, RunOutcome& outcome,
               const RunOptions& options) {
  // When information was printed, no run starts and outcome stays untouched.
  int status = PrintedInformation(console, commandLineText)
                   ? 0
                   : RunAndReport(console, commandLineText, outcome, options);
  // An ending by exception has not been flushed by RunAndReport, so this must come before the
  // output check.
  Flush(console);
  // The run has done its work; only now is a lost output reported, so that a
  // full disk under standard output never costs the bitmap.
  if (OutputError(console) != 0) {
    ReportError(console, std::string("cannot write to standard output: ") +
                             std::strerror(OutputError(console)));
    status = 1;
  }
  return status;
}

}  // namespace lev2bmp
