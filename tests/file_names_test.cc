#include "driver/file_names.h"

#include <gtest/gtest.h>

#include "platform/run_failure.h"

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
