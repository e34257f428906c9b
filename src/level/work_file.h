// The work file read back: the level header, and one map row at a time of
// plane 0 (tile numbers) or plane 1 (sprite codes).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/file.h"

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

/// One row of one plane. cells points at 2*W bytes: into the mapped work file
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
inline void ReadMapRow(const ByteSource& work, const LevelHeader& header, int plane,
                       int32_t r, MapRow& row) {
  int64_t rowBytes = 2 * int64_t{row.width};
  int64_t offset = MapDataOffset + (plane == 0 ? 0 : int64_t{header.mapPlaneSize}) + rowBytes * r;
  row.cells = ViewAt(work, offset, rowBytes, row.buffer.data());
}

/// The signed word of column c.
inline int32_t CellAt(const MapRow& row, int32_t c) { return LoadWord(row.cells + 2 * c); }

// Eight cells in one vector register, compared lane by lane.
typedef int16_t CellVector __attribute__((vector_size(16)));

/// The number a scan looks for, prepared once for the whole scan.
struct CellMatch {
  int32_t value = 0;
  bool possible = false;  // a cell is 16 bits: larger values match nothing
  CellVector lanes{};
};

/// The match for value; a value outside 16 bits matches no cell.
CellMatch MatchFor(int32_t value);

/// Calls visit(c) for every column c whose cell holds the value, from the left.
/// Cells are tested 64, then 8 at a time, and only a block that holds the
/// value is looked at cell by cell, so a scan for one number costs a few
/// instructions for each row that does not hold it.
template <typename Visit>
inline void ForEachInRow(const MapRow& row, const CellMatch& match, Visit&& visit) {
  if (!match.possible) return;
  auto load = [&row](int32_t c) {
    CellVector v;
    std::memcpy(&v, row.cells + 2 * c, sizeof v);
    return v;
  };
  auto any = [](CellVector hits) {
    uint64_t halves[2];
    std::memcpy(halves, &hits, sizeof halves);
    return (halves[0] | halves[1]) != 0;
  };
  auto visitBetween = [&](int32_t begin, int32_t end) {
    for (int32_t c = begin; c < end; ++c) {
      if (CellAt(row, c) == match.value) visit(c);
    }
  };
  const int32_t width = row.width;
  int32_t c = 0;
  for (; c + 64 <= width; c += 64) {
    CellVector hits = (load(c) == match.lanes) | (load(c + 8) == match.lanes) |
                      (load(c + 16) == match.lanes) | (load(c + 24) == match.lanes) |
                      (load(c + 32) == match.lanes) | (load(c + 40) == match.lanes) |
                      (load(c + 48) == match.lanes) | (load(c + 56) == match.lanes);
    if (!any(hits)) continue;
    for (int32_t group = c; group < c + 64; group += 8) {
      if (any(load(group) == match.lanes)) visitBetween(group, group + 8);
    }
  }
  for (; c + 8 <= width; c += 8) {
    if (any(load(c) == match.lanes)) visitBetween(c, c + 8);
  }
  if (c == width) return;
  if (width < 8) {
    visitBetween(c, width);
    return;
  }
  // The last few cells: the row's last 8 cells, without those already tested.
  const CellVector lane = {0, 1, 2, 3, 4, 5, 6, 7};
  const CellVector tested = lane < static_cast<int16_t>(c - (width - 8));
  if (any((load(width - 8) == match.lanes) & ~tested)) visitBetween(c, width);
}

}  // namespace lev2bmp
