// Whole runs of the real binary on generated level sets, compared byte for
// byte with the reference model: stdout, exit status and every file left in
// the directory.
#include <gtest/gtest.h>

#include <random>

#include "level/plane_index.h"
#include "level_writer.h"
#include "reference_model.h"
#include "test_support.h"

namespace lev2bmp::testing {
namespace {

using writer::EntryFields;
using writer::HeaderFields;

// The model and the program are both fed from this. The keys of files are upper-case names
// relative to the run's folder, and typed has no newline, which the test adds for the program
// alone.
struct Generated {
  std::vector<std::string> args;
  std::string typed;
  std::map<std::string, Bytes> files;
};

Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

int Pick(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Every choice comes from one generator, so adding, dropping or moving a draw changes the later
// draws of each seed, and with them the sets that the test covers.
Generated Generate(unsigned seed) {
  std::mt19937 rng(seed);
  Generated g;
  static const char* const Names[] = {"level01.ab1", "LEVEL02.AB2",     "level03.ab3",
                                      "level04.abc", "sub/level05.ab2", "  Level06.AB9"};
  std::string commandLine = Names[Pick(rng, 0, 5)];
  std::string dir = commandLine.find("sub/") != std::string::npos ? "SUB/" : "";
  std::string levelName = commandLine;
  while (levelName[0] == ' ') levelName.erase(0, 1);
  for (char& c : levelName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // About one set in ten gives the level's name as typed input, with spaces around it. Clearing
  // dir then puts the graphics files at the top of the folder even for SUB/LEVEL05.AB2, whose
  // level file stays in SUB.
  if (Pick(rng, 0, 9) == 0) {
    g.args = {"ab"};
    g.typed = "  " + levelName + " ";
    dir.clear();
  } else {
    g.args = {commandLine};
  }
  std::string suffix = levelName.substr(levelName.size() - 3);

  writer::LevelMap map = writer::BlankMap(Pick(rng, 0, 7), Pick(rng, 0, 6));
  if (Pick(rng, 0, 5) == 0) map = writer::BlankMap(Pick(rng, 1, 3), 0);
  // Cells reach two past the tiles on either side. With a count of 3 they run from -2 to 5, while
  // the latch planes sized below have room for tiles 0 to 3; a count of -1 leaves room for none.
  int tileCount = Pick(rng, -1, 12);
  for (int16_t& cell : map.tiles) cell = static_cast<int16_t>(Pick(rng, -2, tileCount + 2));
  // Repeats weight the draw: 0 has 4 chances in 20 and 255 has 2. The index range below must match
  // the array's length.
  static const int16_t Codes[] = {0, 0,  0,  0,  1,  2,  3,   6,   7,  8,
                                  9, 10, 11, 17, 18, 19, 255, 255, -1, 256};
  for (int16_t& cell : map.sprites) cell = Codes[Pick(rng, 0, 19)];
  Bytes level = writer::LevelFileBytes(map);
  if (Pick(rng, 0, 7) == 0)
    level.resize(static_cast<size_t>(Pick(rng, 1, static_cast<int>(level.size()))));

  HeaderFields fields;
  fields.TileCount = static_cast<int16_t>(tileCount);
  fields.TileDataOffset = Pick(rng, 0, 40);
  fields.LatchPlaneSize = fields.TileDataOffset + 32 * (tileCount + 1) + Pick(rng, 0, 8);
  fields.SpritePlaneSize = Pick(rng, 64, 400);
  fields.SpriteTableOffset = Pick(rng, 34, 80);
  std::vector<EntryFields> entries(147);
  for (EntryFields& entry : entries) {
    entry.ByteWidth = static_cast<int16_t>(Pick(rng, 0, 3));
    entry.RowCount = static_cast<int16_t>(Pick(rng, 0, 20));
    entry.DataParagraph = static_cast<int16_t>(Pick(rng, 0, 10));
    entry.DataOffset = static_cast<int16_t>(Pick(rng, 0, 15));
    // 401 rows of 5 bytes are 2005, just over the 2000 bytes that a sprite decode accepts; the
    // ordinary draws reach 3 * 20 = 60 at most.
    if (Pick(rng, 0, 60) == 0) entry.RowCount = 401, entry.ByteWidth = 5;
  }
  Bytes header = writer::GraphicsHeaderBytes(fields, entries);
  if (Pick(rng, 0, 9) == 0) header.resize(static_cast<size_t>(Pick(rng, 1, 200)));
  // The floor of 1 matters when the planes are tiny: a count of -1 with no offset and no spare
  // bytes gives 0 - 40, which would become a huge size_t. The sprite file needs none, as 5 * 64 -
  // 100 is still 220.
  Bytes latch = RandomBytes(
      rng, static_cast<size_t>(std::max(1, 4 * fields.LatchPlaneSize - Pick(rng, 0, 40))));
  Bytes sprite =
      RandomBytes(rng, static_cast<size_t>(5 * fields.SpritePlaneSize - Pick(rng, 0, 100)));

  g.files[levelName] = level;
  g.files[dir + "EGAHEAD." + suffix] = header;
  g.files[dir + "EGALATCH." + suffix] = latch;
  g.files[dir + "EGASPRIT." + suffix] = sprite;
  // 0 to 2 remove a graphics file, 3 to 5 empty one and 6 removes the level, so 4 empties
  // EGALATCH; the other 24 of the 31 values leave the set whole.
  int damage = Pick(rng, 0, 30);
  const char* const Victims[] = {"EGAHEAD.", "EGALATCH.", "EGASPRIT."};
  if (damage < 3) g.files.erase(dir + Victims[damage] + suffix);
  else if (damage < 6) g.files[dir + Victims[damage - 3] + suffix] = {};
  else if (damage == 6) g.files.erase(levelName);
  return g;
}

// The program's output, status and every file left in its folder are the
// model's.
void ExpectWhatTheModelGives(const ProgramResult& actual, const ModelResult& expected,
                             const std::string& folder) {
  EXPECT_EQ(actual.out, expected.out);
  EXPECT_EQ(actual.err, expected.err);
  EXPECT_EQ(actual.exitStatus, expected.exitStatus);
  std::map<std::string, Bytes> left = Snapshot(folder);
  // Equal counts, with every expected name found below, also rule out files that the model does
  // not leave.
  EXPECT_EQ(left.size(), expected.files.size());
  for (const auto& [name, bytes] : expected.files) {
    // This must come before left[name], which would insert an empty entry for a missing file and
    // so match an expected empty one.
    ASSERT_TRUE(left.count(name)) << name << " is missing";
    EXPECT_TRUE(left[name] == bytes) << name << " differs";
  }
}

TEST(ModelComparison, GeneratedLevelSetsMatchTheModelByteForByte) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Generated g = Generate(seed);
    ScopedTempDir dir;
    for (const auto& [name, bytes] : g.files) {
      // Without a slash, find gives npos and substr the whole name, so folder equals name and no
      // directory is made.
      const std::string folder = name.substr(0, name.find('/'));
      if (folder != name && !IsDirectory(dir.Path(folder))) MakeDirectory(dir.Path(folder));
      WriteFileBytes(dir.Path(name), bytes);
    }
    std::string commandLine;
    for (const std::string& arg : g.args) commandLine += (commandLine.empty() ? "" : " ") + arg;
    ModelResult expected = RunModel(ModelRun{commandLine, g.typed, g.files});
    ProgramResult actual = RunLev2bmp(dir.path, g.args, g.typed + "\n");

    ExpectWhatTheModelGives(actual, expected, dir.path);
    // A failed ASSERT in the helper returns only from the helper, so the loop has to ask for
    // failures itself to stop at the first bad seed.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(ModelComparison, ALargeLevelMatchesTheModelByteForByte) {
  // Large enough that the run unpacks beside the work file's writing and
  // indexes plane 1 on threads: a level file of over 1 MiB of literal words
  // and runs, and IndexedAheadFrom cells or more. The header's plane size is
  // a word, so plane 1 begins inside plane 0, as in any map this large.
  std::mt19937 rng(29);
  writer::LevelMap map = writer::BlankMap(1030, 512);
  ASSERT_GE(int64_t{map.width} * map.height, IndexedAheadFrom);
  for (int16_t& cell : map.tiles) cell = static_cast<int16_t>(Pick(rng, -2, 62));
  for (size_t i = 0; i < map.tiles.size(); i += 1000) {
    for (size_t k = i; k < std::min(map.tiles.size(), i + 40); ++k) map.tiles[k] = 9;
  }
  static const int16_t Codes[] = {0, 1, 2, 3, 6, 7, 10, 11, 255, -1};
  for (int16_t& cell : map.sprites) cell = Codes[Pick(rng, 0, 9)];
  // Being odd, this size also makes each plane 1 cell straddle two cells of plane 0, taking one
  // byte from each.
  map.mapPlaneSize = 30001;
  std::vector<writer::Tile> tiles(61);
  for (size_t t = 0; t < tiles.size(); ++t) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) tiles[t].pixels[y][x] = static_cast<uint8_t>((t + x * y) % 16);
    }
  }
  // Only five of the 71 slots get a sprite here: 0, 48, 60, 70 and, since 88 wraps round, 17.
  std::vector<writer::Sprite> sprites(71);
  for (int s : {0, 48, 60, 70, 88}) {
    sprites[static_cast<size_t>(s) % sprites.size()] =
        writer::BlankSprite(2, 20, static_cast<uint8_t>(s % 16 + 2));
  }
  writer::GraphicsSet set = writer::BuildGraphics(tiles, 60, sprites);
  std::map<std::string, Bytes> files = {{"LEVEL01.AB1", writer::LevelFileBytes(map)},
                                        {"EGAHEAD.AB1", set.header},
                                        {"EGALATCH.AB1", set.latch},
                                        {"EGASPRIT.AB1", set.sprite}};
  ASSERT_GT(files["LEVEL01.AB1"].size(), size_t{1} << 20);
  ScopedTempDir dir;
  for (const auto& [name, bytes] : files) WriteFileBytes(dir.Path(name), bytes);
  ModelResult expected = RunModel(ModelRun{"LEVEL01.AB1", "", files});
  ProgramResult actual = RunLev2bmp(dir.path, {"LEVEL01.AB1"});
  ExpectWhatTheModelGives(actual, expected, dir.path);
}

}  // namespace
}  // namespace lev2bmp::testing
