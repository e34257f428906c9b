// Runs side by side in the Windows build: many runs at once in one folder,
// each started from a thread of its own (the POSIX build's runs side by side
// are started by hand, with calls Windows lacks, in side_by_side_test.cc).
// Every bitmap must be the picture its level gives alone.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "level_writer.h"
#include "reference_model.h"
#include "test_support.h"

namespace lev2bmp::testing {
namespace {

// A level set of its own for each name, of a size of its own, so that a run
// that read another's map would show it.
std::map<std::string, Bytes> LevelFiles(const std::string& levelName, int seed) {
  writer::LevelMap map = writer::BlankMap(20 + 3 * seed, 10 + seed);
  for (size_t i = 0; i < map.tiles.size(); ++i) {
    map.tiles[i] = static_cast<int16_t>((i * 7 + static_cast<size_t>(seed) * 13) % 9);
  }
  for (size_t i = 0; i < map.sprites.size(); i += 5)
    map.sprites[i] = static_cast<int16_t>(1 + (i + seed) % 3);
  std::vector<writer::Tile> tiles(9);
  for (size_t t = 0; t < tiles.size(); ++t) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        tiles[t].pixels[y][x] = static_cast<uint8_t>((t + static_cast<size_t>(seed) + x * y) % 16);
      }
    }
  }
  std::vector<writer::Sprite> sprites(71);
  for (int s : {0, 48, 60, 70})
    sprites[s] = writer::BlankSprite(2, 12, static_cast<uint8_t>(s % 16));
  writer::GraphicsSet set = writer::BuildGraphics(tiles, 8, sprites);
  const std::string suffix = levelName.substr(levelName.size() - 3);
  return {{levelName, writer::LevelFileBytes(map)},
          {"EGAHEAD." + suffix, set.header},
          {"EGALATCH." + suffix, set.latch},
          {"EGASPRIT." + suffix, set.sprite}};
}

std::string BitmapOf(const std::string& levelName) {
  return levelName.substr(0, levelName.size() - 3) + "BMP";
}

// Runs with different bitmaps, and runs of levels that share a stem and so one
// bitmap name, whose bitmap is then one whole picture of one of them.
TEST(SideBySide, ManyRunsAtOnceInOneFolder) {
  std::vector<std::string> names;
  for (int i = 1; i <= 6; ++i) {
    const std::string digit = std::to_string(i);
    names.push_back("LEVEL0" + digit + ".A" + digit + digit);
  }
  for (int i = 1; i <= 3; ++i) names.push_back("LEVEL10.XX" + std::to_string(i));
  std::map<std::string, Bytes> all;
  std::map<std::string, Bytes> pictures;  // level name -> bitmap alone
  for (size_t i = 0; i < names.size(); ++i) {
    auto files = LevelFiles(names[i], static_cast<int>(i));
    ModelResult alone = RunModel(ModelRun{names[i], "", files});
    ASSERT_EQ(alone.exitStatus, 0);
    pictures[names[i]] = alone.files[BitmapOf(names[i])];
    all.insert(files.begin(), files.end());
  }
  const std::string waiting = "lev2bmp: waiting for another run that is drawing LEVEL10.BMP\n";
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScopedTempDir dir;
    for (const auto& [name, bytes] : all) WriteFileBytes(dir.Path(name), bytes);
    std::vector<ProgramResult> results(names.size());
    std::vector<std::thread> runs;
    for (size_t i = 0; i < names.size(); ++i) {
      runs.emplace_back([&, i] { results[i] = RunLev2bmp(dir.path, {names[i]}); });
    }
    for (std::thread& run : runs) run.join();
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(results[i].exitStatus, 0) << names[i] << ": " << results[i].err;
      EXPECT_TRUE(results[i].err.empty() || results[i].err == waiting) << results[i].err;
    }
    auto left = Snapshot(dir.path);
    for (int i = 0; i < 6; ++i) {
      EXPECT_TRUE(left[BitmapOf(names[i])] == pictures[names[i]]) << names[i];
    }
    const Bytes& shared = left["LEVEL10.BMP"];
    EXPECT_TRUE(shared == pictures["LEVEL10.XX1"] || shared == pictures["LEVEL10.XX2"] ||
                shared == pictures["LEVEL10.XX3"]);
    std::set<std::string> expected = Names(all);
    for (int i = 0; i < 6; ++i) expected.insert(BitmapOf(names[i]));
    expected.insert("LEVEL10.BMP");
    EXPECT_EQ(Names(left), expected) << "the work files are gone, and nothing else is left";
  }
}

}  // namespace
}  // namespace lev2bmp::testing
