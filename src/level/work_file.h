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

namespace row_scan {

inline CellVector LoadCells(const MapRow& row, int32_t c) {
  CellVector v;
  std::memcpy(&v, row.cells + 2 * c, sizeof v);
  return v;
}

inline bool AnyLane(CellVector hits) {
  uint64_t halves[2];
  std::memcpy(halves, &hits, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace row_scan

/// Whether any cell of the row holds the value. The row is compared 8 cells
/// at a time without a branch until its end, so a row that does not hold the
/// value costs about three instructions for every 8 cells.
inline bool RowHolds(const MapRow& row, const CellMatch& match) {
  using row_scan::LoadCells;
  if (!match.possible) return false;
  const int32_t width = row.width;
  if (width < 8) {
    for (int32_t c = 0; c < width; ++c) {
      if (CellAt(row, c) == match.value) return true;
    }
    return false;
  }
  CellVector hits = {};
  int32_t c = 0;
#pragma GCC unroll 8
  for (; c + 8 <= width; c += 8) hits |= LoadCells(row, c) == match.lanes;
  if (c < width) {
    // The row's last 8 cells, without those already compared.
    const CellVector lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const CellVector compared = lane < static_cast<int16_t>(c - (width - 8));
    hits |= (LoadCells(row, width - 8) == match.lanes) & ~compared;
  }
  return row_scan::AnyLane(hits);
}

/// Calls visit(c) for every column c whose cell holds the value, from the left.
/// A row that does not hold the value costs one RowHolds; in one that does,
/// only the groups of 8 cells that hold it are looked at cell by cell.
template <typename Visit>
inline void ForEachInRow(const MapRow& row, const CellMatch& match, Visit&& visit) {
  using row_scan::AnyLane;
  using row_scan::LoadCells;
  if (!RowHolds(row, match)) return;
  auto visitBetween = [&](int32_t begin, int32_t end) {
    for (int32_t c = begin; c < end; ++c) {
      if (CellAt(row, c) == match.value) visit(c);
    }
  };
  int32_t c = 0;
  for (; c + 8 <= row.width; c += 8) {
    if (AnyLane(LoadCells(row, c) == match.lanes)) visitBetween(c, c + 8);
  }
  visitBetween(c, row.width);
}

}  // namespace lev2bmp
