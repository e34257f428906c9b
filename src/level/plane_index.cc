#include "level/plane_index.h"

namespace lev2bmp {

PlaneIndex IndexPlane(const ByteSource& work, const LevelHeader& header, int plane,
                      std::span<const int32_t> values) {
  PlaneIndex index;
  index.width = header.width;
  if (values.empty()) return index;
  index.lowest = values.front();
  index.slotOf.assign(static_cast<size_t>(int64_t{values.back()} - values.front() + 1), -1);
  for (size_t slot = 0; slot < values.size(); ++slot) {
    index.slotOf[static_cast<size_t>(values[slot] - index.lowest)] = static_cast<int32_t>(slot);
  }
  index.ends.assign(values.size(), 0);
  if (header.width <= 0 || header.height <= 0) return index;

  MapRow row = MakeMapRow(header);
  // The plane is read once, each value's cells gathered on their own: a
  // second reading to count them first would cost more than the gathering.
  std::vector<std::vector<int32_t>> cells(values.size());
  const uint64_t range = index.slotOf.size();
  const int32_t lowest = index.lowest;
  // A value out of range looks at one slot more, which holds none: a cell's
  // test is then a select and one well-foreseen branch, where a branch on the
  // range itself goes either way on a plane of many values (plane 1 read as
  // tile numbers), and the processor pays for every wrong guess.
  std::vector<int32_t> slotOrNone(index.slotOf);
  slotOrNone.push_back(-1);
  const int32_t* slotOf = slotOrNone.data();
  for (int32_t r = 0; r < header.height; ++r) {
    ReadMapRow(work, header, plane, r, row);
    const int32_t rowStart = r * header.width;
    for (int32_t c = 0; c < header.width; ++c) {
      const uint64_t v = static_cast<uint64_t>(int64_t{CellAt(row, c)} - lowest);
      const int32_t k = slotOf[v < range ? v : range];
      if (k >= 0) cells[static_cast<size_t>(k)].push_back(rowStart + c);
    }
  }
  size_t total = 0;
  for (size_t k = 0; k < cells.size(); ++k) {
    total += cells[k].size();
    index.ends[k] = static_cast<int32_t>(total);
  }
  index.positions.reserve(total);
  for (const std::vector<int32_t>& list : cells) {
    index.positions.insert(index.positions.end(), list.begin(), list.end());
  }
  return index;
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
