#include "platform/console_io.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/win32/error_number.h"
#include "platform/win32/wide_text.h"

// The descriptors are the C runtime's, so that the console unit and the tests
// name streams the same way on every system; each call reaches the system
// handle behind its descriptor and uses it directly, which also keeps the
// runtime's text mode from turning line ends into CR LF.
namespace lev2bmp {
namespace {

// What the runtime gives for a standard stream the process was started without.
const HANDLE NoStream = reinterpret_cast<HANDLE>(intptr_t{-2});

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// The console's output mode from before the run, put back when the process
// ends so that the window's next program finds it as it was.
HANDLE restoredConsole = INVALID_HANDLE_VALUE;
DWORD restoredMode = 0;

void RestoreConsoleMode() { SetConsoleMode(restoredConsole, restoredMode); }

// Console input arrives as UTF-16 lines and is handed out byte by byte as UTF-8.
std::string consoleInput;
size_t consoleInputAt = 0;

bool FillConsoleInput(HANDLE handle, int& result) {
  wchar_t wide[1024];
  DWORD got = 0;
  if (!ReadConsoleW(handle, wide, 1024, &got, nullptr)) {
    result = -LastErrorNumber();
    return false;
  }
  // Ctrl+Z at the start of a line is the end of input typed at a console.
  if (got == 0 || wide[0] == L'\x1a') {
    result = 0;
    return false;
  }
  consoleInput = Utf8Text(std::wstring_view(wide, got));
  consoleInputAt = 0;
  return true;
}

}  // namespace

// A console is a terminal only when it interprets the sequences that move the
// cursor and erase: virtual-terminal processing is switched on here (Windows
// 10 and later), with the wrap at a row's end delayed until the next
// character, as on a POSIX terminal, so that rows are counted alike. An older
// console gets the plain lines of redirected output.
bool IsTerminal(int fd) {
  HANDLE handle = HandleOf(fd);
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) return false;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handle, &info)) return true;  // console input
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 ||
      (mode & DISABLE_NEWLINE_AUTO_RETURN) == 0) {
    const DWORD terminal = mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    if (!SetConsoleMode(handle, terminal | DISABLE_NEWLINE_AUTO_RETURN) &&
        !SetConsoleMode(handle, terminal)) {
      return false;
    }
    if (restoredConsole == INVALID_HANDLE_VALUE) {
      restoredConsole = handle;
      restoredMode = mode;
      std::atexit(RestoreConsoleMode);
    }
  }
  return true;
}

bool IsScreen(int fd) { return IsConsole(HandleOf(fd)); }

// A console has no background jobs: a program attached to it can always be answered.
bool PersonCanAnswer(int inputFd, int outputFd) {
  return IsConsole(HandleOf(inputFd)) && IsConsole(HandleOf(outputFd));
}

// Text wraps at the width of the screen buffer, which may be wider than the window.
int TerminalWidth(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(HandleOf(fd), &info)) return 0;
  return info.dwSize.X;
}

int WriteStream(int fd, std::string_view bytes) {
  HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == NoStream) return EBADF;
  if (IsConsole(handle)) {
    // A console shows UTF-16 whatever its code page, so names outside ASCII
    // appear as typed. A line end goes out as CR LF, as a POSIX terminal
    // shows it: the delayed wrap leaves a line feed without its return.
    std::wstring wide;
    for (wchar_t c : WideText(bytes)) {
      if (c == L'\n') wide.push_back(L'\r');
      wide.push_back(c);
    }
    std::wstring_view left = wide;
    while (!left.empty()) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(left.size(), 8192));
      DWORD written = 0;
      if (!WriteConsoleW(handle, left.data(), chunk, &written, nullptr)) return LastErrorNumber();
      if (written == 0) return EIO;
      left.remove_prefix(written);
    }
    return 0;
  }
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return LastErrorNumber();
    if (written == 0) return EIO;
    bytes.remove_prefix(written);
  }
  return 0;
}

int ReadStreamByte(int fd, char& c) {
  HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == NoStream) return 0;
  if (IsConsole(handle)) {
    if (consoleInputAt == consoleInput.size()) {
      int result = 0;
      if (!FillConsoleInput(handle, result)) return result;
    }
    c = consoleInput[consoleInputAt++];
    return 1;
  }
  DWORD got = 0;
  if (!ReadFile(handle, &c, 1, &got, nullptr)) {
    // A pipe whose writer has gone is the end of input.
    DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return -ErrorNumberOf(error);
  }
  return static_cast<int>(got);
}

}  // namespace lev2bmp
