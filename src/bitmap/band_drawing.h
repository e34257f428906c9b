// Drawing the picture from the run's plan, one band of cell rows at a time in
// file order: a band is rendered in memory (its tiles, then the sprites that
// reach into it, in their recorded order) and written once at its offset. On a
// large picture a few threads draw the next bands while one writes its own. The
// picture is never whole in memory, and no byte of the bitmap is written twice.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "bitmap/draw_plan.h"
#include "console/console.h"
#include "platform/file.h"

namespace lev2bmp {

/// A band of the picture: image rows top (included) to bottom (excluded),
/// held in memory in the file's order, so that row bottom - 1 comes first and
/// row top last; each row is rowBytes long.
struct Band {
  int64_t top = 0;
  int64_t bottom = 0;
  int64_t rowBytes = 0;
  uint8_t* data = nullptr;

  uint8_t* Row(int64_t Y) const { return data + (bottom - 1 - Y) * rowBytes; }
};

/// Merges the part of the sprite that lies in band, with the sprite's top-left
/// pixel on the top-left pixel of cell (r, c). Bytes right of the picture or
/// below it are neither read nor written.
void StampSprite(const Band& band, const BitmapGeometry& geometry, const FetchedSprite& sprite,
                 int32_t r, int32_t c);

/// Sets every byte of the band's cell rows (top and bottom on cell
/// boundaries): a cell's planned tile, or black where it has none.
void DrawTiles(const DrawPlan& plan, const Band& band);

/// Merges every planned stamp that reaches into the band, in drawing order.
void DrawSprites(const DrawPlan& plan, const Band& band);

/// The bytes of the picture rendered and written at a time: a 32nd of the
/// picture, at least SmallestBand and at most LargestBand, or LargestBand
/// where the memory for that comes in a large page anyway. A band's memory is
/// fresh when first used, and the system charges for each of its pages; each
/// write costs more per byte the smaller it is, in the system's cache of the
/// file. A small picture is drawn in small bands, a large one in large writes.
constexpr int64_t SmallestBand = 256 * 1024;
constexpr int64_t LargestBand = 1024 * 1024;
int64_t BandBytes(const BitmapGeometry& geometry);

/// Draws the whole pixel area of bitmap from the plan, band by band from the
/// bottom row (the file's first) up, each band bandCellRows cell rows high (0:
/// as many as make BandBytes), with DrawingWorkers more threads drawing
/// bands while the ones before them are written (none where one cell row is
/// more than ThreadedBand). Throws RunError when a write fails or the file
/// has been cut short by another program meanwhile.
void DrawBitmap(const DrawPlan& plan, File& bitmap, int64_t bandCellRows = 0);

/// The most threads that draw and write bands beside the calling thread. On
/// four cores two gained the most; three, with the run's own, took every
/// core and lost what they gained.
constexpr int LargestDrawingWorkers = 2;
/// The fewest bands of ThreadedBand for which threads are started: below
/// it, starting them costs about what they would save (a picture of two or
/// three such bands drew faster on the calling thread alone).
constexpr int64_t FewestThreadedBands = 4;

/// The bytes of a band where threads share out the bands: small enough to
/// stay in a core's own cache from its drawing to its writing. Smaller
/// bands gained nothing more over a bitmap drawn over, and lost a fifth of
/// the time where its pages are new, since each write costs the system more.
constexpr int64_t ThreadedBand = 1024 * 1024;

/// The threads that draw a picture of bandCount bands on this machine: none
/// for fewer than FewestThreadedBands, a machine of one core or a build
/// without threads (the page's), otherwise one fewer than its cores and at
/// most LargestDrawingWorkers. Cannot fail.
int DrawingWorkers(int64_t bandCount);

/// How a drawing shows how far it has come: once it has lasted `after`, show
/// is called after written bands (at most every `every`) with the share of
/// the picture written so far, and, if it was called at all, once more with
/// -1 when the drawing ends, however it ends.
struct DrawingProgress {
  std::chrono::steady_clock::duration after = std::chrono::seconds(1);
  std::chrono::steady_clock::duration every = std::chrono::milliseconds(100);
  std::function<void(double share)> show;
};

/// DrawBitmap with workers more threads, each taking the next band, drawing
/// it and writing it when the bands before it are written (0: the calling
/// thread draws and writes each band in turn). The file's bytes do not depend
/// on workers; where the system starts fewer threads than asked (or none),
/// the bands are shared by those it started and the calling thread. Throws
/// as DrawBitmap does, and rethrows what a drawing thread threw, once every
/// thread has ended.
void DrawBitmapWith(const DrawPlan& plan, File& bitmap, int64_t bandCellRows, int workers,
                    const DrawingProgress* progress = nullptr);

/// DrawBitmap, showing on standard error where it is a terminal how far a
/// drawing that lasts more than a second has come, in one line erased at the
/// end (ShowStatusOnError). Throws as DrawBitmap does.
void DrawBitmap(const DrawPlan& plan, File& bitmap, Console& console);

/// The whole bitmap file, header and palette included, with the plan's tiles
/// and no sprite: the picture as it was when the tile pass ended.
std::vector<uint8_t> TileLayerBytes(const DrawPlan& plan, const Palette& palette);

/// Renders cell rows firstRow to endRow - 1 of the picture from the plan into
/// out, rowBytes*16 bytes a cell row, in file order (the bottom pixel row
/// first), exactly as DrawBitmap writes them. The rows are clamped to the
/// level; out must hold that many bytes. Never fails.
void DrawCellRows(const DrawPlan& plan, int64_t firstRow, int64_t endRow, uint8_t* out);

}  // namespace lev2bmp
