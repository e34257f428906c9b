// The whole run, from the level name to the finished bitmap: names, existence
// tests, the stages in their fixed order, and the clean-up. Stops and errors
// leave as exceptions, after every open file has been closed.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

namespace lev2bmp {

/// The missing-file stop: throws RunStop "File <name> doesn't exist!".
[[noreturn]] void StopIfMissing(const std::string& name);

/// Converts one level. commandLineText is the text after the program's name.
/// Returns after a complete run, with "TEMP.000" deleted; throws RunStop for
/// the two stops and RunError for every other failure.
void ConversionRun(Console& console, std::string_view commandLineText);

}  // namespace lev2bmp
