#include "driver/program.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "driver/conversion_run.h"
#include "platform/run_failure.h"

namespace lev2bmp {

namespace {

int RunAndReport(Console& console, std::string_view commandLineText) {
  try {
    ConversionRun(console, commandLineText);
    Flush(console);
    return 0;
  } catch (const RunStop& stop) {
    Print(console, stop.message);
    LineEnd(console);
    Print(console, "? ");
    // What is typed is not used; a line too long to read ends the wait too.
    std::string typed;
    if (!ReadLine(console, typed)) ReportError(console, TypedLineTooLong);
    Flush(console);
    return 1;
  } catch (const RunError& error) {
    ReportError(console, error.message);
  } catch (const std::bad_alloc&) {
    ReportError(console, "out of memory");
  } catch (const std::exception& error) {
    ReportError(console, error.what());
  }
  return 1;
}

}  // namespace

int RunProgram(Console& console, std::string_view commandLineText) {
  int status = RunAndReport(console, commandLineText);
  Flush(console);
  // The run has done its work; only now is a lost output reported, so that a
  // full disk under standard output never costs the bitmap.
  if (console.outputError != 0) {
    ReportError(console, std::string("cannot write to standard output: ") +
                             std::strerror(console.outputError));
    status = 1;
  }
  return status;
}

}  // namespace lev2bmp
