#include "driver/file_names.h"

#include <cstdint>

#include "base/run_failure.h"

namespace lev2bmp {
namespace {

// A typed line may end in a carriage return and hold tabs around the name.
bool IsTypedBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The sequence's length, the least code point it may encode, and the
    // lead byte's bits of it.
    size_t length = 1;
    uint32_t least = 0;
    uint32_t point = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      least = 0x10000;
      point = lead & 0x07u;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      least = 0x800;
      point = lead & 0x0Fu;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      least = 0x80;
      point = lead & 0x1Fu;
    } else if (lead >= 0x80) {
      return false;
    }
    if (text.size() - at < length) return false;
    for (size_t k = 1; k < length; ++k) {
      if (!IsContinuationByte(text[at + k])) return false;
      point = (point << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3Fu);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

// Where the last n characters of text begin, in bytes; 0 when it has no more.
size_t StartOfLastCharacters(std::string_view text, size_t n) {
  if (!IsUtf8(text)) return text.size() > n ? text.size() - n : 0;
  size_t at = text.size();
  for (size_t k = 0; k < n && at > 0; ++k) {
    --at;
    while (at > 0 && IsContinuationByte(text[at])) --at;
  }
  return at;
}

}  // namespace

size_t CharacterCount(std::string_view text) {
  if (!IsUtf8(text)) return text.size();
  size_t count = 0;
  for (char c : text) {
    if (!IsContinuationByte(c)) ++count;
  }
  return count;
}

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
  return std::string(levelName.substr(0, StartOfLastCharacters(levelName, 11)));
}

std::string GameSuffixOf(std::string_view levelName) {
  return std::string(levelName.substr(StartOfLastCharacters(levelName, 3)));
}

std::string BitmapNameOf(std::string_view levelName) {
  if (CharacterCount(levelName) < 3) Fail(NoBitmapName(levelName));
  return std::string(levelName.substr(0, StartOfLastCharacters(levelName, 3))) + "BMP";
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
