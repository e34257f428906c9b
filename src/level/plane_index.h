// The cells of one map plane sorted by value: one reading of the plane files
// the position of every cell that holds a value asked for under its value. A
// pass then visits a value's cells in map order without looking at any other
// cell.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "level/work_file.h"

namespace lev2bmp {

/// The positions (r * W + c) of the cells of one plane that hold one of the
/// values indexed, grouped by value and in increasing order within it.
struct PlaneIndex {
  int32_t lowest = 0;
  int32_t width = 0;
  /// slotOf[v - lowest]: the slot of value v in ends, or -1 for a value
  /// between the lowest and the highest that is not indexed.
  std::vector<int32_t> slotOf;
  /// ends[slot]: one past the last position of the slot's value in positions.
  std::vector<int32_t> ends;
  std::vector<int32_t> positions;
};

/// Indexes plane (0 or 1) for values, which are in increasing order; cells
/// holding other values are left out. It holds 4 bytes for each cell indexed
/// (8 while it is built) and for each value from the lowest to the highest. Rows are read as
/// ReadMapRow reads them, so cells past the end of the work file hold 0.
/// Throws RunError only for a negative offset, which a checked header never
/// gives.
PlaneIndex IndexPlane(const ByteSource& work, const LevelHeader& header, int plane,
                      std::span<const int32_t> values);

/// A map of fewer cells is indexed when its index is taken, not ahead: a
/// thread costs more than indexing it.
constexpr int64_t IndexedAheadFrom = 512 * 1024;

/// What an indexing made ahead holds; only plane_index.cc knows it.
struct IndexingJob;

/// Waits for the job's threads, then frees it.
struct IndexingJobEnd {
  void operator()(IndexingJob* job) const;
};

/// An index being made ahead of its use, on threads where the build has them
/// and the map has IndexedAheadFrom cells or more, else when it is taken.
/// Dropped unfinished, it waits for its threads.
struct PlaneIndexing {
  std::unique_ptr<IndexingJob, IndexingJobEnd> job;
};

/// Starts IndexPlane(work, header, plane, values) and returns at once; work's
/// bytes must stay as they are until the index is taken or dropped. Throws
/// std::bad_alloc when its memory cannot be had.
PlaneIndexing StartIndexing(const ByteSource& work, const LevelHeader& header, int plane,
                            std::vector<int32_t> values);

/// The index once it is made; throws what IndexPlane threw. An indexing is
/// taken once.
PlaneIndex TakeIndex(PlaneIndexing& indexing);

/// The positions of the cells that hold value, in increasing order; none for
/// a value not indexed.
std::span<const int32_t> CellsHolding(const PlaneIndex& index, int64_t value);

}  // namespace lev2bmp
