#include "level/plane_index.h"

namespace lev2bmp {

PlaneIndex IndexPlane(const ByteSource& work, const LevelHeader& header, int plane,
                      int32_t lowest, int32_t highest) {
  PlaneIndex index;
  index.lowest = lowest;
  index.width = header.width;
  if (highest < lowest) return index;
  const int64_t values = int64_t{highest} - lowest + 1;
  index.ends.assign(static_cast<size_t>(values), 0);
  if (header.width <= 0 || header.height <= 0) return index;

  MapRow row = MakeMapRow(header);
  // The cell's place in ends; values and above for a cell the index leaves out.
  auto slot = [&](int32_t c) { return static_cast<uint64_t>(int64_t{CellAt(row, c)} - lowest); };
  const uint64_t slots = static_cast<uint64_t>(values);
  for (int32_t r = 0; r < header.height; ++r) {
    ReadMapRow(work, header, plane, r, row);
    for (int32_t c = 0; c < header.width; ++c) {
      const uint64_t k = slot(c);
      if (k < slots) ++index.ends[k];
    }
  }
  // Counts into starts; filing a cell then moves its value's start on by one,
  // so that when all are filed each entry is its value's end.
  int32_t total = 0;
  for (int32_t& entry : index.ends) {
    const int32_t count = entry;
    entry = total;
    total += count;
  }
  index.positions.resize(static_cast<size_t>(total));
  for (int32_t r = 0; r < header.height; ++r) {
    ReadMapRow(work, header, plane, r, row);
    const int32_t rowStart = r * header.width;
    for (int32_t c = 0; c < header.width; ++c) {
      const uint64_t k = slot(c);
      if (k < slots) index.positions[static_cast<size_t>(index.ends[k]++)] = rowStart + c;
    }
  }
  return index;
}

std::span<const int32_t> CellsHolding(const PlaneIndex& index, int64_t value) {
  const int64_t k = value - index.lowest;
  if (k < 0 || k >= static_cast<int64_t>(index.ends.size())) return {};
  const int32_t begin = k == 0 ? 0 : index.ends[static_cast<size_t>(k - 1)];
  const int32_t end = index.ends[static_cast<size_t>(k)];
  return std::span<const int32_t>(index.positions).subspan(static_cast<size_t>(begin),
                                                          static_cast<size_t>(end - begin));
}

}  // namespace lev2bmp
