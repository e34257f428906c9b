// The whole run, from the level name to the finished bitmap: names, existence
// tests, the passes that plan the picture in their fixed order, the drawing,
// and the clean-up. Stops and errors leave as exceptions, after what was
// planned has been drawn and every open file has been closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap/draw_plan.h"
#include "console/console.h"
#include "level/work_file.h"

namespace lev2bmp {

/// The longest bitmap a run writes: offsets in the bitmap are 32-bit in its
/// header and its readers.
constexpr int64_t LongestBitmap = 2147483647;

/// What a front end asks of a run beyond the command line's own behaviour.
struct RunOptions {
  /// false: the passes plan and print exactly as always, but no bitmap is
  /// opened, created or drawn; the plan is handed out instead.
  bool drawBitmap = true;
};

/// What a front end that shows the run's result (the browser's) asks of a run
/// and what the run tells it; the command line asks for none.
struct RunRecord {
  /// Set by the caller: a level whose bitmap would be longer ends the run
  /// with an error that names its size and points to the command-line program.
  int64_t largestBitmap = LongestBitmap;
  /// Set by the caller.
  RunOptions options;

  /// The bitmap's path when the run created it (a stop's or an error's
  /// partial one included); empty when it created none.
  std::string bitmapPath;
  /// The bitmap's path as the run finds it in its folder, once the run has
  /// come to where it creates it (whether or not it draws one); empty before.
  std::string bitmapName;
  /// The work file was written and its header is a level's.
  bool levelRead = false;
  LevelHeader level;
  /// Set once the level has been read: the passes' plan, a stop's or an
  /// error's partial one included (with nothing planned when the run ends
  /// before the passes). It owns a copy of the work file's bytes, so it stays
  /// valid after the run has removed the file.
  std::shared_ptr<const DrawPlan> plan;
};

/// The missing-file stop: throws RunStop "File <name> doesn't exist!".
[[noreturn]] void StopIfMissing(const std::string& name);

/// Converts one level. commandLineText is the text after the program's name.
/// Returns after a complete run, with "TEMP.000" deleted; throws RunStop for
/// the two stops and RunError for every other failure. record, when given,
/// is filled as far as the run gets.
void ConversionRun(Console& console, std::string_view commandLineText,
                   RunRecord* record = nullptr);

}  // namespace lev2bmp
