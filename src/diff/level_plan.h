// One level planned in memory for a comparison: the level file read whole and
// unpacked in memory, its graphics files found in the level file's own folder,
// and the tile and sprite passes run on a console that shows nothing. Nothing
// is written to disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/file_identity.h"
#include "bitmap/draw_plan.h"

namespace lev2bmp {

/// A planned level. The plan's map reads the unpacked bytes held here, so the
/// two live and move together.
struct LevelPlan {
  std::string levelName;      // the level file's name as given
  std::vector<uint8_t> work;  // the unpacked level: header and both planes
  DrawPlan plan;
  /// The level file and its graphics files, which no output may be.
  std::vector<KnownFile> inputs;
};

/// Plans the level file at path. Throws RunStop "File <name> doesn't exist!"
/// for a missing or empty level or graphics file, RunStop from the decoder
/// for a sprite too large to read, and RunError for a header no level can
/// have and every other failure, each naming the file as the converter does.
std::unique_ptr<LevelPlan> PlanLevel(const std::string& path);

/// Two levels, planned at once where the system gives a second thread.
struct PlannedLevels {
  std::unique_ptr<LevelPlan> oldLevel;
  std::unique_ptr<LevelPlan> newLevel;
};

/// Plans both levels as PlanLevel does; their files are opened first, the old
/// level's then the new level's. Throws as PlanLevel does: for a missing
/// level file at once, otherwise the old level's trouble before the new's.
PlannedLevels PlanLevels(const std::string& oldPath, const std::string& newPath);

}  // namespace lev2bmp
