// The bitmap: a 4-bit Windows BMP of the whole level, created at its final size
// with no header, its pixels drawn band by band, its header and palette last. Here are
// its palette, its header, and the rule that finds the bytes of any pixel row.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "level/work_file.h"
#include "platform/file.h"

namespace lev2bmp {

/// 54 header bytes and 16 palette entries of 4 bytes precede the pixels.
constexpr int64_t PaletteOffset = 54;
constexpr int64_t PixelDataOffset = 118;
constexpr int ColourCount = 16;

/// Red, green, blue of palette entries 0 to 15. Bit 3 of an index selects
/// blue, bit 2 green, bit 1 red and bit 0 intensity, to match the order in
/// which the plane decoder builds colour indexes.
extern const std::array<uint8_t, 48> ColourTable;

/// The 16 entries blue, green, red, 0, in index order.
using Palette = std::array<uint8_t, 64>;
Palette BuildPalette();

// Bitmap layout (little-endian):
//   offset  size  field
//   0       2     "BM"
//   2       4     file size L = 118 + rowBytes*heightPx
//   6       4     0
//   10      4     118, where the pixels begin
//   14      4     40, the information header's size
//   18      4     widthPx = 16*W
//   22      4     heightPx = 16*H, positive: the bottom row is stored first
//   26      2     1 plane
//   28      4     4 bits a pixel, written with the low half of compression
//   32      22    zero
//   54      64    the palette
//   118           heightPx rows of rowBytes bytes, bottom row first; in a row
//                 byte X holds pixel 2X in its high nibble, 2X+1 in its low
struct BitmapGeometry {
  int64_t widthPx = 0;
  int64_t heightPx = 0;
  int64_t rowBytes = 0;  // widthPx rounded up to a multiple of 4, halved
  int64_t length = 0;    // L
};

BitmapGeometry GeometryOf(int64_t widthPx, int64_t heightPx);

/// The picture of a level: 16 x 16 pixels a cell.
BitmapGeometry GeometryOf(const LevelHeader& level);

/// The longest bitmap a run writes: offsets in the bitmap are 32-bit in its
/// header and its readers.
constexpr int64_t LongestBitmap = 2147483647;

/// Throws RunError, naming levelName as no level file, for a header no level
/// can have: a negative size, or a map whose picture is past LongestBitmap.
void CheckLevelHeader(const LevelHeader& level, const std::string& levelName);

/// The 32 header bytes that carry values; bytes 32 to 53 of the file are zeros.
std::array<uint8_t, 32> BitmapHeaderBytes(const BitmapGeometry& geometry);

/// The bytes before the pixels: the header, the zeros after it, the palette.
std::array<uint8_t, PixelDataOffset> BitmapStart(const BitmapGeometry& geometry,
                                                 const Palette& palette);

/// Makes bitmap, opened, checked and locked by the caller, the picture's final
/// length with its disk space reserved, and zeros its first 54 bytes at once:
/// until FinishBitmap, no viewer takes the file for a picture, whatever ends
/// the run. Its pixels are black in a file of another length; one of this
/// length keeps those an earlier run drew, for the drawing to write over.
/// Throws RunError when the space cannot be reserved or a write fails.
void CreateBitmap(File& bitmap, const BitmapGeometry& geometry);

/// Writes the header and the palette, once every pixel has been drawn, and
/// checks that the file still has its length and those first bytes. Throws
/// RunError when a write fails or the file was cut short (and perhaps grown
/// back) by another program.
void FinishBitmap(File& bitmap, const BitmapGeometry& geometry, const Palette& palette);

/// The offset of byte X of image row Y (0 = top). Holds for 0 <= Y < heightPx
/// and 0 <= X < rowBytes; callers keep to that range.
inline int64_t PixelRowOffset(const BitmapGeometry& geometry, int64_t Y, int64_t X) {
  return PixelDataOffset + (geometry.heightPx - 1 - Y) * geometry.rowBytes + X;
}

}  // namespace lev2bmp
