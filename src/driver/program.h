// The program around one run: the command-line text in, console output and an
// exit status out. The command-line main and any other front end call it.
#pragma once

#include <string_view>

#include "console/console.h"
#include "driver/conversion_run.h"

namespace lev2bmp {

/// Runs the conversion for commandLineText and turns its way of ending into
/// console output: a stop's message, "? " and its wait, or one error line on
/// standard error. Returns the exit status: 0 after a complete run, 1 after a
/// stop or an error, and after a complete run whose standard output could not
/// be written (reported then on standard error; a closed pipe is no error).
/// The whole text "--help" or "--version" prints the usage text or the
/// version instead and returns 0.
/// outcome and options go to the run (see ConversionRun).
int RunProgram(Console& console, std::string_view commandLineText, RunOutcome& outcome,
               const RunOptions& options = {});

/// RunProgram for a front end that reads nothing of the run's outcome.
int RunProgram(Console& console, std::string_view commandLineText);

}  // namespace lev2bmp
