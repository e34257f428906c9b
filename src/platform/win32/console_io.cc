#include "platform/console_io.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/win32/error_number.h"
#include "platform/win32/wide_text.h"

// The streams are the process's standard handles, reached and used directly
// as the file layer uses its own, which also keeps the C runtime's text mode
// from turning line ends into CR LF. PrepareProcess gives a stream the
// process was started without the null device.
namespace lev2bmp {
namespace {

HANDLE HandleOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input:
      return GetStdHandle(STD_INPUT_HANDLE);
    case StandardStream::Output:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case StandardStream::Error:
      break;
  }
  return GetStdHandle(STD_ERROR_HANDLE);
}

bool IsStream(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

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

// A console takes the sequences that move the cursor and erase only with
// virtual-terminal processing on (Windows 10 and later); an older console
// gets the plain lines of redirected output.
bool IsTerminal(StandardStream stream) {
  DWORD mode = 0;
  if (!GetConsoleMode(HandleOf(stream), &mode)) return false;
  if (stream == StandardStream::Input) return true;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// The wrap at a row's end is delayed until the next character where the
// console allows it, as on a POSIX terminal, so that rows are counted alike.
bool EnableTerminal(StandardStream stream) {
  HANDLE handle = HandleOf(stream);
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) return false;
  if (stream == StandardStream::Input) return true;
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
  return IsTerminal(stream);
}

bool IsScreen(StandardStream stream) { return IsConsole(HandleOf(stream)); }

// A console has no background jobs, and a process has one console: a program
// whose input and output are both it can always be answered.
bool PersonCanAnswer() {
  return IsConsole(HandleOf(StandardStream::Input)) && IsConsole(HandleOf(StandardStream::Output));
}

// Text wraps at the width of the screen buffer, which may be wider than the window.
int TerminalWidth(StandardStream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(HandleOf(stream), &info)) return 0;
  return info.dwSize.X;
}

int WriteStream(StandardStream stream, std::string_view bytes) {
  HANDLE handle = HandleOf(stream);
  if (!IsStream(handle)) return EBADF;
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

int ReadInputByte(char& c) {
  HANDLE handle = HandleOf(StandardStream::Input);
  if (!IsStream(handle)) return 0;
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
