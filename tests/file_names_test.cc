#include "driver/file_names.h"

#include <gtest/gtest.h>

#include "base/run_failure.h"

namespace lev2bmp {
namespace {

TEST(FileNames, CommandLineNameRules) {
  struct Case {
    const char* text;
    const char* name;
    const char* prefix;
    const char* suffix;
    const char* bitmap;
  } cases[] = {
      // clang-format off
      // upper-cased, and the directory of an 11-character file name is the prefix
      {"maps/level07.ab2", "MAPS/LEVEL07.AB2", "MAPS/", "AB2", "MAPS/LEVEL07.BMP"},
      // leading blanks go, trailing blanks stay (and so end up in the suffix)
      {"   level01.ck1", "LEVEL01.CK1", "", "CK1", "LEVEL01.BMP"},
      {"level01.ck1  ", "LEVEL01.CK1  ", "LE", "1  ", "LEVEL01.CKBMP"},
      // exactly 11 characters: no prefix; 12: its first character
      {"LEVEL01.CK1", "LEVEL01.CK1", "", "CK1", "LEVEL01.BMP"},
      {"xLEVEL01.CK1", "XLEVEL01.CK1", "X", "CK1", "XLEVEL01.BMP"},
      // only a-z change case
      {"niv\xc3\xa9" "au.x_1", "NIV\xc3\xa9" "AU.X_1", "", "X_1", "NIV\xc3\xa9" "AU.BMP"},
      {"abcd", "ABCD", "", "BCD", "ABMP"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string name = LevelNameFromCommandLine(c.text);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(FilePrefixOf(name), c.prefix);
    EXPECT_EQ(GameSuffixOf(name), c.suffix);
    EXPECT_EQ(BitmapNameOf(name), c.bitmap);
  }
}

// Valid UTF-8 is counted in code points, so that no rule cuts a name inside a
// character; any other text byte by byte.
TEST(FileNames, RulesCountCharactersWhereTheNameIsUtf8) {
  struct Case {
    const char* name;
    size_t characters;
    const char* prefix;
    const char* suffix;
    const char* bitmap;  // nullptr: too short to have one
  } cases[] = {
      // 11 characters in 12 bytes: no prefix
      {"L\xc3\x89VEL01.SM1", 11, "", "SM1", "L\xc3\x89VEL01.BMP"},
      // 12 characters: the first one, whole, is the prefix
      {"\xc3\x89LEVEL01.SM1", 12, "\xc3\x89", "SM1", "\xc3\x89LEVEL01.BMP"},
      // a suffix of three characters of 1, 2 and 4 bytes
      {"LEVEL01.A\xc3\xa9\xf0\x9f\x98\x80", 11, "", "A\xc3\xa9\xf0\x9f\x98\x80", "LEVEL01.BMP"},
      // three characters of 3 bytes each: too short for the command line, not for a bitmap
      {"\xe6\xb0\xb4\xe6\xb0\xb4\xe6\xb0\xb4", 3, "", "\xe6\xb0\xb4\xe6\xb0\xb4\xe6\xb0\xb4",
       "BMP"},
      {"\xe6\xb0\xb4\xe6\xb0\xb4", 2, "", "\xe6\xb0\xb4\xe6\xb0\xb4", nullptr},
      // not UTF-8 (Latin-1 bytes, a cut sequence, an overlong form, a surrogate): bytes
      {"L\xc9VEL01.SM1", 11, "", "SM1", "L\xc9VEL01.BMP"},
      {"LEVEL01.SM\xe6\xb0", 12, "L", "M\xe6\xb0", "LEVEL01.SBMP"},
      {"LEVEL01.S\xc0\xafM", 12, "L", "\xc0\xafM", "LEVEL01.SBMP"},
      {"LEVEL01.\xed\xa0\x80", 11, "", "\xed\xa0\x80", "LEVEL01.BMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CharacterCount(c.name), c.characters);
    EXPECT_EQ(FilePrefixOf(c.name), c.prefix);
    EXPECT_EQ(GameSuffixOf(c.name), c.suffix);
    if (c.bitmap == nullptr) {
      EXPECT_THROW(BitmapNameOf(c.name), RunError);
    } else {
      EXPECT_EQ(BitmapNameOf(c.name), c.bitmap);
    }
  }
  // Upper-casing stays a-z only.
  EXPECT_EQ(LevelNameFromCommandLine("l\xc3\xa9vel01.sm1"), "L\xc3\xa9VEL01.SM1");
}

TEST(FileNames, TypedNameKeepsItsCaseAndLosesOuterBlanks) {
  EXPECT_EQ(LevelNameFromTypedLine("  maps/level07.ab2 \r"), "maps/level07.ab2");
  EXPECT_EQ(LevelNameFromTypedLine("   "), "");
  EXPECT_EQ(BitmapNameOf("maps/level07.ab2"), "maps/level07.BMP");
}

TEST(FileNames, BitmapNameNeedsThreeCharacters) {
  EXPECT_EQ(BitmapNameOf("abc"), "BMP");
  EXPECT_THROW(BitmapNameOf("ab"), RunError);
}

TEST(FileNames, GraphicsNamesJoinPrefixStemAndSuffix) {
  GraphicsNames names = GraphicsNamesOf("MAPS/", "AB2");
  EXPECT_EQ(names.header, "MAPS/EGAHEAD.AB2");
  EXPECT_EQ(names.latch, "MAPS/EGALATCH.AB2");
  EXPECT_EQ(names.sprite, "MAPS/EGASPRIT.AB2");
  EXPECT_EQ(GraphicsNamesOf("", "ab2").sprite, "EGASPRIT.ab2");
  // A command-line name gives both the prefix and the suffix.
  EXPECT_EQ(GraphicsNamesOf("MAPS/LEVEL07.AB2").latch, "MAPS/EGALATCH.AB2");
  EXPECT_EQ(GraphicsNamesOf("LEVEL07.AB2").header, "EGAHEAD.AB2");
}

}  // namespace
}  // namespace lev2bmp
