// Writing level sets: the packed level file, the graphics header with its
// sprite table, and the planar latch and sprite files, each from a plain
// description. The tests, the sample tool, the benchmark and the fuzzer's
// seeds all make their input files with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lev2bmp::writer {

using Bytes = std::vector<uint8_t>;

/// One item of a packed level: a literal word, or a run (marker, count, value).
struct PackedItem {
  bool run = false;
  uint16_t count = 0;
  uint16_t value = 0;
};
PackedItem Literal(uint16_t word);
PackedItem Run(uint16_t count, uint16_t value);

/// A level file: 4 unread bytes, then the items in order.
Bytes PackItems(const std::vector<PackedItem>& items, uint32_t lead = 0);

/// Packs unpacked work-file bytes (an even count): runs of 4 or more equal
/// words become runs, a word 0xFEFE a run of 1, the rest literals.
Bytes PackWords(const Bytes& unpacked);

/// A map: W x H cells in two planes, row by row from the top.
struct LevelMap {
  int width = 0;
  int height = 0;
  std::vector<int16_t> tiles;    // plane 0
  std::vector<int16_t> sprites;  // plane 1
  int mapPlaneSize = -1;         // -1: 2*W*H
};
LevelMap BlankMap(int width, int height);

/// The work file that the map unpacks to: 32-byte header, then both planes.
Bytes WorkFileBytes(const LevelMap& map);

/// The packed level file of the map.
Bytes LevelFileBytes(const LevelMap& map);

/// A 16x16 tile, colour indexes 0 to 15, pixels[y][x].
struct Tile {
  uint8_t pixels[16][16] = {};
};

/// A sprite: 8*byteWidth pixels by rowCount rows, values 0 to 31 (16 and up:
/// mask bit set), pixels[y * 8 * byteWidth + x].
struct Sprite {
  int byteWidth = 0;
  int rowCount = 0;
  std::vector<uint8_t> pixels;
};
Sprite BlankSprite(int byteWidth, int rowCount, uint8_t value);

/// Encodes pixels (colour bits, and the mask bit with 5 planes) into planeCount
/// planar byte strings of pixelCount/8 bytes each.
std::vector<Bytes> EncodePlanes(const std::vector<uint8_t>& pixels, int planeCount);

/// The header fields and the sprite table entries (ByteWidth, RowCount,
/// DataOffset, DataParagraph) at SpriteTableOffset.
struct HeaderFields {
  int32_t LatchPlaneSize = 0;
  int32_t SpritePlaneSize = 0;
  int32_t SpriteTableOffset = 64;
  int16_t TileCount = 0;
  int32_t TileDataOffset = 0;
};
struct EntryFields {
  int16_t ByteWidth = 0;
  int16_t RowCount = 0;
  int16_t DataOffset = 0;
  int16_t DataParagraph = 0;
};
Bytes GraphicsHeaderBytes(const HeaderFields& fields, const std::vector<EntryFields>& entries);

/// A whole graphics set built from tiles and sprites: tiles laid out from
/// TileDataOffset, sprites one after another (16-byte aligned) in the sprite
/// planes, with a table entry for each sprite number. Sprite numbers with no
/// sprite get an empty entry.
struct GraphicsSet {
  Bytes header;
  Bytes latch;
  Bytes sprite;
};
GraphicsSet BuildGraphics(const std::vector<Tile>& tiles, int16_t tileCount,
                          const std::vector<Sprite>& sprites, int32_t tileDataOffset = 0);

/// Writes bytes to path; returns false on failure.
bool WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace lev2bmp::writer
