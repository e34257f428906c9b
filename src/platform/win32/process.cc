#include "platform/process.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/console_io.h"
#include "platform/win32/wide_text.h"

namespace lev2bmp {
namespace {

// What ends the console's unfinished line, given by PrepareProcess.
void (*endLineOnInterrupt)() = nullptr;

// A console event is handled on a thread of its own while the run goes on.
// Holding interrupts is holding a lock that the handler takes and never
// gives back, so that the run makes no file of its own from then on. It is
// ready without a call, for code that runs without PrepareProcess (tests).
SRWLOCK interruptLock = SRWLOCK_INIT;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  AcquireSRWLockExclusive(&interruptLock);
  if (endLineOnInterrupt != nullptr) endLineOnInterrupt();
  WriteStream(StandardStream::Error, "lev2bmp: interrupted\n");
  // The status that Windows's own handling gives an interrupted program;
  // Wine's would end it with 0.
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

InterruptsHeld::InterruptsHeld() { AcquireSRWLockExclusive(&interruptLock); }

InterruptsHeld::~InterruptsHeld() { ReleaseSRWLockExclusive(&interruptLock); }

// Windows has no signals for a full disk or a closed pipe: those already come
// back as failed writes.
void PrepareProcess(void (*endLine)()) {
  endLineOnInterrupt = endLine;
  // A standard stream the process was started without reads and writes the
  // null device, as a closed one does on POSIX: so a missing one costs no
  // error at the end.
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    HANDLE null =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) continue;
    if (!SetStdHandle(which, null)) CloseHandle(null);
  }
  // A drive without its disk is an error of the run, never a dialog box that
  // waits for someone to click it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A process started with Ctrl-C switched off keeps it off: the handler
  // does not switch it on.
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// The arguments come from the UTF-16 command line rather than from argv, whose
// narrow text is in the code page of the moment and loses any character
// outside it: names typed in any script reach the file calls whole.
std::string CommandLineText(int argc, char** argv) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string text;
  if (arguments == nullptr) {
    // Out of memory this early: the runtime's narrow arguments are the next best.
    for (int i = 1; i < argc; ++i) {
      if (i > 1) text.push_back(' ');
      text.append(argv[i]);
    }
    return text;
  }
  for (int i = 1; i < count; ++i) {
    if (i > 1) text.push_back(' ');
    text.append(Utf8Text(arguments[i]));
  }
  LocalFree(arguments);
  return text;
}

}  // namespace lev2bmp
