// One conversion for the browser: the given files in a fresh folder of the
// in-memory file system, the command-line program run there on a console whose
// output is captured, and what the run left behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lev2bmp {

struct WebInputFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

struct WebRunResult {
  /// The bitmap's name as the run builds it; meaningful when bitmapWritten.
  std::string bitmapName;
  bool bitmapWritten = false;
  /// The bitmap as the run left it, a stop's or an error's partial one included.
  std::vector<uint8_t> bitmap;
  /// Every byte printed on standard output.
  std::string standardOutput;
  /// Every byte written to standard error: the messages of our own wording.
  std::string standardError;
  int exitStatus = 1;
};

/// Writes files into a new folder, runs the program there on commandLineText
/// with closed input, collects the bitmap and the output, and removes the
/// folder. Throws RunError, before the run, for a name that cannot be a file
/// of one folder (empty, ".", "..", a '/' or a NUL, given twice) or when the
/// folder cannot be made.
WebRunResult RunInFolder(std::string_view commandLineText,
                         const std::vector<WebInputFile>& files);

/// The three graphics files the run looks for beside the level named by
/// commandLineText; none for a name so short that the run would ask for one.
std::vector<std::string> GraphicsFilesFor(std::string_view commandLineText);

}  // namespace lev2bmp
