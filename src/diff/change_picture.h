// The picture of a comparison: the new level drawn band by band as the
// converter draws it, with every changed cell framed in a colour of the
// palette that stands out against the cell's pixels, and every other cell
// dimmed, so that the changes show at a glance.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/file_identity.h"
#include "bitmap/draw_plan.h"

namespace lev2bmp {

/// The palette index a pixel of colour index takes in a dimmed cell: a bright
/// colour its plain one, a plain colour dark grey, dark grey black.
uint8_t DimColour(uint8_t index);

/// The palette index farthest from every colour index in present (bit k set:
/// colour k is there), the lowest of equals: the colour of a changed cell's
/// frame.
uint8_t FrameColour(uint16_t present);

/// Writes the picture of plan to path (found in any letter case, created when
/// absent), framing each cell whose flag in changed (width*height, row by row)
/// is set and dimming the others. Throws RunError when path is one of known
/// or cannot be written, naming it; waits while a converter draws into it.
void WriteChangePicture(const DrawPlan& plan, const std::vector<uint8_t>& changed,
                        const std::string& path, std::span<const KnownFile> known);

}  // namespace lev2bmp
