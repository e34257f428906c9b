/*
 * Turns the arguments into two level names and an optional picture file, plans both levels, prints
 * their differences and settles the exit status. The list is walked once: one callback prints each
 * line and marks the new level's changed cells, so the picture can be written only after the
 * listing has ended. Exceptions from parsing, planning or picture writing all reach the one catch
 * in RunDiffProgram, which reports them and leaves the status at DiffTrouble.
 */
#include "driver/diff_program.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "base/run_failure.h"
#include "diff/change_picture.h"
#include "diff/difference_list.h"
#include "diff/level_diff.h"
#include "diff/level_plan.h"

namespace lev2bmp {
namespace {

constexpr std::string_view UsageText =
    "Usage: lev2bmp-diff [--bmp FILE] OLD NEW\n"
    "       lev2bmp-diff --help | --version\n"
    "\n"
    "Compares two levels cell by cell and prints one line for each difference,\n"
    "in map order (X: column, Y: row, from 0 at the top left):\n"
    "  size W1 H1 W2 H2     the sizes differ; then the cells only one level has:\n"
    "  only old X Y W H     a rectangle of cells only OLD has\n"
    "  only new X Y W H     a rectangle of cells only NEW has\n"
    "  X Y tile OLD NEW     the cell's tile number differs\n"
    "  X Y code OLD NEW     the cell's sprite code differs\n"
    "  X Y pixels           both numbers are equal, but the cell looks different\n"
    "\n"
    "OLD, NEW   level files; each level's EGAHEAD, EGALATCH and EGASPRIT files\n"
    "           are read from its own folder, with the level name's last 3\n"
    "           characters as their extension, in any letter case.\n"
    "--bmp FILE also writes NEW's picture to FILE, with every changed cell\n"
    "           framed and the rest dimmed.\n"
    "Exit       0 when the levels draw the same, 1 when they differ, 2 on trouble.\n"
    "\n"
    "The manual page tells more: man lev2bmp-diff\n";

struct DiffArguments {
  std::string oldLevel;
  std::string newLevel;
  // Empty means that no --bmp was given; an empty file name after --bmp still counts as given.
  std::optional<std::string> picture;
};

// Options before, between or after the two levels; "--" ends the options.
DiffArguments ParseArguments(std::span<const std::string> arguments) {
  DiffArguments parsed;
  std::vector<std::string> levels;
  bool options = true;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Tested only while options are still read, so a second "--" becomes a level name.
    if (options && argument == "--") {
      options = false;
    } else if (options && argument == "--bmp") {
      // The next argument is taken as the file name whatever it looks like, even "--", so only the
      // end of the list has to be ruled out first.
      if (i + 1 == arguments.size()) Fail("--bmp needs a file name (see lev2bmp-diff --help)");
      if (parsed.picture) Fail("--bmp is given twice (see lev2bmp-diff --help)");
      parsed.picture = arguments[++i];
    } else if (options && argument.size() > 1 && argument[0] == '-') {
      // A lone "-" is too short to come here and counts as a level name.
      Fail("unknown option " + argument + " (see lev2bmp-diff --help)");
    } else {
      levels.push_back(argument);
    }
  }
  if (levels.size() != 2) {
    Fail("two level files are needed, OLD and NEW (see lev2bmp-diff --help)");
  }
  parsed.oldLevel = levels[0];
  parsed.newLevel = levels[1];
  return parsed;
}

// Prints every difference; marks the changed cells of the new level in
// changed when it is given. Returns whether there is any.
bool PrintDifferences(Console& console, const DrawPlan& oldPlan, const DrawPlan& newPlan,
                      std::vector<uint8_t>* changed) {
  // The marks lie row by row at the new level's width: with width 10, the cell at X 3, Y 2 is
  // entry 23.
  const int64_t width = newPlan.level.width;
  return ListDifferences(oldPlan, newPlan, [&](const DifferenceLine& line) {
    Print(console, line.text);
    // Without a picture there is nothing to mark; with one, kinds not handled below are printed
    // but leave no mark.
    if (changed == nullptr) return;
    if (line.kind == DifferenceKind::OnlyNew) {
      const CellArea& area = line.area;
      // The end is exclusive: an area at Y 4 with height 2 marks rows 4 and 5.
      for (int64_t y = area.y; y < int64_t{area.y} + area.height; ++y) {
        for (int64_t x = area.x; x < int64_t{area.x} + area.width; ++x) {
          (*changed)[static_cast<size_t>(y * width + x)] = 1;
        }
      }
    } else if (line.kind == DifferenceKind::Cell) {
      (*changed)[static_cast<size_t>(int64_t{line.change.y} * width + line.change.x)] = 1;
    }
  });
}

int Compare(Console& console, const DiffArguments& arguments) {
  // Both plans are made before the first line is printed, so a level that fails here leaves no
  // partial list.
  const PlannedLevels levels = PlanLevels(arguments.oldLevel, arguments.newLevel);
  const std::unique_ptr<LevelPlan>& oldLevel = levels.oldLevel;
  const std::unique_ptr<LevelPlan>& newLevel = levels.newLevel;
  std::vector<uint8_t> changed;
  if (arguments.picture) {
    // One zero byte for each cell of the new level; the callback writes by index, so the full size
    // must be there before the listing starts.
    changed.assign(
        static_cast<size_t>(int64_t{newLevel->plan.level.width} * newLevel->plan.level.height), 0);
  }
  const bool differ = PrintDifferences(console, oldLevel->plan, newLevel->plan,
                                       arguments.picture ? &changed : nullptr);
  if (arguments.picture) {
    std::vector<KnownFile> inputs = oldLevel->inputs;
    inputs.insert(inputs.end(), newLevel->inputs.begin(), newLevel->inputs.end());
    // An exception from here comes after the differences are out, and the status is then
    // DiffTrouble, not LevelsDiffer.
    WriteChangePicture(newLevel->plan, changed, *arguments.picture, inputs);
  }
  return differ ? LevelsDiffer : LevelsSame;
}

}  // namespace

int RunDiffProgram(Console& console, std::span<const std::string> arguments) {
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
    Print(console, arguments[0] == "--help" ? UsageText : "lev2bmp-diff " LEV2BMP_VERSION "\n");
    Flush(console);
    return LevelsSame;
  }
  // Starts as trouble, so that an exception, which skips the assignment below, leaves the right
  // status.
  int status = DiffTrouble;
  try {
    status = Compare(console, ParseArguments(arguments));
  } catch (...) {
    // A stop of the converter (a missing file) is trouble here too.
    ReportError(console, CurrentRunEnding().message);
  }
  // Buffered lines may fail only when they are written out, so the flush has to come before the
  // error is asked for.
  Flush(console);
  if (OutputError(console) != 0) {
    ReportError(console, std::string("cannot write to standard output: ") +
                             std::strerror(OutputError(console)));
    // Replaces even a finished comparison's status, because the reader may have lost some of the
    // lines.
    status = DiffTrouble;
  }
  return status;
}

}  // namespace lev2bmp
