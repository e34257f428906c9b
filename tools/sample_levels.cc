// sample_levels DIR: writes a small level set of our own into DIR, so that the
// converter can be tried without any game data. Three graphics sets (suffixes
// SM1, SM2, SM3, one for each sprite list) share the same art; each has a level
// that reads as a little outdoor scene, LEVEL01.SM1, LEVEL02.SM2 and
// LEVEL03.SM3, numbered apart so that each gives a bitmap of its own.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "level_writer.h"

namespace {

using lev2bmp::writer::BlankMap;
using lev2bmp::writer::LevelMap;
using lev2bmp::writer::Sprite;
using lev2bmp::writer::Tile;

// Colour indexes of the palette (bit 3 blue, bit 2 green, bit 1 red, bit 0 intensity).
// clang-format off
enum Colour : uint8_t {
  Black = 0, DarkGrey = 1, Red = 2, LightRed = 3, Green = 4, LightGreen = 5, Brown = 6,
  Yellow = 7, Blue = 8, LightBlue = 9, Magenta = 10, LightMagenta = 11, Cyan = 12,
  LightCyan = 13, LightGrey = 14, White = 15,
};
// clang-format on

// Tile numbers of the scene.
// clang-format off
enum TileNumber : int16_t {
  Sky = 0, CloudLeft, CloudRight, Grass, Dirt, Brick, Platform, Water, WaterTop,
  Stone, Trunk, Leaves, Door, Ladder, Window, Sand, Flower, Lava, TileKinds,
};
// clang-format on
constexpr int16_t HeaderTileCount = 300;

// A small hash for texture, so the art is the same on every run.
uint32_t Noise(int a, int b, int c) {
  uint32_t h = static_cast<uint32_t>(a) * 73856093u ^ static_cast<uint32_t>(b) * 19349663u ^
               static_cast<uint32_t>(c) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995;
  return h ^ (h >> 15);
}

Tile MakeTile(int kind) {
  Tile tile;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      uint8_t& p = tile.pixels[y][x];
      uint32_t n = Noise(kind, x, y) % 16;
      // clang-format off
      switch (kind) {
        case Sky: p = LightBlue; break;
        case CloudLeft:
        case CloudRight: {
          int cx = kind == CloudLeft ? 16 : 0;
          int dx = x - cx, dy = y - 9;
          p = dx * dx + 2 * dy * dy < 150 ? (y > 11 ? LightGrey : White) : LightBlue;
          break;
        }
        case Grass: p = y < 4 ? (n < 4 ? Green : LightGreen) : (n < 3 ? DarkGrey : Brown); break;
        case Dirt: p = n < 3 ? DarkGrey : (n < 5 ? Yellow : Brown); break;
        case Brick: {
          bool mortar = y % 8 == 7 || (x + (y / 8) * 8) % 16 == 0;
          p = mortar ? LightGrey : (n < 3 ? LightRed : Red);
          break;
        }
        case Platform: p = y < 2 ? Yellow : (y < 7 ? (x % 4 == 0 ? DarkGrey : LightGrey) : LightBlue); break;
        case Water: p = n < 2 ? LightBlue : Blue; break;
        case WaterTop: p = y < 3 + (x / 4) % 2 ? LightBlue : (y < 6 ? Cyan : Blue); break;
        case Stone: p = (x == 0 || y == 0) ? White : (n < 5 ? DarkGrey : LightGrey); break;
        case Trunk: p = (x > 4 && x < 11) ? (n < 4 ? Black : Brown) : LightBlue; break;
        case Leaves: p = (x - 8) * (x - 8) + (y - 8) * (y - 8) < 70 ? (n < 5 ? Green : LightGreen) : LightBlue; break;
        case Door: p = (x < 2 || x > 13 || y < 2) ? LightGrey : (x == 11 && y == 9 ? Yellow : Brown); break;
        case Ladder: p = (x == 3 || x == 12 || y % 4 == 0) && x >= 3 && x <= 12 ? Brown : LightBlue; break;
        case Window: p = (x < 2 || x > 13 || y < 2 || y > 13 || x == 8 || y == 8) ? LightGrey : LightCyan; break;
        case Sand: p = n < 4 ? Brown : Yellow; break;
        case Flower: p = y > 12 ? LightGreen : ((x - 8) * (x - 8) + (y - 6) * (y - 6) < 9 ? (y == 6 && x == 8 ? Yellow : LightMagenta) : (x == 8 && y > 6 ? Green : LightBlue)); break;
        case Lava: p = n < 5 ? Yellow : (n < 10 ? LightRed : Red); break;
        default: p = static_cast<uint8_t>((kind + x / 4 + y / 4) % 16); break;
      }
      // clang-format on
    }
  }
  return tile;
}

// Sprite pixels: 0..15 unmasked colour; 16 or 17 masked colour 0 or 1 (the
// background shows under both rules); 18..31 a masked colour 2..15 (drawn
// only under the list rule).
constexpr uint8_t Clear = 16;
constexpr uint8_t ClearDark = 17;
uint8_t Glow(uint8_t colour) { return static_cast<uint8_t>(16 + colour); }

enum Shape { Blob, Gem, Key, Mushroom, Tall, Wide };

Sprite MakeSprite(int number, Shape shape, uint8_t body) {
  int byteWidth = shape == Wide ? 4 : 2;
  int rows = shape == Tall ? 32 : 16;
  Sprite sprite = lev2bmp::writer::BlankSprite(byteWidth, rows, Clear);
  int width = 8 * byteWidth;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t& p = sprite.pixels[static_cast<size_t>(y * width + x)];
      int dx = x - width / 2, dy = y - rows / 2;
      bool inside = false, edge = false;
      // clang-format off
      switch (shape) {
        case Blob: inside = dx * dx + dy * dy < 42; edge = dx * dx + dy * dy < 56; break;
        case Gem: inside = std::abs(dx) + std::abs(dy) < 7; edge = std::abs(dx) + std::abs(dy) < 8; break;
        case Key: inside = (dx * dx + (dy + 3) * (dy + 3) < 12) || (std::abs(dx) < 2 && dy > -1 && dy < 7) || (dx > 0 && dx < 4 && dy == 5);
                  edge = inside; break;
        case Mushroom: inside = (dy < 0 && dx * dx + dy * dy < 49) || (dy >= 0 && dy < 7 && std::abs(dx) < 3);
                       edge = (dy < 1 && dx * dx + dy * dy < 64); break;
        case Tall: inside = std::abs(dx) < 4 + (dy < -8 ? 2 : 0) && dy > -14 && dy < 15; edge = std::abs(dx) < 6 && dy > -15; break;
        case Wide: inside = std::abs(dy) < 4 + (std::abs(dx) < 10 ? 2 : 0) && std::abs(dx) < 15; edge = std::abs(dy) < 7 && std::abs(dx) < 16; break;
      }
      // clang-format on
      if (inside) {
        p = (Noise(number, x, y) % 7 == 0) ? static_cast<uint8_t>(White) : body;
        if (shape == Blob && dy == -2 && (dx == -2 || dx == 2)) p = Black;
        if (shape == Mushroom && dy < 0 && Noise(number, x / 3, y / 3) % 3 == 0) p = White;
      } else if (edge) {
        p = Glow(Yellow);  // a glow that only the list rule draws
      } else if ((x + y) % 5 == 0) {
        p = ClearDark;  // masked colour 1: background under both rules
      }
    }
  }
  return sprite;
}

struct Placement {
  int r, c;
  int16_t code;
};

LevelMap MakeScene(const std::vector<Placement>& sprites) {
  const int W = 100, H = 30;
  LevelMap map = BlankMap(W, H);
  auto set = [&](int r, int c, int16_t t) {
    if (r >= 0 && r < H && c >= 0 && c < W) map.tiles[static_cast<size_t>(r * W + c)] = t;
  };
  for (int c = 0; c < W; ++c) {
    int ground = 24 + (c > 60 && c < 75 ? 1 : 0);
    for (int r = 0; r < H; ++r) {
      int16_t t = Sky;
      if (r == ground) t = Grass;
      if (r > ground) t = (r > 27 && c % 7 == 0) ? Stone : Dirt;
      set(r, c, t);
    }
    if (c % 9 == 4) set(24, c, Flower);
  }
  for (int c = 30; c < 42; ++c) {  // a pool
    set(24, c, WaterTop);
    for (int r = 25; r < 28; ++r) set(r, c, Water);
    set(28, c, Sand);
  }
  for (int c : {6, 23, 54, 88}) {  // clouds
    set(3 + c % 4, c, CloudLeft);
    set(3 + c % 4, c + 1, CloudRight);
  }
  for (int r = 14; r < 24; ++r) {  // a brick house with a door and a window
    for (int c = 45; c < 56; ++c) set(r, c, Brick);
  }
  set(22, 50, Door);
  set(23, 50, Door);
  set(17, 47, Window);
  set(17, 53, Window);
  for (int c = 44; c < 57; ++c) set(13, c, Stone);
  for (int c = 10; c < 18; ++c) set(17, c, Platform);  // floating platforms
  for (int c = 60; c < 66; ++c) set(15, c, Platform);
  for (int c = 78; c < 86; ++c) set(19, c, Platform);
  for (int r = 17; r < 24; ++r) set(r, 12, Ladder);
  for (int r = 19; r < 24; ++r) set(r, 92, Trunk);  // a tree
  for (int r = 16; r < 19; ++r) {
    for (int c = 90; c < 95; ++c) set(r, c, Leaves);
  }
  for (int c = 66; c < 72; ++c) set(25, c, Lava);
  for (const Placement& p : sprites) map.sprites[static_cast<size_t>(p.r * W + p.c)] = p.code;
  return map;
}

std::vector<int> SpriteNumbers(int episode) {
  // clang-format off
  switch (episode) {
    case 2: return {74, 48, 88, 102, 112, 126, 128};
    case 3: return {63, 47, 85, 118, 77, 93, 109, 110, 107, 108, 68, 114, 146, 103, 104, 105, 106, 106};
    default: return {48, 60, 70, 88, 98, 112, 112, 112, 112, 114};
  }
  // clang-format on
}

bool WriteSet(const std::string& dir, int episode) {
  std::vector<Tile> tiles;
  for (int kind = 0; kind <= HeaderTileCount; ++kind) tiles.push_back(MakeTile(kind));

  std::vector<int> numbers = SpriteNumbers(episode);
  std::vector<Sprite> sprites(147);
  static const Shape Shapes[] = {Blob, Gem, Mushroom, Key, Tall, Wide};
  static const uint8_t Bodies[] = {LightRed, LightMagenta, Red,       Yellow,
                                   Green,    Magenta,      LightCyan, Cyan};
  for (size_t i = 0; i < numbers.size(); ++i) {
    int s = numbers[i];
    sprites[s] = MakeSprite(s, Shapes[i % 6], Bodies[i % 8]);
  }
  sprites[0] = MakeSprite(0, Gem, LightGreen);  // the marker's sprite

  std::vector<Placement> placements;
  for (size_t i = 0; i < numbers.size(); ++i) {
    int16_t code = static_cast<int16_t>(i + 1);
    int c = 3 + static_cast<int>(i) * 5;
    placements.push_back({i % 2 == 0 ? 23 : 16, c, code});
    if (i % 3 == 0) placements.push_back({21, c + 2, code});
  }
  for (Placement marker : {Placement{16, 14, 255}, Placement{14, 62, 255}, Placement{18, 81, 255},
                           Placement{23, 96, 255}}) {
    placements.push_back(marker);
  }
  placements.push_back({8, 99, 6});   // a wide sprite that reaches past the right edge
  placements.push_back({29, 40, 5});  // reaches past the bottom (a tall sprite in SM1)
  placements.push_back({29, 70, 255});

  lev2bmp::writer::GraphicsSet set =
      lev2bmp::writer::BuildGraphics(tiles, HeaderTileCount, sprites);
  std::string suffix = "SM" + std::to_string(episode);
  std::string level = "LEVEL0" + std::to_string(episode) + "." + suffix;
  LevelMap map = MakeScene(placements);
  return lev2bmp::writer::WriteFile(dir + "/EGAHEAD." + suffix, set.header) &&
         lev2bmp::writer::WriteFile(dir + "/EGALATCH." + suffix, set.latch) &&
         lev2bmp::writer::WriteFile(dir + "/EGASPRIT." + suffix, set.sprite) &&
         lev2bmp::writer::WriteFile(dir + "/" + level, lev2bmp::writer::LevelFileBytes(map));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sample_levels DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  std::error_code ignored;  // an existing folder is used as it is
  std::filesystem::create_directory(dir, ignored);
  for (int episode = 1; episode <= 3; ++episode) {
    if (!WriteSet(dir, episode)) {
      std::fprintf(stderr, "sample_levels: cannot write the sample set into %s\n", dir.c_str());
      return 1;
    }
  }
  return 0;
}
