// Many runs at once in one folder, each started from a thread of its own, on
// every system. Every bitmap must be the picture its level gives alone, and
// runs that share a bitmap name leave one whole picture of one of them. (The
// POSIX build's runs held still or given odd streams are in
// side_by_side_test.cc.)
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "reference_model.h"
#include "test_support.h"

namespace lev2bmp::testing {
namespace {

std::string BitmapOf(const std::string& levelName) {
  return levelName.substr(0, levelName.size() - 3) + "BMP";
}

// Runs with different bitmaps, and runs of levels that share a stem and so one
// bitmap name, whose bitmap is then one whole picture of one of them.
TEST(SideBySide, ManyRunsAtOnceInOneFolder) {
  std::vector<std::string> names;
  for (int i = 1; i <= 9; ++i) {
    const std::string digit = std::to_string(i);
    names.push_back("LEVEL0" + digit + ".A" + digit + digit);
  }
  for (int i = 1; i <= 3; ++i) names.push_back("LEVEL10.XX" + std::to_string(i));
  std::map<std::string, Bytes> all;
  std::map<std::string, Bytes> pictures;  // level name -> bitmap alone
  for (size_t i = 0; i < names.size(); ++i) {
    // Sizes differ, so that a run that read another's map would show it.
    const int seed = static_cast<int>(i);
    auto files = SeededLevelFiles(names[i], seed, 30 + 3 * seed, 20 + seed, 120);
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
    for (int i = 0; i < 9; ++i) {
      EXPECT_TRUE(left[BitmapOf(names[i])] == pictures[names[i]]) << names[i];
    }
    const Bytes& shared = left["LEVEL10.BMP"];
    EXPECT_TRUE(shared == pictures["LEVEL10.XX1"] || shared == pictures["LEVEL10.XX2"] ||
                shared == pictures["LEVEL10.XX3"]);
    std::set<std::string> expected = Names(all);
    for (int i = 0; i < 9; ++i) expected.insert(BitmapOf(names[i]));
    expected.insert("LEVEL10.BMP");
    EXPECT_EQ(Names(left), expected) << "the work files are gone, and nothing else is left";
  }
}

}  // namespace
}  // namespace lev2bmp::testing
