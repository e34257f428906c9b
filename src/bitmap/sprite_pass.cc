#include "bitmap/sprite_pass.h"

#include <algorithm>
#include <array>
#include <string>

#include "graphics/plane_decoder.h"
#include "level/plane_index.h"
#include "platform/run_failure.h"

namespace lev2bmp {
namespace {

constexpr std::array<int32_t, 7> ListTwo = {74, 48, 88, 102, 112, 126, 128};
constexpr std::array<int32_t, 18> ListThree = {63,  47,  85,  118, 77,  93,  109, 110, 107,
                                               108, 68,  114, 146, 103, 104, 105, 106, 106};
constexpr std::array<int32_t, 10> ListOther = {48, 60, 70, 88, 98, 112, 112, 112, 112, 114};

// Fills sprite; with printCode set, the list stage's "REtrieve" line goes out first.
void FetchSprite(Console& console, const PassFiles& files, const GraphicsHeader& graphics,
                 int32_t s, int32_t printCode, FetchedSprite& sprite) {
  int64_t entryOffset = SpriteEntryOffset(graphics, s);
  if (printCode > 0) {
    Print(console, "REtrieve");
    PrintNumber(console, entryOffset + 1);
    PrintNumber(console, printCode);
    LineEnd(console);
  }
  SpriteEntry entry = ReadSpriteEntry(files.graphicsHeader, graphics, s);
  if (entry.ByteWidth < 0 || entry.RowCount < 0) {
    Fail(std::string(files.graphicsHeader.name) + ": sprite " + std::to_string(s) +
         " has a negative size (" + std::to_string(entry.ByteWidth) + " bytes by " +
         std::to_string(entry.RowCount) + " rows)");
  }
  sprite.w = entry.ByteWidth;
  sprite.h = entry.RowCount;
  PlaneDecoder(files.graphicsData, 5, SpriteDataStart(entry), graphics.SpritePlaneSize,
               SpriteByteCount(entry), sprite.block);
}

// Whether a sprite pixel of value v (0 to 31) sets its nibble: an unmasked
// one always, a masked one of colour 2 to 15 under the list rule only.
bool Draws(uint8_t v, MergeRule rule) { return v < 16 || (rule == MergeRule::List && v > 17); }

}  // namespace

int EpisodeDigit(std::string_view levelName) {
  if (levelName.empty()) return 0;
  char last = levelName.back();
  return (last >= '0' && last <= '9') ? last - '0' : 0;
}

std::span<const int32_t> SpriteList(int episodeDigit) {
  if (episodeDigit == 2) return ListTwo;
  if (episodeDigit == 3) return ListThree;
  return ListOther;
}

uint8_t MergeSpriteByte(uint8_t background, uint8_t a, uint8_t b, MergeRule rule) {
  // Masks rather than branches: sprite pixels vary from one to the next, so a
  // branch on each would often go the wrong way.
  const unsigned drawHi = Draws(a, rule) ? 0xF0u : 0u;
  const unsigned drawLo = Draws(b, rule) ? 0x0Fu : 0u;
  // A drawn pixel takes its colour, the value without the mask bit.
  const unsigned sprite = (unsigned{a} << 4 & drawHi) | (b & drawLo);
  return static_cast<uint8_t>((background & ~(drawHi | drawLo)) | sprite);
}

void StampSprite(std::span<uint8_t> bitmap, const BitmapGeometry& geometry,
                 const FetchedSprite& sprite, int32_t r, int32_t c, MergeRule rule) {
  const int64_t top = 16 * int64_t{r};
  const int64_t left = 8 * int64_t{c};
  const int64_t rows = std::min<int64_t>(sprite.h, geometry.heightPx - top);
  const int64_t columns = std::min<int64_t>(4 * int64_t{sprite.w}, geometry.rowBytes - left);
  const int64_t blockRow = 8 * int64_t{sprite.w};
  for (int64_t y = 0; y < rows; ++y) {
    uint8_t* p = bitmap.data() + PixelRowOffset(geometry, top + y, left);
    const uint8_t* pixels = sprite.block.data() + blockRow * y;
    for (int64_t x = 0; x < columns; ++x) {
      p[x] = MergeSpriteByte(p[x], pixels[2 * x], pixels[2 * x + 1], rule);
    }
  }
}

void SpritePass(Console& console, const PassFiles& files, const LevelHeader& level,
                std::string_view levelName, const GraphicsHeader& graphics) {
  Print(console, "Placing sprites...");
  LineEnd(console);
  const BitmapGeometry geometry = GeometryOf(16 * int64_t{level.width}, 16 * int64_t{level.height});
  std::span<const int32_t> list = SpriteList(EpisodeDigit(levelName));
  // Every list code and the marker lie in 1..MarkerCode.
  const PlaneIndex index = IndexPlane(files.work, level, 1, 1, MarkerCode);

  FetchedSprite sprite;
  for (size_t n = 0; n < list.size(); ++n) {
    const int32_t code = static_cast<int32_t>(n + 1);
    sprite.block.clear();
    ForEachCellHolding(index, code, [&](int32_t r, int32_t c) {
      // An empty sprite leaves the cache empty, so it is fetched (and its
      // line printed) again at every cell of its code.
      if (sprite.block.empty()) FetchSprite(console, files, graphics, list[n], code, sprite);
      StampSprite(files.bitmap, geometry, sprite, r, c, MergeRule::List);
    });
  }

  // Sprite 0 is fetched again at every marker cell: this stage keeps no cache.
  ForEachCellHolding(index, MarkerCode, [&](int32_t r, int32_t c) {
    FetchSprite(console, files, graphics, 0, 0, sprite);
    StampSprite(files.bitmap, geometry, sprite, r, c, MergeRule::Marker);
  });
}

}  // namespace lev2bmp
