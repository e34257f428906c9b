// The console's system side: the few calls on the standard streams that the
// console unit needs, one implementation per system.
#pragma once

#include <string_view>

namespace lev2bmp {

/// Whether fd is a terminal.
bool IsTerminal(int fd);

/// Whether what is written to fd shows on a screen: a terminal, or on Windows
/// a console, whether or not it takes a terminal's sequences.
bool IsScreen(int fd);

/// Whether a person can see what is written to outputFd and answer on
/// inputFd: both are a terminal and the process is in that terminal's
/// foreground process group (a background job that read it would be
/// stopped); on Windows, both are a console.
bool PersonCanAnswer(int inputFd, int outputFd);

/// The width in columns of the terminal on fd; 0 when fd is no terminal or the
/// terminal gives no width.
int TerminalWidth(int fd);

/// Writes all of bytes to fd, retrying interrupted and partial writes.
/// Returns 0, or the error number of the write that failed.
int WriteStream(int fd, std::string_view bytes);

/// Reads one byte from fd into c. Returns 1, 0 at the end of input, or the
/// negated error number of a failed read.
int ReadStreamByte(int fd, char& c);

}  // namespace lev2bmp
