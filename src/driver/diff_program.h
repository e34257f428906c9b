// lev2bmp-diff: two levels compared cell by cell. The arguments in, the
// differences on standard output, one line each, and an exit status out:
// 0 when the levels draw the same, 1 when they differ, 2 on trouble.
#pragma once

#include <span>
#include <string>

#include "console/console.h"

namespace lev2bmp {

/// Exit statuses, as cmp and diff have them.
constexpr int LevelsSame = 0;
constexpr int LevelsDiffer = 1;
constexpr int DiffTrouble = 2;

/// Compares the levels OLD and NEW that arguments name ([--bmp FILE] OLD NEW)
/// and prints every difference on console; "--help" or "--version" alone
/// prints the usage text or the version. Returns the exit status: LevelsSame,
/// LevelsDiffer, or DiffTrouble after one line on standard error for wrong
/// arguments, a missing or damaged file, an unwritable picture, or output
/// that could not be written.
int RunDiffProgram(Console& console, std::span<const std::string> arguments);

}  // namespace lev2bmp
