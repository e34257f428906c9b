// The console's system side: the few calls on the standard streams that the
// console unit needs, one implementation per system.
#pragma once

#include <string_view>

namespace lev2bmp {

/// Whether fd is a terminal.
bool IsTerminal(int fd);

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
