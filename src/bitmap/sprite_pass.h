// The sprite pass: the level's sprites drawn over the tiles through their masks.
// List codes 1..n of map plane 1 stand for the sprites of a built-in list; the
// marker code 255 stands for sprite 0. Each covered bitmap byte is read, merged
// nibble by nibble and written back.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "bitmap/tile_pass.h"
#include "graphics/plane_decoder.h"

namespace lev2bmp {

/// The code that stands for sprite 0, drawn after every list code.
constexpr int32_t MarkerCode = 255;

/// The value of the level name's last character when it is a digit, else 0.
int EpisodeDigit(std::string_view levelName);

/// The sprite numbers of list codes 1, 2, ... for an episode digit.
std::span<const int32_t> SpriteList(int episodeDigit);

/// The list rule draws masked pixels of colours 2 to 15; the marker rule
/// draws unmasked pixels only.
enum class MergeRule { List, Marker };

/// The bitmap byte that results from merging sprite pixels a (left) and b
/// (right), each 0 to 31, into the byte background.
uint8_t MergeSpriteByte(uint8_t background, uint8_t a, uint8_t b, MergeRule rule);

/// A decoded sprite with its size: w bytes (8*w pixels) wide, h rows high.
struct FetchedSprite {
  SpriteBlock block;
  int32_t w = 0;
  int32_t h = 0;
};

/// Merges the sprite into the bitmap with its top-left pixel on the top-left
/// pixel of cell (r, c). Bytes right of the picture or below it are neither
/// read nor written.
void StampSprite(std::span<uint8_t> bitmap, const BitmapGeometry& geometry,
                 const FetchedSprite& sprite, int32_t r, int32_t c, MergeRule rule);

/// Prints "Placing sprites...", then draws every list code in ascending order
/// and the marker code last. Throws RunError for a sprite entry with a negative
/// width or height, after its "REtrieve" line; RunStop from the decoder for a
/// sprite of more than PlaneByteLimit bytes per plane.
void SpritePass(Console& console, const PassFiles& files, const LevelHeader& level,
                std::string_view levelName, const GraphicsHeader& graphics);

}  // namespace lev2bmp
