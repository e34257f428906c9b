// What the program needs of its process before a run begins: signals that
// should be ordinary errors, interrupts that end the run cleanly, and the
// command line as one text.
#pragma once

#include <string>

namespace lev2bmp {

/// Opens the null device on standard streams that are closed, so that no file
/// of the run can take their place, and makes a file-size limit and a closed
/// pipe ordinary write errors instead of signals that kill the process.
/// Interrupts (SIGINT, SIGTERM and SIGHUP that are not ignored; on Windows
/// Ctrl-C, Ctrl-Break and closing the console) then end the run as an error
/// does: an unfinished output line is ended, "lev2bmp: interrupted" goes to
/// standard error, and the process ends as the interrupt itself would have
/// ended it. What the run has written stays. endLine, called first when an
/// interrupt comes, ends the unfinished line; it must be async-signal-safe.
void PrepareProcess(void (*endLine)());

/// Keeps interrupts waiting while it lives. A file that only this run knows
/// of (the work file under its unique name, before it is renamed into place)
/// is made and given its name within one, so that no interrupt can leave it.
struct InterruptsHeld {
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

/// The text after the program's name: the arguments joined by single blanks.
std::string CommandLineText(int argc, char** argv);

}  // namespace lev2bmp
