// The work file's bytes, as the run holds them: the level header, and one map
// row at a time of plane 0 (tile numbers) or plane 1 (sprite codes).
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"

namespace lev2bmp {

/// Offset of plane 0 in the work file; plane 1 follows at 32 + mapPlaneSize.
constexpr int64_t MapDataOffset = 32;

// Work file layout (all words little-endian, signed):
//   offset  size     field
//   0       2        width: map width W, in cells
//   2       2        height: map height H, in cells
//   4       10       not read
//   14      2        mapPlaneSize: byte length of one plane (expected 2*W*H)
//   16      16       not read
//   32      2*W*H    plane 0, row by row from the top, cells left to right
//   32+mapPlaneSize  plane 1, laid out the same way
struct LevelHeader {
  int32_t width = 0;
  int32_t height = 0;
  int32_t mapPlaneSize = 0;
};

/// Reads the three header words; bytes past the end of the file read as zero.
LevelHeader ReadLevelHeader(const ByteSource& work);

/// One row of one plane. cells points at 2*W bytes: into the work file's bytes
/// when the row lies inside it, otherwise into the row buffer, zero-filled
/// past the end.
struct MapRow {
  std::vector<uint8_t> buffer;
  const uint8_t* cells = nullptr;
  int32_t width = 0;
};

/// A row reader for this header: its buffer is allocated once, 2*W bytes.
MapRow MakeMapRow(const LevelHeader& header);

/// Reads row r of plane (0 or 1) into row. Throws RunError only for a
/// negative offset, which a checked header never gives.
inline void ReadMapRow(const ByteSource& work, const LevelHeader& header, int plane, int32_t r,
                       MapRow& row) {
  int64_t rowBytes = 2 * int64_t{row.width};
  int64_t offset = MapDataOffset + (plane == 0 ? 0 : int64_t{header.mapPlaneSize}) + rowBytes * r;
  row.cells = ViewAt(work, offset, rowBytes, row.buffer.data());
}

/// The signed word of column c.
inline int32_t CellAt(const MapRow& row, int32_t c) { return LoadWord(row.cells + 2 * c); }

}  // namespace lev2bmp
