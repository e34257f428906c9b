// Win32 error codes as the error numbers (errno values) that the platform
// layer's messages are worded from, so that a message reads the same on every
// system: "cannot open X: No such file or directory".
#pragma once

#include <string>

namespace lev2bmp {

/// The error number that stands for a Win32 error code (a GetLastError value);
/// EIO for a code with no closer one.
int ErrorNumberOf(unsigned long systemError);

/// ErrorNumberOf(GetLastError()).
int LastErrorNumber();

/// Whether ErrorNumberOf has an error number of its own for the code.
bool HasErrorNumber(unsigned long systemError);

/// Throws RunError "<what> <name>: <reason>": the reason of the code's error
/// number, or, for a code with none, "Windows error <code>", so that the code
/// is not lost in EIO.
[[noreturn]] void FailWin32(const std::string& what, const std::string& name,
                            unsigned long systemError);

}  // namespace lev2bmp
