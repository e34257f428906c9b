// One conversion for the browser: the given files in a fresh folder of the
// in-memory file system, the command-line program run there on a console whose
// output is captured, and what the run left behind and told of itself.
#pragma once

#include <emscripten/val.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/conversion_run.h"

namespace lev2bmp {

struct WebInputFile {
  std::string name;
  /// A Uint8Array that the file in the run's folder takes over as it is,
  /// uncopied: nothing else may change it afterwards.
  emscripten::val bytes;
};

struct WebRunResult {
  /// The bitmap's name in the run's folder; meaningful when bitmapWritten.
  std::string bitmapName;
  /// The command line would have left a bitmap (a stop's or an error's
  /// partial one included): the plan draws it.
  bool bitmapWritten = false;
  /// Every byte printed on standard output.
  std::string standardOutput;
  /// Every byte written to standard error: the messages of our own wording.
  std::string standardError;
  int exitStatus = 1;
  /// The run's plan once it has read the level, a stop's or an error's
  /// partial one included; it draws the bitmap.
  std::shared_ptr<const DrawPlan> plan;
};

/// Puts files into a new folder, runs the program there on commandLineText
/// with closed input and without drawing the bitmap, collects the output and
/// the run's plan (which draws the bitmap), and removes the folder. Throws
/// RunError, before the run, for a name that cannot be a file of one folder
/// (empty, ".", "..", a '/' or a NUL, given twice), for a NUL in
/// commandLineText, or when the folder cannot be made.
WebRunResult RunInFolder(std::string_view commandLineText, const std::vector<WebInputFile>& files);

/// The three graphics files the run looks for beside the level named by
/// commandLineText; none for a name so short that the run would ask for one.
std::vector<std::string> GraphicsFilesFor(std::string_view commandLineText);

/// The last tile number that a graphics header file gives (the tile pass
/// draws 0 to it; below 0, none), read as the run reads it.
int64_t TileCountOf(std::span<const uint8_t> headerFile);

}  // namespace lev2bmp
