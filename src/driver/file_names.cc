#include "driver/file_names.h"

#include "platform/run_failure.h"

namespace lev2bmp {
namespace {

// A typed line may end in a carriage return and hold tabs around the name.
bool IsTypedBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::string LevelNameFromCommandLine(std::string_view text) {
  // Only blanks: a tab on the command line is part of the name.
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::string name(text);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

std::string LevelNameFromTypedLine(std::string_view line) {
  while (!line.empty() && IsTypedBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsTypedBlank(line.back())) line.remove_suffix(1);
  return std::string(line);
}

std::string FilePrefixOf(std::string_view levelName) {
  if (levelName.size() <= 11) return "";
  return std::string(levelName.substr(0, levelName.size() - 11));
}

std::string GameSuffixOf(std::string_view levelName) {
  if (levelName.size() <= 3) return std::string(levelName);
  return std::string(levelName.substr(levelName.size() - 3));
}

std::string BitmapNameOf(std::string_view levelName) {
  if (levelName.size() < 3) Fail(NoBitmapName(levelName));
  return std::string(levelName.substr(0, levelName.size() - 3)) + "BMP";
}

std::string NoBitmapName(std::string_view levelName) {
  return "cannot name the bitmap of " + std::string(levelName) +
         ": a level name needs at least 3 characters";
}

GraphicsNames GraphicsNamesOf(std::string_view filePrefix, std::string_view gameSuffix) {
  auto name = [&](std::string_view stem) {
    std::string text(filePrefix);
    text.append(stem);
    text.append(gameSuffix);
    return text;
  };
  return GraphicsNames{name("EGAHEAD."), name("EGALATCH."), name("EGASPRIT.")};
}

GraphicsNames GraphicsNamesOf(std::string_view commandLineLevelName) {
  return GraphicsNamesOf(FilePrefixOf(commandLineLevelName), GameSuffixOf(commandLineLevelName));
}

}  // namespace lev2bmp
