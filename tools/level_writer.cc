/*
 * Builds level and graphics files in memory from plain maps, tiles and sprites, so that tests know
 * exactly what a reader should find. A map becomes an unpacked work file, which is then packed
 * word by word into a level file. Tiles and sprites are split into bit planes and laid out plane
 * after plane, with a header that records where each piece starts. Words are stored low byte first
 * throughout, and only the last function touches the disk.
 */
#include "level_writer.h"

#include <algorithm>
#include <cstdio>

namespace lev2bmp::writer {
namespace {

void PutWord(Bytes& out, uint32_t word) {
  out.push_back(static_cast<uint8_t>(word));
  out.push_back(static_cast<uint8_t>(word >> 8));
}

// Overwrites in place, or first grows the buffer, filling any gap with zeros, so fields can be
// written in any order.
void PutWordAt(Bytes& out, size_t at, uint32_t word) {
  if (out.size() < at + 2) out.resize(at + 2);
  out[at] = static_cast<uint8_t>(word);
  out[at + 1] = static_cast<uint8_t>(word >> 8);
}

void PutLongAt(Bytes& out, size_t at, uint32_t value) {
  PutWordAt(out, at, value & 0xFFFF);
  PutWordAt(out, at + 2, value >> 16);
}

}  // namespace

PackedItem Literal(uint16_t word) { return PackedItem{false, 0, word}; }
PackedItem Run(uint16_t count, uint16_t value) { return PackedItem{true, count, value}; }

// A run takes three words: the marker 0xFEFE, the count and the value. A literal 0xFEFE would look
// like a marker, so callers must pass that word as a run, even for a single one.
Bytes PackItems(const std::vector<PackedItem>& items, uint32_t lead) {
  Bytes out;
  PutWord(out, lead & 0xFFFF);
  PutWord(out, lead >> 16);
  for (const PackedItem& item : items) {
    if (item.run) {
      PutWord(out, 0xFEFE);
      PutWord(out, item.count);
    }
    PutWord(out, item.value);
  }
  return out;
}

Bytes PackWords(const Bytes& unpacked) {
  std::vector<PackedItem> items;
  size_t words = unpacked.size() / 2;
  auto wordAt = [&](size_t i) {
    return static_cast<uint16_t>(unpacked[2 * i] | (unpacked[2 * i + 1] << 8));
  };
  for (size_t i = 0; i < words;) {
    uint16_t word = wordAt(i);
    // Counts equal words from i on, up to 32767, which keeps the count positive as a signed word.
    size_t same = 1;
    while (i + same < words && same < 32767 && wordAt(i + same) == word) ++same;
    // A run costs three words, so it saves space only from four equal words on: seven zeros become
    // 0xFEFE, 7, 0, while three zeros stay literals.
    if (same >= 4 || word == 0xFEFE) {
      items.push_back(Run(static_cast<uint16_t>(same), word));
      i += same;
    } else {
      items.push_back(Literal(word));
      ++i;
    }
  }
  return PackItems(items, static_cast<uint32_t>(unpacked.size()));
}

LevelMap BlankMap(int width, int height) {
  LevelMap map;
  map.width = width;
  map.height = height;
  map.tiles.assign(static_cast<size_t>(width) * height, 0);
  map.sprites.assign(static_cast<size_t>(width) * height, 0);
  return map;
}

// A mapPlaneSize of 0 or more replaces the computed size in the header only; plane 1 still follows
// plane 0 directly. The field keeps 16 bits, so 2048 x 16 cells, 65536 bytes, store 0.
Bytes WorkFileBytes(const LevelMap& map) {
  Bytes out(32, 0);
  int planeSize = map.mapPlaneSize >= 0 ? map.mapPlaneSize : 2 * map.width * map.height;
  PutWordAt(out, 0, static_cast<uint16_t>(map.width));
  PutWordAt(out, 2, static_cast<uint16_t>(map.height));
  PutWordAt(out, 14, static_cast<uint16_t>(planeSize));
  for (int16_t cell : map.tiles) PutWord(out, static_cast<uint16_t>(cell));
  for (int16_t cell : map.sprites) PutWord(out, static_cast<uint16_t>(cell));
  return out;
}

Bytes LevelFileBytes(const LevelMap& map) { return PackWords(WorkFileBytes(map)); }

Sprite BlankSprite(int byteWidth, int rowCount, uint8_t value) {
  Sprite sprite;
  sprite.byteWidth = byteWidth;
  sprite.rowCount = rowCount;
  sprite.pixels.assign(static_cast<size_t>(8 * byteWidth * rowCount), value);
  return sprite;
}

// Takes one byte per pixel and packs eight pixels into a byte of each plane, the leftmost in the
// top bit. Colour 11 (binary 1011) sets its bit in planes 0, 2 and 3; 16 sets it in plane 4 alone.
// The pixel count should be a multiple of 8, as a remainder is dropped, and planeCount at most 5.
std::vector<Bytes> EncodePlanes(const std::vector<uint8_t>& pixels, int planeCount) {
  size_t byteCount = pixels.size() / 8;
  std::vector<Bytes> planes(planeCount, Bytes(byteCount, 0));
  // Plane 0 carries bit 3 of the colour, plane 3 bit 0, plane 4 the mask bit 4.
  static const int BitOfPlane[5] = {3, 2, 1, 0, 4};
  for (size_t i = 0; i < byteCount; ++i) {
    for (int x = 0; x < 8; ++x) {
      uint8_t value = pixels[8 * i + x];
      for (int k = 0; k < planeCount; ++k) {
        if ((value >> BitOfPlane[k]) & 1) planes[k][i] |= static_cast<uint8_t>(0x80 >> x);
      }
    }
  }
  return planes;
}

Bytes GraphicsHeaderBytes(const HeaderFields& fields, const std::vector<EntryFields>& entries) {
  Bytes out(34, 0);
  PutLongAt(out, 0, static_cast<uint32_t>(fields.LatchPlaneSize));
  PutLongAt(out, 4, static_cast<uint32_t>(fields.SpritePlaneSize));
  PutLongAt(out, 12, static_cast<uint32_t>(fields.SpriteTableOffset));
  PutWordAt(out, 28, static_cast<uint16_t>(fields.TileCount));
  PutLongAt(out, 30, static_cast<uint32_t>(fields.TileDataOffset));
  for (size_t n = 0; n < entries.size(); ++n) {
    size_t at = static_cast<size_t>(fields.SpriteTableOffset) + 128 * n;
    // Grows to the whole 128-byte entry, since only its first 8 bytes are written below and the
    // last entry must not end short.
    if (out.size() < at + 128) out.resize(at + 128, 0);
    PutWordAt(out, at + 0, static_cast<uint16_t>(entries[n].ByteWidth));
    PutWordAt(out, at + 2, static_cast<uint16_t>(entries[n].RowCount));
    PutWordAt(out, at + 4, static_cast<uint16_t>(entries[n].DataOffset));
    PutWordAt(out, at + 6, static_cast<uint16_t>(entries[n].DataParagraph));
  }
  return out;
}

// tileCount goes into the header as given and is not checked against tiles.size(). tileDataOffset
// must not be negative here, as it is the gap left at the front of every latch plane.
GraphicsSet BuildGraphics(const std::vector<Tile>& tiles, int16_t tileCount,
                          const std::vector<Sprite>& sprites, int32_t tileDataOffset) {
  GraphicsSet set;
  // Latch planes: each tile is 32 bytes per plane.
  std::vector<uint8_t> tilePixels;
  for (const Tile& tile : tiles) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) tilePixels.push_back(tile.pixels[y][x]);
    }
  }
  std::vector<Bytes> latchPlanes = EncodePlanes(tilePixels, 4);
  int32_t latchPlaneSize = tileDataOffset + static_cast<int32_t>(32 * tiles.size());
  // With 41 tiles and no gap, a plane is 32 * 41 = 1312 bytes and the file 5248.
  set.latch.assign(static_cast<size_t>(4 * latchPlaneSize), 0);
  for (int k = 0; k < 4; ++k) {
    std::copy(latchPlanes[k].begin(), latchPlanes[k].end(),
              set.latch.begin() + k * latchPlaneSize + tileDataOffset);
  }

  // Sprite planes: each sprite at a 16-byte boundary.
  std::vector<EntryFields> entries;
  std::vector<std::vector<Bytes>> encoded;
  std::vector<int32_t> starts;
  int32_t position = 0;
  for (const Sprite& sprite : sprites) {
    EntryFields entry;
    entry.ByteWidth = static_cast<int16_t>(sprite.byteWidth);
    entry.RowCount = static_cast<int16_t>(sprite.rowCount);
    // position is a multiple of 16 at this point, so the paragraph alone locates the sprite and
    // the offset is 0.
    entry.DataParagraph = static_cast<int16_t>(position / 16);
    entry.DataOffset = static_cast<int16_t>(position % 16);
    entries.push_back(entry);
    starts.push_back(position);
    encoded.push_back(EncodePlanes(sprite.pixels, 5));
    int32_t bytes = sprite.byteWidth * sprite.rowCount;
    // Rounds up to the next boundary: 15 bytes take 16, 32 stay 32. An empty sprite takes none, so
    // the next one shares its start.
    position += (bytes + 15) / 16 * 16;
  }
  // Without any sprite bytes, a plane still gets 16, so its size is never 0.
  int32_t spritePlaneSize = position > 0 ? position : 16;
  set.sprite.assign(static_cast<size_t>(5 * spritePlaneSize), 0);
  // Copied in a second pass because the plane size, and so where planes 1 to 4 begin, is known
  // only once every sprite has its place.
  for (size_t n = 0; n < sprites.size(); ++n) {
    for (int k = 0; k < 5; ++k) {
      std::copy(encoded[n][k].begin(), encoded[n][k].end(),
                set.sprite.begin() + k * spritePlaneSize + starts[n]);
    }
  }

  HeaderFields fields;
  fields.LatchPlaneSize = latchPlaneSize;
  fields.SpritePlaneSize = spritePlaneSize;
  // Leaves the table clear of the 34 bytes of fixed fields.
  fields.SpriteTableOffset = 64;
  fields.TileCount = tileCount;
  fields.TileDataOffset = tileDataOffset;
  set.header = GraphicsHeaderBytes(fields, entries);
  return set;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The file is closed even after a short write, and a failed close counts as failure because
  // buffered bytes may be written only then.
  return std::fclose(file) == 0 && ok;
}

}  // namespace lev2bmp::writer
