/*
 * Builds one small level in memory and turns it into the files of a level folder. BaseDiffLevel
 * makes a fresh level on each call, so a test can edit one through TileCell and CodeCell while
 * another stays as it was. DiffLevelFiles then encodes the map and graphics as bytes by file name,
 * and WriteDiffFiles puts them on disk.
 */
#include "diff_fixtures.h"

#include "test_support.h"

namespace lev2bmp::testing {

DiffLevel BaseDiffLevel() {
  DiffLevel level;
  level.map = writer::BlankMap(8, 6);
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 8; ++c) TileCell(level.map, c, r) = static_cast<int16_t>((c + r) % 5);
  }
  // At 24 x 40 pixels this sprite reaches pixel column 39 and row 55: cell columns 1 and 2, the
  // second only in its left half, and rows 1 to 3.
  CodeCell(level.map, 1, 1) = 2;
  CodeCell(level.map, 5, 3) = 1;
  CodeCell(level.map, 6, 0) = 255;
  CodeCell(level.map, 3, 4) = 3;

  level.tiles.resize(5);
  for (int t = 0; t < 5; ++t) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Shifting by 3 per tile keeps the five tiles distinct. Tile 3 at x = 5, y = 1: (2 + 1 +
        // 9) % 8 = 4, stored as 8.
        level.tiles[static_cast<size_t>(t)].pixels[y][x] =
            static_cast<uint8_t>(2 * ((x / 2 + y + 3 * t) % 8));
      }
    }
  }
  // Episode digit 1: codes 1, 2 and 3 stand for sprites 48, 60 and 70.
  level.sprites.resize(71);
  writer::Sprite& marker = level.sprites[0];
  marker = writer::BlankSprite(2, 16, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x)
      marker.pixels[static_cast<size_t>(16 * y + x)] = (x + y) % 2 ? 16 : 5;
  }
  writer::Sprite& opaque = level.sprites[48];
  opaque = writer::BlankSprite(2, 16, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      opaque.pixels[static_cast<size_t>(16 * y + x)] =
          static_cast<uint8_t>((x * 7 + y * 5) % 14 + 2);
    }
  }
  writer::Sprite& tall = level.sprites[60];
  tall = writer::BlankSprite(3, 40, 0);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 24; ++x) {
      tall.pixels[static_cast<size_t>(24 * y + x)] = static_cast<uint8_t>((y * 3 + x) % 14 + 2);
    }
  }
  writer::Sprite& masked = level.sprites[70];
  masked = writer::BlankSprite(2, 16, 16);
  // Only the left half is set, to 18 to 25; the right half stays as BlankSprite made it.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x)
      masked.pixels[static_cast<size_t>(16 * y + x)] = static_cast<uint8_t>(18 + x);
  }
  return level;
}

int16_t& TileCell(writer::LevelMap& map, int c, int r) {
  // A column past the width lands in the next row: with width 8, (8, 0) is (0, 1).
  return map.tiles.at(static_cast<size_t>(r * map.width + c));
}

int16_t& CodeCell(writer::LevelMap& map, int c, int r) {
  return map.sprites.at(static_cast<size_t>(r * map.width + c));
}

std::map<std::string, writer::Bytes> DiffLevelFiles(const DiffLevel& level,
                                                    const std::string& levelName,
                                                    bool lowerCaseGraphics) {
  const writer::GraphicsSet set = writer::BuildGraphics(level.tiles, 4, level.sprites);
  // A name under 3 characters makes the subtraction wrap and substr throw.
  std::string suffix = levelName.substr(levelName.size() - 3);
  auto name = [&](std::string stem) {
    std::string text = stem + suffix;
    if (lowerCaseGraphics) {
      for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return text;
  };
  return {{levelName, writer::LevelFileBytes(level.map)},
          {name("EGAHEAD."), set.header},
          {name("EGALATCH."), set.latch},
          {name("EGASPRIT."), set.sprite}};
}

void WriteDiffFiles(const std::string& dir, const std::string& folder,
                    const std::map<std::string, writer::Bytes>& files) {
  std::string base = dir;
  if (!folder.empty()) {
    base += "/" + folder;
    // An existing folder is kept, so a later call can add files to it.
    if (!IsDirectory(base)) MakeDirectory(base);
  }
  for (const auto& [name, bytes] : files) WriteFileBytes(base + "/" + name, bytes);
}

}  // namespace lev2bmp::testing
