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
/// After each piece but the last, readUpTo (if given) is told the offset
/// before which no packed byte is read again. Never fails on damaged input:
/// count and value words past the end read as 0.
void UnpackLevel(const ByteSource& packed,
                 const std::function<void(std::span<const uint8_t>)>& flush,
                 const std::function<void(int64_t)>& readUpTo = {});

/// Unpacks the open level file into work, a new work file, and lets go of the
/// level's bytes, given back to the system as they are unpacked: however it
/// ends, the level holds none after. Throws RunError when the work file
/// cannot be written.
void LevelUnpacker(File& level, AppendFile& work);

}  // namespace lev2bmp
