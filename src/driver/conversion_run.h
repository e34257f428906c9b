// The whole run, from the level name to the finished bitmap: names, existence
// tests, the passes that plan the picture in their fixed order, the drawing,
// and the clean-up. Stops and errors leave as exceptions, after what was
// planned has been drawn and every open file has been closed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bitmap/draw_plan.h"
#include "console/console.h"

namespace lev2bmp {

/// What a run drew, for any front end to read; filled as far as the run gets.
struct RunOutcome {
  std::string bitmapName;  // the bitmap's name (empty when the level name gives none)
  std::string bitmapPath;  // where the run created it; empty when it created none
  /// Where the bitmap goes, whether the run draws it or leaves it to the front
  /// end (drawing the plan there); empty before the run comes there.
  std::string plannedBitmapPath;
  /// Set once the level is read; owns the unpacked level's bytes, so it stays
  /// valid after the run. The passes fill it as far as they get.
  std::shared_ptr<const DrawPlan> plan;
};

/// How a front end wants the run done.
struct RunOptions {
  /// false: the passes plan and print exactly as always, but no bitmap is
  /// opened, created or drawn.
  bool drawBitmap = true;
  /// Called once the level is read and its header checked, before any bitmap
  /// is opened: a front end's own limits end the run there by throwing
  /// RunError. None: no limit but the bitmap format's.
  std::function<void(const DrawPlan& plan, const std::string& levelName)> levelRead = nullptr;
};

/// The missing-file stop: throws RunStop "File <name> doesn't exist!".
[[noreturn]] void StopIfMissing(const std::string& name);

/// Converts one level. commandLineText is the text after the program's name.
/// Returns after a complete run, with "TEMP.000" deleted; throws RunStop for
/// the two stops and RunError for every other failure. outcome is filled as
/// far as the run gets, whichever way it ends.
void ConversionRun(Console& console, std::string_view commandLineText, RunOutcome& outcome,
                   const RunOptions& options = {});

}  // namespace lev2bmp
