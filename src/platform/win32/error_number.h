// Win32 error codes as the error numbers (errno values) that the platform
// layer's messages are worded from, so that a message reads the same on every
// system: "cannot open X: No such file or directory".
#pragma once

namespace lev2bmp {

/// The error number that stands for a Win32 error code (a GetLastError value);
/// EIO for a code with no closer one.
int ErrorNumberOf(unsigned long systemError);

/// ErrorNumberOf(GetLastError()).
int LastErrorNumber();

}  // namespace lev2bmp
