// The level pairs of the comparison tests: a small level with tiles, an
// opaque sprite, a tall and wide one, a masked one and a marker, and the
// variants of it that each change one thing, written as level sets.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "level_writer.h"

namespace lev2bmp::testing {

/// The level and the graphics it is drawn with.
struct DiffLevel {
  writer::LevelMap map;
  std::vector<writer::Tile> tiles;      // tile numbers 0 to 4
  std::vector<writer::Sprite> sprites;  // by sprite number
};

/// The base level: 8 x 6 cells, tile (c + r) % 5 in cell (c, r); code 2
/// (sprite 60, 24 x 40 pixels, opaque) at (1, 1), code 1 (sprite 48, 16 x 16,
/// opaque) at (5, 3) over a tile 3, the marker 255 at (6, 0), code 3 (sprite
/// 70, masked) at (3, 4).
DiffLevel BaseDiffLevel();

/// Cell (c, r) of a plane.
int16_t& TileCell(writer::LevelMap& map, int c, int r);
int16_t& CodeCell(writer::LevelMap& map, int c, int r);

/// The level file and its three graphics files for levelName (its last 3
/// characters are their extension), under the names they get in a folder.
/// lowerCaseGraphics: the graphics files' names in lower case.
std::map<std::string, writer::Bytes> DiffLevelFiles(const DiffLevel& level,
                                                    const std::string& levelName,
                                                    bool lowerCaseGraphics = false);

/// Writes files into folder (created when absent; "" for dir itself) of dir.
void WriteDiffFiles(const std::string& dir, const std::string& folder,
                    const std::map<std::string, writer::Bytes>& files);

}  // namespace lev2bmp::testing
