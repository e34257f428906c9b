// web_levels DIR: writes the levels the browser test asks the page about, and
// prints, as JSON on standard output, what it wrote into them: the map of the
// viewer's level, the tile count, the sprites' sizes and the cells given a
// sprite code. The test works out from these what the page must show.
//
//   VIEWER1.VW1  20 x 12 cells of tiles 0 to 40 (and a few numbers that name
//                no tile), with sprite codes, among them stamps cut at the
//                right and at the bottom edge, and a code whose sprite is empty
//   NOSPRIT.VW1  the same map with every sprite code 0
//   OVER512.VW1  a 36-byte level whose header gives 2048 x 2048 cells: a
//                bitmap of 512 MiB and 118 bytes
//   HUGE001.VW1  a 36-byte level whose header gives 2896 x 2896 cells (1 GiB)
//   WIDE001.VW1  2048 x 16 cells, a picture 32768 pixels wide
//   LARGE01.VW1  2048 x 2047 cells, a bitmap of 512 MiB
//                Both are too large for their plane size (a 16-bit field: 0
//                for the first, 24576 given for the second), so that plane 1
//                starts inside plane 0 and the sprite codes are read from tile
//                numbers; those are 0, 1, 2 and 11 to 40 (codes 1 and 2 stamp
//                sprites 48 and 60, and no other list code is read), and a few
//                that name no tile. planes/NAME holds the work file each
//                unpacks to, for the test to read the map from.
//   EGAHEAD.VW1, EGALATCH.VW1, EGASPRIT.VW1: their graphics set
//   compare/old and compare/new: an original and a mod, the same file names
//                in each folder, each level the viewer's map or a change of it:
//                SAME001.VW1 the same; TILE001.VW1 one tile number changed;
//                CODE001.VW1 one sprite code changed; SIZE001.VW1 18 x 14
//                cells in the mod; GFXTILE.WX1 the same map, without sprite
//                codes, with tile 7 redrawn in the mod's graphics
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "level_writer.h"

namespace {

using lev2bmp::writer::Bytes;
using lev2bmp::writer::LevelMap;
using lev2bmp::writer::Sprite;
using lev2bmp::writer::Tile;

constexpr int Width = 20;
constexpr int Height = 12;
constexpr int16_t TileCount = 40;

// Every tile differs from every other: its top row and left column carry the
// number's high bits, the rest a pattern shifted by the number.
Tile TileOf(int t) {
  Tile tile;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      int p = ((x / 4) + 4 * (y / 4) + t) & 15;
      if (y == 0) p = (t >> 4) & 15;
      if (x == 0) p = (t >> 8) & 15;
      tile.pixels[y][x] = static_cast<uint8_t>(p);
    }
  }
  return tile;
}

// A sprite of one unmasked colour with masked (see-through) corners, so that
// both the list rule and the marker's draw its body.
Sprite SpriteOf(int byteWidth, int rows, uint8_t colour) {
  Sprite sprite = lev2bmp::writer::BlankSprite(byteWidth, rows, colour);
  const int width = 8 * byteWidth;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) {
      if ((x < 2 || x >= width - 2) && (y < 2 || y >= rows - 2)) {
        sprite.pixels[static_cast<size_t>(y * width + x)] = 16;
      }
    }
  }
  return sprite;
}

struct Placement {
  int r, c;
  int16_t code;
};

// The sprite list of a level name ending in "1": codes 1, 2, 3 stand for
// sprites 48, 60 and 70; the marker, 255, for sprite 0.
const std::vector<Placement> Placements = {
    {2, 3, 1},    // 16 x 16, whole
    {9, 0, 1},    // the same code again, further down: drawn after the first
    {5, 19, 2},   // 32 x 24 at the last column: cut to 16 pixels wide
    {11, 7, 2},   // at the last row: cut to 16 pixels high
    {4, 12, 3},   // sprite 70 is empty: no stamp
    {7, 9, 255},  // the marker
    {0, 0, 255},
};

LevelMap ViewerMap() {
  LevelMap map = lev2bmp::writer::BlankMap(Width, Height);
  for (int r = 0; r < Height; ++r) {
    for (int c = 0; c < Width; ++c) {
      map.tiles[static_cast<size_t>(r * Width + c)] = static_cast<int16_t>((7 * r + 3 * c) % 41);
    }
  }
  // Numbers that name no tile: the cell stays black.
  map.tiles[static_cast<size_t>(3 * Width + 5)] = 500;
  map.tiles[static_cast<size_t>(6 * Width + 2)] = -3;
  for (const Placement& p : Placements)
    map.sprites[static_cast<size_t>(p.r * Width + p.c)] = p.code;
  return map;
}

// A level file that holds only a header: the 16 words of the work file's
// header, after the 4 bytes that are never read.
Bytes HeaderOnlyLevel(uint16_t width, uint16_t height) {
  std::vector<lev2bmp::writer::PackedItem> items;
  for (int word = 0; word < 16; ++word) {
    uint16_t value = 0;
    if (word == 0) value = width;
    if (word == 1) value = height;
    if (word == 7) value = 2;  // the plane size: any that passes the header's checks
    items.push_back(lev2bmp::writer::Literal(value));
  }
  return lev2bmp::writer::PackItems(items);
}

// A large map of the allowed tile numbers, and its plane 1 all zeros.
LevelMap LargeMap(int width, int height) {
  LevelMap map = lev2bmp::writer::BlankMap(width, height);
  std::vector<int16_t> allowed = {0, 1, 2};
  for (int16_t t = 11; t <= TileCount; ++t) allowed.push_back(t);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const size_t at =
          static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c);
      const size_t pick = (static_cast<size_t>(c) * 7 + static_cast<size_t>(r) * 13 +
                           static_cast<size_t>(c / 8) * 5) %
                          allowed.size();
      map.tiles[at] = allowed[pick];
      if ((c * 31 + r * 17) % 997 == 0) map.tiles[at] = 700;
    }
  }
  // What the writer would store, 2*W*H cut to 16 bits, unless that reads as
  // negative, which no level passes with.
  const int stored = (2 * width * height) & 0xffff;
  map.mapPlaneSize = stored < 0x8000 ? stored : 24576;
  return map;
}

// The original and the mod of the page's comparison, in two folders of dir.
bool WriteComparedLevels(const std::string& dir, const std::vector<Tile>& tiles,
                         const std::vector<Sprite>& sprites) {
  using lev2bmp::writer::LevelFileBytes;
  using lev2bmp::writer::WriteFile;
  std::error_code ignored;
  std::filesystem::create_directories(dir + "/compare/old", ignored);
  std::filesystem::create_directories(dir + "/compare/new", ignored);
  const LevelMap original = ViewerMap();
  LevelMap tile = original;
  tile.tiles[static_cast<size_t>(2 * Width + 4)] = 33;
  LevelMap code = original;
  code.sprites[static_cast<size_t>(8 * Width + 10)] = 1;
  // Narrower and taller: cells only the original has at the right, only the
  // mod has at the bottom.
  LevelMap size = lev2bmp::writer::BlankMap(Width - 2, Height + 2);
  for (int r = 0; r < Height + 2; ++r) {
    for (int c = 0; c < Width - 2; ++c) {
      const size_t at = static_cast<size_t>(r * (Width - 2) + c);
      if (r < Height) {
        size.tiles[at] = original.tiles[static_cast<size_t>(r * Width + c)];
        size.sprites[at] = original.sprites[static_cast<size_t>(r * Width + c)];
      } else {
        size.tiles[at] = static_cast<int16_t>(c % 41);
      }
    }
  }
  LevelMap flat = original;
  flat.sprites.assign(flat.sprites.size(), 0);
  std::vector<Tile> redrawn = tiles;
  for (int y = 4; y < 12; ++y) {
    for (int x = 4; x < 12; ++x)
      redrawn[7].pixels[y][x] = static_cast<uint8_t>(15 - redrawn[7].pixels[y][x]);
  }
  bool written = true;
  for (const auto& [folder, set, mod] :
       {std::tuple<const char*, std::vector<Tile>, bool>{"old", tiles, false},
        std::tuple<const char*, std::vector<Tile>, bool>{"new", redrawn, true}}) {
    const std::string at = dir + "/compare/" + folder + "/";
    const lev2bmp::writer::GraphicsSet viewer =
        lev2bmp::writer::BuildGraphics(tiles, TileCount, sprites);
    const lev2bmp::writer::GraphicsSet other =
        lev2bmp::writer::BuildGraphics(set, TileCount, sprites);
    written = written && WriteFile(at + "EGAHEAD.VW1", viewer.header) &&
              WriteFile(at + "EGALATCH.VW1", viewer.latch) &&
              WriteFile(at + "EGASPRIT.VW1", viewer.sprite) &&
              WriteFile(at + "EGAHEAD.WX1", other.header) &&
              WriteFile(at + "EGALATCH.WX1", other.latch) &&
              WriteFile(at + "EGASPRIT.WX1", other.sprite) &&
              WriteFile(at + "SAME001.VW1", LevelFileBytes(original)) &&
              WriteFile(at + "TILE001.VW1", LevelFileBytes(mod ? tile : original)) &&
              WriteFile(at + "CODE001.VW1", LevelFileBytes(mod ? code : original)) &&
              WriteFile(at + "SIZE001.VW1", LevelFileBytes(mod ? size : original)) &&
              WriteFile(at + "GFXTILE.WX1", LevelFileBytes(flat));
  }
  return written;
}

std::string JsonArray(const std::vector<int16_t>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ",";
    text += std::to_string(values[i]);
  }
  return text + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_levels DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code ignored;  // an existing folder is used as it is
  std::filesystem::create_directory(dir, ignored);

  std::vector<Tile> tiles;
  for (int t = 0; t <= TileCount; ++t) tiles.push_back(TileOf(t));
  struct SpriteSize {
    int number, byteWidth, rows;
  };
  const std::vector<SpriteSize> sizes = {{48, 2, 16}, {60, 4, 24}, {0, 2, 16}};
  std::vector<Sprite> sprites(71);
  uint8_t colour = 11;
  for (const SpriteSize& size : sizes)
    sprites[size.number] = SpriteOf(size.byteWidth, size.rows, colour++);
  // Sprite 70 keeps an empty entry: no bytes, 0 by 0.
  const lev2bmp::writer::GraphicsSet set =
      lev2bmp::writer::BuildGraphics(tiles, TileCount, sprites);

  const LevelMap map = ViewerMap();
  LevelMap flat = map;
  flat.sprites.assign(flat.sprites.size(), 0);
  const bool written =
      lev2bmp::writer::WriteFile(dir + "/EGAHEAD.VW1", set.header) &&
      lev2bmp::writer::WriteFile(dir + "/EGALATCH.VW1", set.latch) &&
      lev2bmp::writer::WriteFile(dir + "/EGASPRIT.VW1", set.sprite) &&
      lev2bmp::writer::WriteFile(dir + "/VIEWER1.VW1", lev2bmp::writer::LevelFileBytes(map)) &&
      lev2bmp::writer::WriteFile(dir + "/NOSPRIT.VW1", lev2bmp::writer::LevelFileBytes(flat)) &&
      lev2bmp::writer::WriteFile(dir + "/OVER512.VW1", HeaderOnlyLevel(2048, 2048)) &&
      lev2bmp::writer::WriteFile(dir + "/HUGE001.VW1", HeaderOnlyLevel(2896, 2896));
  std::filesystem::create_directory(dir + "/planes", ignored);
  bool largeWritten = written;
  for (const auto& [name, w, h] : {std::tuple<const char*, int, int>{"WIDE001.VW1", 2048, 16},
                                   std::tuple<const char*, int, int>{"LARGE01.VW1", 2048, 2047}}) {
    const LevelMap large = LargeMap(w, h);
    largeWritten =
        largeWritten &&
        lev2bmp::writer::WriteFile(dir + "/" + name, lev2bmp::writer::LevelFileBytes(large)) &&
        lev2bmp::writer::WriteFile(dir + "/planes/" + name, lev2bmp::writer::WorkFileBytes(large));
  }
  largeWritten = largeWritten && WriteComparedLevels(dir, tiles, sprites);
  if (!largeWritten) {
    std::fprintf(stderr, "web_levels: cannot write the levels into %s\n", dir.c_str());
    return 1;
  }

  std::string json =
      "{\"width\":" + std::to_string(Width) + ",\"height\":" + std::to_string(Height) +
      ",\"tileCount\":" + std::to_string(TileCount) + ",\"tiles\":" + JsonArray(map.tiles) +
      ",\"sprites\":" + JsonArray(map.sprites) + ",\"spriteSizes\":{";
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (i > 0) json += ",";
    // Appended piece by piece: g++ 12 at -O3 warns, wrongly, of an overlapping
    // copy in a string built from a literal and a temporary.
    json += '"';
    json += std::to_string(sizes[i].number);
    json += "\":[";
    json += std::to_string(8 * sizes[i].byteWidth);
    json += ',';
    json += std::to_string(sizes[i].rows);
    json += ']';
  }
  json += "}}\n";
  std::fputs(json.c_str(), stdout);
  return 0;
}
