// The cells of one map plane sorted by value: one pass over the plane counts
// each value, another files every cell's position under its value. The passes
// then visit a value's cells in map order without looking at any other cell.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "level/work_file.h"
#include "platform/bytes.h"

namespace lev2bmp {

/// The positions (r * W + c) of the cells of one plane that hold a value from
/// lowest to highest, grouped by value and in increasing order within it.
struct PlaneIndex {
  int32_t lowest = 0;
  int32_t width = 0;
  /// ends[v - lowest]: one past the last position of v in positions.
  std::vector<int32_t> ends;
  std::vector<int32_t> positions;
};

/// Indexes plane (0 or 1) for the values lowest to highest; cells holding
/// other values are left out. It holds 4 bytes for each value of the range
/// and for each cell indexed. Rows are read as ReadMapRow reads them, so cells
/// past the end of the work file hold 0. Throws RunError only for a negative
/// offset, which a checked header never gives.
PlaneIndex IndexPlane(const ByteSource& work, const LevelHeader& header, int plane,
                      int32_t lowest, int32_t highest);

/// The positions of the cells that hold value, in increasing order; none for
/// a value outside the indexed range.
std::span<const int32_t> CellsHolding(const PlaneIndex& index, int64_t value);

/// Calls visit(r, c) for every cell that holds value, row by row from the top
/// and left to right in each row; nothing for a value outside the range.
template <typename Visit>
inline void ForEachCellHolding(const PlaneIndex& index, int64_t value, Visit&& visit) {
  for (int32_t position : CellsHolding(index, value)) {
    visit(position / index.width, position % index.width);
  }
}

}  // namespace lev2bmp
