// How a run ends early. Both kinds are thrown and unwind to main, so that every
// open file is closed by its owner's destructor before anything is printed.
#pragma once

#include <string>

namespace lev2bmp {

/// A stop the user sees on standard output: the message, a line end, "? " and a
/// wait for one typed line. Thrown by the missing-file stop and the oversize stop.
struct RunStop {
  std::string message;
};

/// An error of our own wording: one line "lev2bmp: message" on standard error.
struct RunError {
  std::string message;
};

/// How a run that did not complete ended, as a front end shows it: a stop (its
/// message on standard output, "? " and the wait) or an error (one line on
/// standard error).
struct RunEnding {
  bool stopped = false;
  std::string message;
};

/// Inside a catch block: the ending of the exception in flight. A RunStop is a
/// stop; a RunError, std::bad_alloc ("out of memory") and any other
/// std::exception (its text) are errors. Rethrows anything else.
RunEnding CurrentRunEnding();

/// Throws RunError with the message.
[[noreturn]] void Fail(std::string message);

/// Throws RunError "<what> <name>: <strerror(errorNumber)>".
[[noreturn]] void FailSystem(const std::string& what, const std::string& name, int errorNumber);

}  // namespace lev2bmp
