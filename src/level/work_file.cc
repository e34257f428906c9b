/*
 * Decodes the level header's three words and sets up the row buffer that ReadMapRow falls back on.
 */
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
  // A negative width gives an empty row.
  row.width = header.width > 0 ? header.width : 0;
  row.buffer.assign(2 * static_cast<size_t>(row.width), 0);
  row.cells = row.buffer.data();
  return row;
}

}  // namespace lev2bmp
