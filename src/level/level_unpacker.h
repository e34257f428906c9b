// Unpacking a level: the packed file's run-length words expanded into the work
// file. UnpackLevel is the codec, from bytes to bytes; LevelUnpacker wraps it
// with the two files.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/file.h"

namespace lev2bmp {

/// The word that starts a run: marker, count, value.
constexpr uint32_t RunMarker = 0xFEFE;
/// Output is handed on whenever more than this many bytes are waiting.
constexpr int64_t FlushLimit = 10000;
/// Bytes 0 to 3 of a level file are never read.
constexpr int64_t PackedDataStart = 4;

/// Expands the words of packed from offset 4 on and hands the output to flush
/// in order, in pieces of at most FlushLimit + 2 bytes (the last may be empty).
/// Never fails on damaged input: count and value words past the end read as 0.
void UnpackLevel(const ByteSource& packed,
                 const std::function<void(std::span<const uint8_t>)>& flush);

/// Unpacks the open level file into work, a new work file. Throws RunError
/// when the work file cannot be written.
void LevelUnpacker(const File& level, AppendFile& work);

}  // namespace lev2bmp
