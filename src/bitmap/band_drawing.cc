#include "bitmap/band_drawing.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"

namespace lev2bmp {
void StampSprite(const Band& band, const BitmapGeometry& geometry, const FetchedSprite& sprite,
                 int32_t r, int32_t c) {
  const int64_t top = 16 * int64_t{r};
  const int64_t left = 8 * int64_t{c};
  const int64_t first = std::max(top, band.top);
  const int64_t end = std::min({top + sprite.h, band.bottom, geometry.heightPx});
  const int64_t columns = std::min<int64_t>(4 * int64_t{sprite.w}, geometry.rowBytes - left);
  const int64_t stampRow = 4 * int64_t{sprite.w};
  for (int64_t Y = first; Y < end; ++Y) {
    uint8_t* p = band.Row(Y) + left;
    const uint8_t* keep = sprite.keep.data() + stampRow * (Y - top);
    const uint8_t* ink = sprite.ink.data() + stampRow * (Y - top);
    for (int64_t x = 0; x < columns; ++x) p[x] = static_cast<uint8_t>((p[x] & keep[x]) | ink[x]);
  }
}

void DrawTiles(const DrawPlan& plan, const Band& band) {
  static const TileBlock Black{};
  const LevelHeader& level = plan.level;
  const int64_t numbers = plan.tileNumbersDone;
  MapRow row = MakeMapRow(level);
  std::vector<const uint8_t*> tileOf(static_cast<size_t>(level.width));
  for (int64_t r = band.top / 16; r < band.bottom / 16; ++r) {
    ReadMapRow(plan.work, level, 0, static_cast<int32_t>(r), row);
    for (int32_t c = 0; c < level.width; ++c) {
      const int32_t t = CellAt(row, c);
      const int32_t slot = t >= 0 && t < numbers ? plan.tileSlot[static_cast<size_t>(t)] : -1;
      tileOf[static_cast<size_t>(c)] = slot >= 0 ? TileAt(plan, slot) : Black.data();
    }
    // One pixel row across the whole map at a time: the writes run along
    // the row, where a cell's 16 rows at once would land a row's length
    // apart, all in one set of the cache.
    for (int64_t y = 0; y < 16; ++y) {
      uint8_t* out = band.Row(16 * r + y);
      for (const uint8_t* tile : tileOf) {
        std::memcpy(out, tile + 8 * y, 8);
        out += 8;
      }
    }
  }
}

void DrawSprites(const DrawPlan& plan, const Band& band) {
  const int64_t width = plan.level.width;
  for (const SpriteTurn& turn : plan.spriteTurns) {
    if (turn.sprite.Empty()) continue;
    const std::span<const int32_t> cells =
        CellsHolding(plan.spriteCells, turn.code).first(turn.stamped);
    // A stamp covers the cell rows from its own down through as many as its
    // height reaches: only those whose stamps reach the band are visited.
    const int64_t rowsCovered = (int64_t{turn.sprite.h} + 15) / 16;
    const int64_t firstRow = std::max<int64_t>(0, band.top / 16 - rowsCovered + 1);
    const int64_t endRow = (band.bottom + 15) / 16;
    const auto begin = std::lower_bound(cells.begin(), cells.end(), firstRow * width);
    const auto end = std::lower_bound(begin, cells.end(), endRow * width);
    for (auto at = begin; at != end; ++at) {
      StampSprite(band, plan.geometry, turn.sprite, static_cast<int32_t>(*at / width),
                  static_cast<int32_t>(*at % width));
    }
  }
}

int64_t BandBytes(const BitmapGeometry& geometry) {
  const int64_t wanted =
      std::clamp((geometry.length - PixelDataOffset) / 32, SmallestBand, LargestBand);
  // Memory given in large pages costs no more up to the page's end.
  return std::min(LargestBand, static_cast<int64_t>(WorkMemorySpan(static_cast<size_t>(wanted))));
}

void DrawBitmap(const DrawPlan& plan, File& bitmap, int64_t bandCellRows) {
  const BitmapGeometry& geometry = plan.geometry;
  const int64_t cellRows = plan.level.height;
  const int64_t cellRowBytes = 16 * geometry.rowBytes;
  if (cellRows <= 0 || cellRowBytes <= 0) return;
  if (bandCellRows <= 0) bandCellRows = std::max<int64_t>(1, BandBytes(geometry) / cellRowBytes);
  bandCellRows = std::min(bandCellRows, cellRows);
  // Not cleared: every byte of a band is set by its tiles, black where a
  // cell has none.
  const WorkMemory buffer = AllocateWorkMemory(static_cast<size_t>(bandCellRows * cellRowBytes));
  // Looked at before the first write too: the header and palette, written
  // when the file was created, are lost to a cut made while the run planned.
  FailIfCutShort(bitmap, geometry.length);
  for (int64_t end = cellRows; end > 0;) {
    const int64_t begin = std::max<int64_t>(0, end - bandCellRows);
    const Band band{16 * begin, 16 * end, geometry.rowBytes, buffer.get()};
    const int64_t size = (end - begin) * cellRowBytes;
    DrawTiles(plan, band);
    DrawSprites(plan, band);
    WriteOutputAt(bitmap, PixelRowOffset(geometry, band.bottom - 1, 0), buffer.get(), size);
    FailIfCutShort(bitmap, geometry.length);
    end = begin;
  }
}

std::vector<uint8_t> TileLayerBytes(const DrawPlan& plan, const Palette& palette) {
  const BitmapGeometry& geometry = plan.geometry;
  std::vector<uint8_t> bytes(static_cast<size_t>(geometry.length), 0);
  const std::array<uint8_t, 32> header = BitmapHeaderBytes(geometry);
  std::copy(header.begin(), header.end(), bytes.begin());
  std::copy(palette.begin(), palette.end(), bytes.begin() + PaletteOffset);
  if (geometry.heightPx > 0 && geometry.rowBytes > 0) {
    DrawTiles(plan, Band{0, geometry.heightPx, geometry.rowBytes, bytes.data() + PixelDataOffset});
  }
  return bytes;
}

void DrawCellRows(const DrawPlan& plan, int64_t firstRow, int64_t endRow, uint8_t* out) {
  firstRow = std::max<int64_t>(0, firstRow);
  endRow = std::min<int64_t>(plan.level.height, endRow);
  if (endRow <= firstRow || plan.geometry.rowBytes <= 0) return;
  const Band band{16 * firstRow, 16 * endRow, plan.geometry.rowBytes, out};
  DrawTiles(plan, band);
  DrawSprites(plan, band);
}

}  // namespace lev2bmp
