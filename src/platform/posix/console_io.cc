#include "platform/console_io.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lev2bmp {
namespace {

int DescriptorOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input:
      return STDIN_FILENO;
    case StandardStream::Output:
      return STDOUT_FILENO;
    case StandardStream::Error:
      break;
  }
  return STDERR_FILENO;
}

}  // namespace

bool IsTerminal(StandardStream stream) { return isatty(DescriptorOf(stream)) == 1; }

// A POSIX terminal takes the sequences as it is.
bool EnableTerminal(StandardStream stream) { return IsTerminal(stream); }

bool IsScreen(StandardStream stream) { return isatty(DescriptorOf(stream)) == 1; }

// Asked at the moment of the wait: the shell may have moved the job to the
// background or the foreground since the run began. Output on a terminal of
// its own (another window's) is out of the sight of whoever types on input's.
bool PersonCanAnswer() {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return false;
  struct stat input {};
  struct stat output {};
  if (fstat(STDIN_FILENO, &input) != 0 || fstat(STDOUT_FILENO, &output) != 0) return false;
  if (input.st_rdev != output.st_rdev) return false;
  return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

int TerminalWidth(StandardStream stream) {
  struct winsize size {};
  if (ioctl(DescriptorOf(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int WriteStream(StandardStream stream, std::string_view bytes) {
  const int fd = DescriptorOf(stream);
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

int ReadInputByte(char& c) {
  for (;;) {
    ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -errno;
    return static_cast<int>(got);
  }
}

}  // namespace lev2bmp
