#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace lev2bmp {
namespace {

// What ends the console's unfinished line, given by PrepareProcess.
void (*endLineOnInterrupt)() = nullptr;

constexpr int Interrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The signal mask from before interrupts were held, put back after: one the
// program was started with stays. Holds are never nested.
sigset_t maskBeforeHold;

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int interrupt : Interrupts) sigaddset(&set, interrupt);
  return set;
}

// Puts back the signal's default action and raises it again, from its
// handler: it arrives as the handler returns, and the process ends as the
// signal itself would have ended it. Async-signal-safe.
void RaiseWithDefaultAction(int caught) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(caught, &byDefault, nullptr);
  raise(caught);
}

// Async-signal-safe calls only. The interrupt ends the process by its own
// default action, so that the shell sees the process ended by it and a loop
// around the program stops.
void OnInterrupt(int interrupt) {
  if (endLineOnInterrupt != nullptr) endLineOnInterrupt();
  static const char Line[] = "lev2bmp: interrupted\n";
  ssize_t ignored = write(STDERR_FILENO, Line, sizeof Line - 1);
  (void)ignored;
  RaiseWithDefaultAction(interrupt);
}

}  // namespace

InterruptsHeld::InterruptsHeld() {
  const sigset_t set = InterruptSet();
  sigprocmask(SIG_BLOCK, &set, &maskBeforeHold);
}

InterruptsHeld::~InterruptsHeld() { sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr); }

void PrepareProcess(void (*endLine)()) {
  endLineOnInterrupt = endLine;
  // A standard stream closed at start would be taken by the first file the
  // run opens, and progress text would go into the work file or the bitmap.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) close(opened);
    }
  }
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // An interrupt ignored when the program starts (a background job of a
  // shell without job control ignores SIGINT) stays ignored.
  struct sigaction onInterrupt {};
  onInterrupt.sa_handler = OnInterrupt;
  onInterrupt.sa_mask = InterruptSet();
  for (int interrupt : Interrupts) {
    struct sigaction before {};
    if (sigaction(interrupt, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
      sigaction(interrupt, &onInterrupt, nullptr);
    }
  }
}

std::string CommandLineText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text.push_back(' ');
    text.append(argv[i]);
  }
  return text;
}

}  // namespace lev2bmp
