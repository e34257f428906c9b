// One conversion for the browser: the given files in a fresh folder of the
// in-memory file system, the command-line program run there on a console whose
// output is captured, and what the run left behind and told of itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/conversion_run.h"

namespace lev2bmp {

/// The longest bitmap the page draws, 512 MiB (a level of about 4 million
/// cells). The worker's module holds two copies of a picture at once (the tile
/// layer and the bitmap read back) in its 2 GiB, and the worker a third as the
/// in-memory file; a longer one ends the run with an error that points to the
/// command-line program.
constexpr int64_t LargestWebBitmap = int64_t{512} * 1024 * 1024;

struct WebInputFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

/// What the page shows of a run, read from its plan.
struct WebRunRecord {
  /// The level was read; then the map's two planes as the run reads them,
  /// width*height signed words each, row by row from the top.
  bool levelRead = false;
  LevelHeader level;
  std::vector<int16_t> tiles;
  std::vector<int16_t> sprites;
  /// The tile pass ended; then the whole bitmap file as it was at that moment,
  /// before any sprite.
  bool tilePassEnded = false;
  std::vector<uint8_t> tileLayer;
  /// Every stamp that draws something, in drawing order.
  std::vector<PlacedSprite> placed;
};

struct WebRunResult {
  /// The bitmap's name in the run's folder; meaningful when bitmapWritten.
  std::string bitmapName;
  bool bitmapWritten = false;
  /// The bitmap as the run left it, a stop's or an error's partial one included.
  std::vector<uint8_t> bitmap;
  /// Every byte printed on standard output.
  std::string standardOutput;
  /// Every byte written to standard error: the messages of our own wording.
  std::string standardError;
  int exitStatus = 1;
  /// What the run told of itself: the map, the tile layer, the stamps.
  WebRunRecord record;
};

/// Writes files into a new folder, runs the program there on commandLineText
/// with closed input, collects the bitmap, the output and the run's record,
/// and removes the folder. Throws RunError, before the run, for a name that
/// cannot be a file of one folder (empty, ".", "..", a '/' or a NUL, given
/// twice), for a NUL in commandLineText, or when the folder cannot be made.
WebRunResult RunInFolder(std::string_view commandLineText,
                         const std::vector<WebInputFile>& files);

/// The three graphics files the run looks for beside the level named by
/// commandLineText; none for a name so short that the run would ask for one.
std::vector<std::string> GraphicsFilesFor(std::string_view commandLineText);

/// The last tile number that a graphics header file gives (the tile pass
/// draws 0 to it; below 0, none), read as the run reads it.
int64_t TileCountOf(std::span<const uint8_t> headerFile);

}  // namespace lev2bmp
