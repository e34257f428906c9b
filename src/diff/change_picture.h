// The picture of a comparison: the new level drawn band by band as the
// converter draws it, with every changed cell framed in a colour of the
// palette that stands out against the cell's pixels, and every other cell
// dimmed, so that the changes show at a glance.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/file_identity.h"
#include "bitmap/draw_plan.h"

namespace lev2bmp {

/// The palette index a pixel of colour index (0 to 15) takes in a dimmed
/// cell: of the colours darker than it, the one nearest to it at half its
/// brightness, the darker of two as near; black for black.
uint8_t DimColour(uint8_t index);

/// How many pixels of a cell have each colour index.
using ColourCounts = std::array<int32_t, 16>;

/// The colour of a changed cell's frame, given its pixels' counts: the palette
/// index farthest from every colour the cell holds; of equals (always so when
/// it holds all 16), the one farthest from the cell's average colour, then
/// the lowest.
uint8_t FrameColour(const ColourCounts& counts);

/// Writes the picture of plan to path (found in any letter case, created when
/// absent), framing each cell whose flag in changed (width*height, row by row)
/// is set and dimming the others. Throws RunError when path is one of known
/// or cannot be written, naming it; waits while a converter draws into it.
void WriteChangePicture(const DrawPlan& plan, const std::vector<uint8_t>& changed,
                        const std::string& path, std::span<const KnownFile> known);

}  // namespace lev2bmp
