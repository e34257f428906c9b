#include "diff/change_picture.h"

#include <algorithm>
#include <array>
#include <limits>

#include "bitmap/band_drawing.h"
#include "bitmap/bitmap_file.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/path_lookup.h"

namespace lev2bmp {
namespace {

// How far apart two palette colours look: the squared distance of their
// red, green and blue.
int64_t ColourDistance(int a, int b) {
  int64_t sum = 0;
  for (int k = 0; k < 3; ++k) {
    const int64_t d = int64_t{ColourTable[static_cast<size_t>(3 * a + k)]} -
                      ColourTable[static_cast<size_t>(3 * b + k)];
    sum += d * d;
  }
  return sum;
}

// How bright a palette colour looks, in thousandths.
int64_t Luminance(int index) {
  const size_t at = static_cast<size_t>(3 * index);
  return 299 * int64_t{ColourTable[at]} + 587 * int64_t{ColourTable[at + 1]} +
         114 * int64_t{ColourTable[at + 2]};
}

// Both pixels of a bitmap byte dimmed.
std::array<uint8_t, 256> DimBytes() {
  std::array<uint8_t, 256> bytes{};
  for (int b = 0; b < 256; ++b) {
    bytes[static_cast<size_t>(b)] = static_cast<uint8_t>(
        DimColour(static_cast<uint8_t>(b >> 4)) << 4 | DimColour(static_cast<uint8_t>(b & 15)));
  }
  return bytes;
}

// Frames the cell whose top-left byte is at image row top, byte left: its
// outermost ring of pixels takes the colour that stands out against the
// pixels it holds.
void FrameCell(const Band& band, int64_t top, int64_t left) {
  ColourCounts counts{};
  for (int64_t y = 0; y < 16; ++y) {
    const uint8_t* row = band.Row(top + y) + left;
    for (int64_t x = 0; x < 8; ++x) {
      ++counts[row[x] >> 4];
      ++counts[row[x] & 15];
    }
  }
  const uint8_t frame = FrameColour(counts);
  const uint8_t both = static_cast<uint8_t>(frame << 4 | frame);
  for (int64_t y = 0; y < 16; ++y) {
    uint8_t* row = band.Row(top + y) + left;
    if (y == 0 || y == 15) {
      std::fill(row, row + 8, both);
    } else {
      row[0] = static_cast<uint8_t>(frame << 4 | (row[0] & 0x0F));
      row[7] = static_cast<uint8_t>((row[7] & 0xF0) | frame);
    }
  }
}

// Frames the changed cells of the band's cell rows and dims the rest.
void MarkBand(const DrawPlan& plan, const std::vector<uint8_t>& changed, const Band& band) {
  static const std::array<uint8_t, 256> Dim = DimBytes();
  const int64_t width = plan.level.width;
  for (int64_t r = band.top / 16; r < band.bottom / 16; ++r) {
    for (int64_t c = 0; c < width; ++c) {
      if (changed[static_cast<size_t>(r * width + c)] != 0) {
        FrameCell(band, 16 * r, 8 * c);
        continue;
      }
      for (int64_t y = 0; y < 16; ++y) {
        uint8_t* row = band.Row(16 * r + y) + 8 * c;
        for (int64_t x = 0; x < 8; ++x) row[x] = Dim[row[x]];
      }
    }
  }
}

}  // namespace

uint8_t DimColour(uint8_t index) {
  // Of the palette colours darker than it (black for black), the nearest to
  // the colour at half its brightness; of two as near, the darker.
  int best = 0;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (int k = 0; k < ColourCount; ++k) {
    if (k != 0 && Luminance(k) >= Luminance(index)) continue;
    int64_t distance = 0;
    for (int channel = 0; channel < 3; ++channel) {
      const int64_t d = 2 * int64_t{ColourTable[static_cast<size_t>(3 * k + channel)]} -
                        ColourTable[static_cast<size_t>(3 * index + channel)];
      distance += d * d;
    }
    if (distance < bestDistance || (distance == bestDistance && Luminance(k) < Luminance(best))) {
      best = k;
      bestDistance = distance;
    }
  }
  return static_cast<uint8_t>(best);
}

uint8_t FrameColour(const ColourCounts& counts) {
  // The cell's average colour, times its pixel count.
  int64_t pixels = 0;
  std::array<int64_t, 3> sum{};
  for (int p = 0; p < ColourCount; ++p) {
    const int64_t n = counts[static_cast<size_t>(p)];
    pixels += n;
    for (size_t k = 0; k < 3; ++k) sum[k] += n * ColourTable[3 * static_cast<size_t>(p) + k];
  }
  int best = 0;
  int64_t bestNearest = -1, bestFromAverage = -1;
  for (int k = 0; k < ColourCount; ++k) {
    int64_t nearest = std::numeric_limits<int64_t>::max();
    for (int p = 0; p < ColourCount; ++p) {
      if (counts[static_cast<size_t>(p)] > 0) nearest = std::min(nearest, ColourDistance(k, p));
    }
    int64_t fromAverage = 0;
    for (size_t channel = 0; channel < 3; ++channel) {
      const int64_t d = pixels * ColourTable[3 * static_cast<size_t>(k) + channel] - sum[channel];
      fromAverage += d * d;
    }
    if (nearest > bestNearest || (nearest == bestNearest && fromAverage > bestFromAverage)) {
      best = k;
      bestNearest = nearest;
      bestFromAverage = fromAverage;
    }
  }
  return static_cast<uint8_t>(best);
}

void WriteChangePicture(const DrawPlan& plan, const std::vector<uint8_t>& changed,
                        const std::string& path, std::span<const KnownFile> known) {
  File bitmap = OpenOutput(ResolveOutputCase(path), path);
  RefuseIfKnown("the bitmap " + path, bitmap.identity, known);
  LockOutput(bitmap, true);
  const BitmapGeometry& geometry = plan.geometry;
  CreateBitmap(bitmap, geometry);
  const int64_t cellRows = plan.level.height;
  const int64_t cellRowBytes = 16 * geometry.rowBytes;
  if (cellRows <= 0 || cellRowBytes <= 0) {
    FinishBitmap(bitmap, geometry, BuildPalette());
    return;
  }
  const int64_t bandCellRows =
      std::min(cellRows, std::max<int64_t>(1, BandBytes(geometry) / cellRowBytes));
  // Not cleared: the tiles set every byte of a band.
  const WorkMemory buffer = AllocateWorkMemory(static_cast<size_t>(bandCellRows * cellRowBytes));
  for (int64_t end = cellRows; end > 0;) {
    const int64_t begin = std::max<int64_t>(0, end - bandCellRows);
    const Band band{16 * begin, 16 * end, geometry.rowBytes, buffer.get()};
    DrawTiles(plan, band);
    DrawSprites(plan, band);
    MarkBand(plan, changed, band);
    WriteOutputAt(bitmap, PixelRowOffset(geometry, band.bottom - 1, 0), buffer.get(),
                  (end - begin) * cellRowBytes);
    end = begin;
  }
  FailIfCutShort(bitmap, geometry.length);
  FinishBitmap(bitmap, geometry, BuildPalette());
}

}  // namespace lev2bmp
