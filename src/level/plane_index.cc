#include "level/plane_index.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <system_error>
#include <utility>

#ifndef LEV2BMP_NO_THREADS
#include <thread>

#include "platform/threads.h"
#endif

namespace lev2bmp {

namespace {

// Each value's cells, by slot, from some rows of the plane.
using CellLists = std::vector<std::vector<int32_t>>;

// An index of values with no cell yet.
PlaneIndex IndexWithoutCells(const LevelHeader& header, std::span<const int32_t> values) {
  PlaneIndex index;
  index.width = header.width;
  if (values.empty()) return index;
  index.lowest = values.front();
  index.slotOf.assign(static_cast<size_t>(int64_t{values.back()} - values.front() + 1), -1);
  for (size_t slot = 0; slot < values.size(); ++slot) {
    index.slotOf[static_cast<size_t>(values[slot] - index.lowest)] = static_cast<int32_t>(slot);
  }
  index.ends.assign(values.size(), 0);
  return index;
}

bool HasCells(const PlaneIndex& index, const LevelHeader& header) {
  return !index.ends.empty() && header.width > 0 && header.height > 0;
}

// The indexed values as at most RunsTested runs of consecutive values, for a
// test that the compiler makes on many cells at once: a cell holds one of
// them when its 16 bits less a run's first value, both wrapping, are at most
// the run's last value less its first. A run is tested twice where there are
// fewer. Values no cell can hold are left out; none is tested (tested false)
// where the values make more runs, or none.
constexpr size_t RunsTested = 2;
struct ValueRuns {
  bool tested = false;
  std::array<uint16_t, RunsTested> first{};
  std::array<uint16_t, RunsTested> span{};
};

ValueRuns RunsOf(const PlaneIndex& index) {
  ValueRuns runs;
  const int64_t lowest = index.lowest;
  const int64_t from = std::max<int64_t>(lowest, INT16_MIN);
  const int64_t end =
      std::min<int64_t>(lowest + static_cast<int64_t>(index.slotOf.size()), INT16_MAX + 1);
  const auto indexed = [&](int64_t v) {
    return index.slotOf[static_cast<size_t>(v - lowest)] >= 0;
  };
  size_t count = 0;
  for (int64_t v = from; v < end; ++v) {
    if (!indexed(v)) continue;
    int64_t last = v;
    while (last + 1 < end && indexed(last + 1)) ++last;
    if (count == RunsTested) return ValueRuns{};
    runs.first[count] = static_cast<uint16_t>(v);
    runs.span[count] = static_cast<uint16_t>(last - v);
    ++count;
    v = last;
  }
  if (count == 0) return ValueRuns{};
  for (size_t r = count; r < RunsTested; ++r) {
    runs.first[r] = runs.first[0];
    runs.span[r] = runs.span[0];
  }
  runs.tested = true;
  return runs;
}

// Sets marks[c] to 1 where cell c of the row may hold an indexed value, 0
// where it cannot; branch-free, so that the compiler takes the cells side by
// side.
void MarkRow(const uint8_t* cells, int32_t width, const ValueRuns& runs, uint8_t* marks) {
  const uint16_t f0 = runs.first[0], s0 = runs.span[0];
  const uint16_t f1 = runs.first[1], s1 = runs.span[1];
  for (int32_t c = 0; c < width; ++c) {
    const auto word = static_cast<uint16_t>(LoadUnsignedWord(cells + 2 * c));
    marks[c] = static_cast<uint8_t>((static_cast<uint16_t>(word - f0) <= s0) |
                                    (static_cast<uint16_t>(word - f1) <= s1));
  }
}

// Gathers the cells of rows fromRow to toRow (excluded) that hold an
// indexed value, in map order.
CellLists GatherRows(const ByteSource& work, const LevelHeader& header, int plane,
                     const PlaneIndex& index, int32_t fromRow, int32_t toRow) {
  MapRow row = MakeMapRow(header);
  // The plane is read once, each value's cells gathered on their own: a
  // second reading to count them first would cost more than the gathering.
  CellLists cells(index.ends.size());
  const uint64_t range = index.slotOf.size();
  const int32_t lowest = index.lowest;
  // A value out of range looks at one slot more, which holds none: a cell's
  // test is then a select and one well-foreseen branch, where a branch on the
  // range itself goes either way on a plane of many values (plane 1 read as
  // tile numbers), and the processor pays for every wrong guess.
  std::vector<int32_t> slotOrNone(index.slotOf);
  slotOrNone.push_back(-1);
  const int32_t* slotOf = slotOrNone.data();
  const auto look = [&](int32_t rowStart, int32_t c) {
    const uint64_t v = static_cast<uint64_t>(int64_t{CellAt(row, c)} - lowest);
    const int32_t k = slotOf[v < range ? v : range];
    if (k >= 0) cells[static_cast<size_t>(k)].push_back(rowStart + c);
  };
  // Most cells of a plane hold none of the values: the cells that may are
  // marked first, and only those are looked up, eight marks at a time.
  const ValueRuns runs = RunsOf(index);
  const int32_t width = header.width;
  std::vector<uint8_t> marks(runs.tested ? static_cast<size_t>(width) + 8 : 0);
  for (int32_t r = fromRow; r < toRow; ++r) {
    ReadMapRow(work, header, plane, r, row);
    const int32_t rowStart = r * width;
    if (!runs.tested) {
      for (int32_t c = 0; c < width; ++c) look(rowStart, c);
      continue;
    }
    MarkRow(row.cells, width, runs, marks.data());
    for (int32_t c = 0; c < width; c += 8) {
      if (LoadLongLong(marks.data() + c) == 0) continue;
      for (int32_t i = c; i < std::min(c + 8, width); ++i) {
        if (marks[static_cast<size_t>(i)] != 0) look(rowStart, i);
      }
    }
  }
  return cells;
}

// The parts' cells into the index, each value's from the first part to the
// last: parts of rows in map order give each value's cells in map order.
void TakeCells(std::span<const CellLists> parts, PlaneIndex& index) {
  size_t total = 0;
  for (size_t k = 0; k < index.ends.size(); ++k) {
    for (const CellLists& part : parts) total += part[k].size();
    index.ends[k] = static_cast<int32_t>(total);
  }
  index.positions.reserve(total);
  for (size_t k = 0; k < index.ends.size(); ++k) {
    for (const CellLists& part : parts) {
      index.positions.insert(index.positions.end(), part[k].begin(), part[k].end());
    }
  }
}

}  // namespace

PlaneIndex IndexPlane(const ByteSource& work, const LevelHeader& header, int plane,
                      std::span<const int32_t> values) {
  PlaneIndex index = IndexWithoutCells(header, values);
  if (!HasCells(index, header)) return index;
  const CellLists cells = GatherRows(work, header, plane, index, 0, header.height);
  TakeCells(std::span<const CellLists>(&cells, 1), index);
  return index;
}

struct IndexingJob {
  ByteSource work;
  LevelHeader header;
  int plane = 0;
  std::vector<int32_t> values;
  PlaneIndex index;
  std::exception_ptr failure;
  bool done = false;
#ifndef LEV2BMP_NO_THREADS
  std::thread thread;
#endif
};

namespace {

#ifndef LEV2BMP_NO_THREADS
// The most threads that index one plane, the job's own included; each takes
// a part of IndexedAheadFrom cells or more.
constexpr int64_t MostIndexingThreads = 3;

// IndexPlane with the rows shared among a few threads, each gathering its
// own part; the same index.
PlaneIndex IndexPlaneOnThreads(const IndexingJob& job) {
  const LevelHeader& header = job.header;
  PlaneIndex index = IndexWithoutCells(header, job.values);
  if (!HasCells(index, header)) return index;
  const int64_t cells = int64_t{header.width} * header.height;
  const int64_t parts = std::clamp<int64_t>(cells / IndexedAheadFrom, 1, MostIndexingThreads);
  std::vector<CellLists> gathered(static_cast<size_t>(parts));
  std::vector<std::exception_ptr> failures(static_cast<size_t>(parts));
  auto gather = [&](int64_t part) {
    try {
      const auto fromRow = static_cast<int32_t>(header.height * part / parts);
      const auto toRow = static_cast<int32_t>(header.height * (part + 1) / parts);
      gathered[static_cast<size_t>(part)] =
          GatherRows(job.work, header, job.plane, index, fromRow, toRow);
    } catch (...) {
      failures[static_cast<size_t>(part)] = std::current_exception();
    }
  };
  {
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(parts));
    int64_t part = 1;
    for (; part < parts; ++part) {
      try {
        helpers.push_back(StartThread(gather, part));
      } catch (const std::system_error&) {
        break;
      }
    }
    // Out of threads: this one gathers the parts that have none.
    for (int64_t rest = part; rest < parts; ++rest) gather(rest);
    gather(0);
    for (std::thread& helper : helpers) helper.join();
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  TakeCells(gathered, index);
  return index;
}
#endif

// Makes the job's index, sharing the rows among threads when onThreads is set.
void RunIndexing(IndexingJob& job, bool onThreads) {
  try {
#ifndef LEV2BMP_NO_THREADS
    job.index = onThreads ? IndexPlaneOnThreads(job)
                          : IndexPlane(job.work, job.header, job.plane, job.values);
#else
    static_cast<void>(onThreads);
    job.index = IndexPlane(job.work, job.header, job.plane, job.values);
#endif
  } catch (...) {
    job.failure = std::current_exception();
  }
  job.done = true;
}

void WaitFor(IndexingJob& job) {
#ifndef LEV2BMP_NO_THREADS
  if (job.thread.joinable()) job.thread.join();
#else
  static_cast<void>(job);
#endif
}

}  // namespace

void IndexingJobEnd::operator()(IndexingJob* job) const {
  WaitFor(*job);
  delete job;
}

PlaneIndexing StartIndexing(const ByteSource& work, const LevelHeader& header, int plane,
                            std::vector<int32_t> values) {
  PlaneIndexing indexing;
  indexing.job.reset(new IndexingJob);
  IndexingJob& job = *indexing.job;
  job.work = work;
  job.header = header;
  job.plane = plane;
  job.values = std::move(values);
#ifndef LEV2BMP_NO_THREADS
  if (int64_t{header.width} * header.height < IndexedAheadFrom) return indexing;
  try {
    job.thread = StartThread(RunIndexing, std::ref(job), true);
  } catch (const std::system_error&) {
    // Out of threads: the index is made when it is taken, as without them.
  }
#endif
  return indexing;
}

PlaneIndex TakeIndex(PlaneIndexing& indexing) {
  IndexingJob& job = *indexing.job;
  WaitFor(job);
  if (!job.done) RunIndexing(job, false);
  if (job.failure) std::rethrow_exception(job.failure);
  return std::move(job.index);
}

std::span<const int32_t> CellsHolding(const PlaneIndex& index, int64_t value) {
  const int64_t v = value - index.lowest;
  if (v < 0 || v >= static_cast<int64_t>(index.slotOf.size())) return {};
  const int32_t k = index.slotOf[static_cast<size_t>(v)];
  if (k < 0) return {};
  const int32_t begin = k == 0 ? 0 : index.ends[static_cast<size_t>(k - 1)];
  const int32_t end = index.ends[static_cast<size_t>(k)];
  return std::span<const int32_t>(index.positions)
      .subspan(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

}  // namespace lev2bmp
