// The sprite pass: the level's sprites, drawn over the tiles through their
// masks. List codes 1..n of map plane 1 stand for the sprites of a built-in
// list; the marker code 255 stands for sprite 0. The pass prints its lines,
// fetches each sprite when its code's first cell needs it, and plans a stamp
// at every cell that holds the code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "bitmap/draw_plan.h"
#include "bitmap/tile_pass.h"
#include "console/console.h"
#include "graphics/graphics_header.h"
#include "level/plane_index.h"

namespace lev2bmp {

/// The code that stands for sprite 0, drawn after every list code.
constexpr int32_t MarkerCode = 255;

/// The value of the level name's last character when it is a digit, else 0.
int EpisodeDigit(std::string_view levelName);

/// The sprite numbers of list codes 1, 2, ... for an episode digit.
std::span<const int32_t> SpriteList(int episodeDigit);

/// The codes of plane 1 that the pass for levelName looks at: the list's
/// codes 1..n, then the marker code.
std::vector<int32_t> SpriteCodes(std::string_view levelName);

/// Prints "Placing sprites...", then plans every list code in ascending order
/// and the marker code last. Throws RunError for a sprite entry with a negative
/// width or height, after its "REtrieve" line; RunStop from the decoder for a
/// sprite of more than PlaneByteLimit bytes per plane. Either way the stamps
/// before it stay planned.
void SpritePass(Console& console, const PassFiles& files, std::string_view levelName,
                const GraphicsHeader& graphics, DrawPlan& plan);

/// The same pass, with plane 1 indexed ahead (StartIndexing of plane 1 for
/// SpriteCodes(levelName)); taken once the pass's first line is out, and
/// what the indexing threw is thrown there.
void SpritePass(Console& console, const PassFiles& files, std::string_view levelName,
                const GraphicsHeader& graphics, DrawPlan& plan, PlaneIndexing& spriteCells);

}  // namespace lev2bmp
