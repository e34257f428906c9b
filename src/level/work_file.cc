#include "level/work_file.h"

namespace lev2bmp {

LevelHeader ReadLevelHeader(const ByteSource& work) {
  LevelHeader header;
  header.width = ReadWord(work, 0);
  header.height = ReadWord(work, 2);
  header.mapPlaneSize = ReadWord(work, 14);
  return header;
}

MapRow MakeMapRow(const LevelHeader& header) {
  MapRow row;
  row.width = header.width > 0 ? header.width : 0;
  row.buffer.assign(2 * static_cast<size_t>(row.width), 0);
  row.cells = row.buffer.data();
  return row;
}

void ReadMapRow(const ByteSource& work, const LevelHeader& header, int plane,
                int32_t r, MapRow& row) {
  int64_t rowBytes = 2 * static_cast<int64_t>(row.width);
  int64_t offset = MapDataOffset + (plane == 0 ? 0 : int64_t{header.mapPlaneSize}) +
                   rowBytes * r;
  row.cells = ViewAt(work, offset, rowBytes, row.buffer.data());
}

bool RowHolds(const MapRow& row, int32_t value) {
  if (value < -32768 || value > 32767) return false;
  // Four cells at a time: a 16-bit lane of x is zero exactly where a cell
  // equals value, and the classic zero-lane test never misses one.
  constexpr uint64_t Ones = 0x0001000100010001ULL;
  constexpr uint64_t Highs = 0x8000800080008000ULL;
  uint8_t pattern[8];
  for (int i = 0; i < 4; ++i) StoreWord(pattern + 2 * i, static_cast<uint32_t>(value));
  uint64_t wanted;
  std::memcpy(&wanted, pattern, 8);
  int32_t c = 0;
  for (; c + 4 <= row.width; c += 4) {
    uint64_t x;
    std::memcpy(&x, row.cells + 2 * c, 8);
    x ^= wanted;
    if (((x - Ones) & ~x & Highs) != 0) return true;
  }
  for (; c < row.width; ++c) {
    if (CellAt(row, c) == value) return true;
  }
  return false;
}

}  // namespace lev2bmp
