/*
 * Turns Win32 error codes into errno values through one switch, on which the other functions here
 * rest, directly or through each other. Its 0 for an unlisted code stays inside: callers get EIO,
 * false or a thrown message instead. Adding a case therefore also changes how FailWin32 words that
 * failure.
 */
#include "platform/win32/error_number.h"

#include <windows.h>

#include <cerrno>

#include "base/run_failure.h"

namespace lev2bmp {

namespace {

// The error number of the code; 0 for a code with none.
int MappedErrorNumber(unsigned long systemError) {
  switch (systemError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    // A name Windows cannot hold: <>:"|?* or a control character in it.
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    // A held lock and a denied file look alike once mapped, so Lock tests the raw code first.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT:
      return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_BUSY:
    case ERROR_USER_MAPPED_FILE:
      return EBUSY;
    default:
      // Free to mean "unlisted", since errno constants are positive.
      return 0;
  }
}

}  // namespace

int ErrorNumberOf(unsigned long systemError) {
  const int mapped = MappedErrorNumber(systemError);
  return mapped != 0 ? mapped : EIO;
}

// Call it straight after the failure: another Win32 call may overwrite the thread's last error.
int LastErrorNumber() { return ErrorNumberOf(GetLastError()); }

bool HasErrorNumber(unsigned long systemError) { return MappedErrorNumber(systemError) != 0; }

void FailWin32(const std::string& what, const std::string& name, unsigned long systemError) {
  // Relies on FailSystem not returning. ERROR_CRC (23) is unlisted, so it skips this and ends in
  // "Windows error 23".
  if (HasErrorNumber(systemError)) FailSystem(what, name, ErrorNumberOf(systemError));
  Fail(what + " " + name + ": Windows error " + std::to_string(systemError));
}

}  // namespace lev2bmp
