// What each system's file layer gives the part of it that all systems share
// (file.cc), and what that part gives back: reads and writes at the file's
// position, lengths and stamps, and the reading of an input whole.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace lev2bmp::file_system {

// Given by each system (posix/file.cc, win32/file.cc).

/// A system file that holds nothing open yet.
SystemFile* NewSystemFile();

/// Writes all n bytes at the file's current position. Throws RunError naming
/// the file when a write fails.
void WriteOut(File& file, const uint8_t* bytes, int64_t n);

/// Reads up to n bytes at the file's current position; returns how many, 0 at
/// its end. Throws RunError naming the file when the read fails.
int64_t ReadIn(File& file, uint8_t* bytes, int64_t n);

/// Reads up to n bytes at offset; returns how many, 0 past the end. Throws
/// RunError naming the file when the read fails.
int64_t ReadInAt(const File& file, int64_t offset, uint8_t* bytes, int64_t n);

/// The file's length now. Throws RunError naming the file.
int64_t LengthOf(const File& file);

/// The open file's stamp now. Throws RunError naming the file.
FileStamp StampOf(const File& file);

// Given by the shared part (file.cc).

/// A file of this name with a system file that holds nothing open yet.
File NamedFile(const std::string& name);

/// Reads the open input whole into file.bytes; its stamp was taken when it was
/// opened. Throws RunError "<name> changed while it was read" when the stamp
/// differs afterwards or the read found another length.
void ReadWhole(File& file);

}  // namespace lev2bmp::file_system
