// The run's names: the level name from the command line or the prompt, and the
// names of every other file derived from it.
#pragma once

#include <string>
#include <string_view>

namespace lev2bmp {

/// The length of text in characters, as every rule of these names counts them:
/// code points when the whole text is valid UTF-8, else bytes.
size_t CharacterCount(std::string_view text);

/// The level name from the command-line text: leading blanks removed, a-z
/// upper-cased, trailing blanks kept.
std::string LevelNameFromCommandLine(std::string_view text);

/// A typed line with its leading and trailing blanks (and a carriage return)
/// removed, its case unchanged.
std::string LevelNameFromTypedLine(std::string_view line);

/// Shorter names than this are asked for at the prompt.
constexpr size_t ShortestCommandLineName = 4;

/// The directory part that the graphics files share with the level file: all
/// but the last 11 characters of a command-line name longer than 11, else "".
std::string FilePrefixOf(std::string_view levelName);

/// The last 3 characters of the level name (all of a shorter one).
std::string GameSuffixOf(std::string_view levelName);

/// The level name without its last 3 characters, then "BMP". Throws RunError
/// for a name shorter than 3 characters, which has no stem.
std::string BitmapNameOf(std::string_view levelName);

/// What is wrong with a level name that gives no bitmap name.
std::string NoBitmapName(std::string_view levelName);

/// The three graphics files of a level.
struct GraphicsNames {
  std::string header;  // FilePrefix, "EGAHEAD.", GameSuffix
  std::string latch;   // FilePrefix, "EGALATCH.", GameSuffix
  std::string sprite;  // FilePrefix, "EGASPRIT.", GameSuffix
};

GraphicsNames GraphicsNamesOf(std::string_view filePrefix, std::string_view gameSuffix);

/// The graphics files of a level name from the command line, whose prefix and
/// suffix both come from it.
GraphicsNames GraphicsNamesOf(std::string_view commandLineLevelName);

/// The work file, always in the current directory.
inline constexpr std::string_view WorkFileName = "TEMP.000";

}  // namespace lev2bmp
