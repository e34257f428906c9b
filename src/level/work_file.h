// The work file read back: the level header, and one map row at a time of
// plane 0 (tile numbers) or plane 1 (sprite codes).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/bytes.h"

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

namespace cell_scan {

inline CellVector LoadCells(const uint8_t* cells, int64_t i) {
  CellVector v;
  std::memcpy(&v, cells + 2 * i, sizeof v);
  return v;
}

inline bool AnyLane(CellVector hits) {
  uint64_t halves[2];
  std::memcpy(halves, &hits, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

/// The cells compared together before a branch: 64 words, two cache lines.
constexpr int64_t StretchCells = 64;

/// Both give the first i = from + k * StretchCells below end whose stretch of
/// cells (from cells + 2*i) holds the value, or end when none does; end - from
/// is a multiple of StretchCells. Narrow compares 8 cells at a time on any
/// host; Wide compares 16 (x86 with AVX2 only, and is then the one used).
int64_t NextStretchNarrow(const uint8_t* cells, int64_t from, int64_t end,
                          const CellMatch& match);
#if defined(__x86_64__)
int64_t NextStretchWide(const uint8_t* cells, int64_t from, int64_t end, const CellMatch& match);
#endif

}  // namespace cell_scan

/// NextStretch{Narrow,Wide} as the host allows.
int64_t NextStretchHolding(const uint8_t* cells, int64_t from, int64_t end,
                           const CellMatch& match);

/// Calls visit(i) for every index i below count whose cell (the word at
/// cells + 2*i) holds the value, in increasing order. The cells are compared
/// a stretch of 64 at a time without a branch, so a stretch that does not
/// hold the value costs about two instructions for every 8 cells; only the
/// groups of 8 in a stretch that holds it are looked at cell by cell.
template <typename Visit>
inline void ForEachInCells(const uint8_t* cells, int64_t count, const CellMatch& match,
                           Visit&& visit) {
  using cell_scan::AnyLane;
  using cell_scan::LoadCells;
  using cell_scan::StretchCells;
  if (!match.possible) return;
  auto visitBetween = [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      if (LoadWord(cells + 2 * i) == match.value) visit(i);
    }
  };
  auto group = [&](int64_t i) { return LoadCells(cells, i) == match.lanes; };
  const int64_t stretchesEnd = count - count % StretchCells;
  int64_t i = 0;
  while ((i = NextStretchHolding(cells, i, stretchesEnd, match)) < stretchesEnd) {
    for (int64_t k = i; k < i + StretchCells; k += 8) {
      if (AnyLane(group(k))) visitBetween(k, k + 8);
    }
    i += StretchCells;
  }
  for (; i + 8 <= count; i += 8) {
    if (AnyLane(group(i))) visitBetween(i, i + 8);
  }
  if (i < count && count >= 8) {
    // The last 8 cells, without those already compared.
    const CellVector lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const CellVector compared = lane < static_cast<int16_t>(i - (count - 8));
    if (!AnyLane(group(count - 8) & ~compared)) return;
  }
  visitBetween(i, count);
}

/// Calls visit(r, c) for every cell of the plane (0 or 1) that holds the
/// value, row by row from the top and left to right in each row. A plane
/// that lies wholly inside the work file is compared in one pass over its
/// mapped bytes; otherwise each row is read through ReadMapRow, so that the
/// cells past the end read as zero. Throws RunError only for a negative
/// offset, which a checked header never gives.
template <typename Visit>
inline void ForEachInPlane(const ByteSource& work, const LevelHeader& header, int plane,
                           const CellMatch& match, Visit&& visit) {
  if (header.width <= 0 || header.height <= 0) return;
  const int64_t width = header.width;
  const int64_t count = width * header.height;
  const int64_t offset = MapDataOffset + (plane == 0 ? 0 : int64_t{header.mapPlaneSize});
  if (offset >= 0 && 2 * count <= work.size - offset) {
    ForEachInCells(work.data + offset, count, match, [&](int64_t i) {
      visit(static_cast<int32_t>(i / width), static_cast<int32_t>(i % width));
    });
    return;
  }
  MapRow row = MakeMapRow(header);
  for (int32_t r = 0; r < header.height; ++r) {
    ReadMapRow(work, header, plane, r, row);
    ForEachInCells(row.cells, width, match,
                   [&](int64_t c) { visit(r, static_cast<int32_t>(c)); });
  }
}

}  // namespace lev2bmp
