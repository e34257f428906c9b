#include "platform/console_io.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace lev2bmp {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

bool IsScreen(int fd) { return isatty(fd) == 1; }

bool PersonCanAnswer(int inputFd, int outputFd) {
  return isatty(inputFd) == 1 && isatty(outputFd) == 1 && tcgetpgrp(inputFd) == getpgrp();
}

int TerminalWidth(int fd) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int WriteStream(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

int ReadStreamByte(int fd, char& c) {
  for (;;) {
    ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -errno;
    return static_cast<int>(got);
  }
}

}  // namespace lev2bmp
