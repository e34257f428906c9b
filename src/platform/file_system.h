// What each system's file layer gives the part of it that all systems share
// (file.cc), and what that part gives back: buffers written, files mapped,
// lengths, and the table of mapped ranges that a system's fault handler reads
// to end a run with one line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace lev2bmp::file_system {

// Given by each system (posix/file.cc, win32/file.cc).

/// Writes all n bytes at the file's current position. Throws RunError naming
/// the file when a write fails.
void WriteOut(File& file, const uint8_t* bytes, int64_t n);

/// The file's length now. Throws RunError naming the file.
int64_t LengthOf(const File& file);

/// Maps the first size bytes of the file for reading, registered for "read";
/// the file holds the mapping until it is closed. Throws RunError naming the file.
void MapWhole(File& file, int64_t size);

/// Unmaps a mapping of size bytes made by this layer.
void Unmap(void* data, int64_t size);

/// Sets up, the first time it is called, the handler that ends the run with
/// the line of the mapped range a fault lies in (CutShortLine).
void InstallMappingGuard();

/// How the system's line says what happened to the file, after its name:
/// "was cut short by another program".
extern const char* const CutShortWords;

// Given by the shared part (file.cc).

/// Keeps the line "lev2bmp: <name> <CutShortWords> while it was <doing>" for
/// the size bytes mapped at data, until UnregisterMapping(data). When every
/// slot of the table is taken, unmaps them and throws RunError: a mapping is
/// never left without its line.
void RegisterMapping(void* data, int64_t size, const std::string& name, const char* doing);
void UnregisterMapping(const void* data);

/// The line of the registered range that address lies in, and its length;
/// nullptr for an address outside them all. Async-signal-safe: it reads only
/// what RegisterMapping wrote before the range was used.
const char* CutShortLine(uintptr_t address, size_t& length);

}  // namespace lev2bmp::file_system
