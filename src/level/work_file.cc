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

CellMatch MatchFor(int32_t value) {
  CellMatch match;
  match.value = value;
  match.possible = value >= -32768 && value <= 32767;
  // The lanes are built from the value's file bytes, so the test does not
  // depend on the host's byte order.
  uint8_t pattern[16];
  for (int i = 0; i < 8; ++i) StoreWord(pattern + 2 * i, static_cast<uint32_t>(value));
  std::memcpy(&match.lanes, pattern, sizeof pattern);
  return match;
}

}  // namespace lev2bmp
