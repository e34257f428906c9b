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
  // The cell's slot in ends; -1 for a cell the index leaves out.
  const uint64_t range = index.slotOf.size();
  auto slot = [&](int32_t c) {
    const uint64_t k = static_cast<uint64_t>(int64_t{CellAt(row, c)} - index.lowest);
    return k < range ? index.slotOf[k] : -1;
  };
  for (int32_t r = 0; r < header.height; ++r) {
    ReadMapRow(work, header, plane, r, row);
    for (int32_t c = 0; c < header.width; ++c) {
      const int32_t k = slot(c);
      if (k >= 0) ++index.ends[static_cast<size_t>(k)];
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
      const int32_t k = slot(c);
      if (k >= 0) {
        index.positions[static_cast<size_t>(index.ends[static_cast<size_t>(k)]++)] = rowStart + c;
      }
    }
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
  return std::span<const int32_t>(index.positions).subspan(static_cast<size_t>(begin),
                                                          static_cast<size_t>(end - begin));
}

}  // namespace lev2bmp
