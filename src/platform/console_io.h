// The console's system side: the few calls on the process's standard streams
// that the console unit needs, one implementation per system. Each system
// holds its streams as it names them (descriptors 0 to 2 on POSIX, the
// standard handles on Windows).
#pragma once

#include <string_view>

namespace lev2bmp {

/// One of the process's three standard streams.
enum class StandardStream { Input, Output, Error };

/// Whether the stream is a terminal that takes the sequences which move the
/// cursor and erase, as it is now; changes nothing. False when it cannot be
/// asked.
bool IsTerminal(StandardStream stream);

/// Makes the stream take a terminal's sequences where it shows on a screen
/// that needs them switched on (a Windows console; put back as it was when
/// the process ends). Returns IsTerminal afterwards; false, changing nothing,
/// when it is no screen or cannot be switched.
bool EnableTerminal(StandardStream stream);

/// Whether what is written to the stream shows on a screen: a terminal, or on
/// Windows a console, whether or not it takes a terminal's sequences.
bool IsScreen(StandardStream stream);

/// Whether, at this moment, a person can see standard output and answer on
/// standard input: both are one and the same terminal and the process is in
/// its foreground process group (a background job that read it would be
/// stopped); on Windows, both are the console. False when it cannot be asked.
bool PersonCanAnswer();

/// The width in columns of the terminal that the stream is; 0 when it is no
/// terminal or gives no width.
int TerminalWidth(StandardStream stream);

/// Writes all of bytes to the stream, retrying interrupted and partial
/// writes. Returns 0, or the error number of the write that failed (EPIPE
/// when the reader has gone). Async-signal-safe on POSIX.
int WriteStream(StandardStream stream, std::string_view bytes);

/// Reads one byte of standard input into c. Returns 1, 0 at the end of input,
/// or the negated error number of a failed read.
int ReadInputByte(char& c);

}  // namespace lev2bmp
