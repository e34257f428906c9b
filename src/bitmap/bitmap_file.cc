#include "bitmap/bitmap_file.h"

#include <algorithm>
#include <string>

#include "base/run_failure.h"

namespace lev2bmp {

const std::array<uint8_t, 48> ColourTable = {
    0,   0,   0,    // black
    84,  84,  84,   // dark grey
    168, 0,   0,    // red
    252, 84,  84,   // light red
    0,   168, 0,    // green
    84,  252, 84,   // light green
    168, 84,  0,    // brown
    252, 252, 84,   // yellow
    0,   0,   168,  // blue
    84,  84,  252,  // light blue
    168, 0,   168,  // magenta
    252, 84,  252,  // light magenta
    0,   168, 168,  // cyan
    84,  252, 252,  // light cyan
    168, 168, 168,  // light grey
    252, 252, 252,  // white
};

Palette BuildPalette() {
  Palette palette{};
  for (size_t i = 0; i < ColourCount; ++i) {
    palette[4 * i + 0] = ColourTable[3 * i + 2];
    palette[4 * i + 1] = ColourTable[3 * i + 1];
    palette[4 * i + 2] = ColourTable[3 * i + 0];
    palette[4 * i + 3] = 0;
  }
  return palette;
}

BitmapGeometry GeometryOf(int64_t widthPx, int64_t heightPx) {
  BitmapGeometry geometry;
  geometry.widthPx = widthPx;
  geometry.heightPx = heightPx;
  geometry.rowBytes = (widthPx + 3) / 4 * 4 / 2;
  geometry.length = PixelDataOffset + geometry.rowBytes * heightPx;
  return geometry;
}

std::array<uint8_t, 32> BitmapHeaderBytes(const BitmapGeometry& geometry) {
  std::array<uint8_t, 32> bytes{};
  bytes[0] = 'B';
  bytes[1] = 'M';
  StoreLong(&bytes[2], static_cast<uint32_t>(geometry.length));
  StoreLong(&bytes[6], 0);
  StoreLong(&bytes[10], static_cast<uint32_t>(PixelDataOffset));
  StoreLong(&bytes[14], 40);
  StoreLong(&bytes[18], static_cast<uint32_t>(geometry.widthPx));
  StoreLong(&bytes[22], static_cast<uint32_t>(geometry.heightPx));
  StoreWord(&bytes[26], 1);
  StoreLong(&bytes[28], 4);
  return bytes;
}

BitmapGeometry GeometryOf(const LevelHeader& level) {
  return GeometryOf(16 * int64_t{level.width}, 16 * int64_t{level.height});
}

// Most often the file is no level at all, so the message names the file
// rather than the work file's fields.
void CheckLevelHeader(const LevelHeader& level, const std::string& levelName) {
  const std::string notALevel = levelName + " is not a level file: its header gives ";
  if (level.width < 0) Fail(notALevel + "a width of " + std::to_string(level.width) + " cells");
  if (level.height < 0) Fail(notALevel + "a height of " + std::to_string(level.height) + " cells");
  if (level.mapPlaneSize < 0) {
    Fail(notALevel + "a map plane of " + std::to_string(level.mapPlaneSize) + " bytes");
  }
  if (GeometryOf(level).length > LongestBitmap) {
    Fail(notALevel + "a map of " + std::to_string(level.width) + " x " +
         std::to_string(level.height) + " cells");
  }
}

void CreateBitmap(File& bitmap, const BitmapGeometry& geometry) {
  ReserveOutput(bitmap, geometry.length);
  // A file of the same length keeps an earlier picture under a valid header;
  // without it, what an interrupted run leaves is no picture at all.
  const std::array<uint8_t, PaletteOffset> noHeader{};
  WriteOutputAt(bitmap, 0, noHeader.data(), PaletteOffset);
}

std::array<uint8_t, PixelDataOffset> BitmapStart(const BitmapGeometry& geometry,
                                                 const Palette& palette) {
  std::array<uint8_t, PixelDataOffset> start{};
  const std::array<uint8_t, 32> header = BitmapHeaderBytes(geometry);
  std::copy(header.begin(), header.end(), start.begin());
  std::copy(palette.begin(), palette.end(), start.begin() + PaletteOffset);
  return start;
}

void FinishBitmap(File& bitmap, const BitmapGeometry& geometry, const Palette& palette) {
  // Everything before the pixels, the zeros between header and palette
  // included, in one write.
  const std::array<uint8_t, PixelDataOffset> start = BitmapStart(geometry, palette);
  WriteOutputAt(bitmap, 0, start.data(), PixelDataOffset);
  FailIfNotAsWritten(bitmap, geometry.length, start);
}

}  // namespace lev2bmp
