// The sample level set, converted by the real binary: every level completes,
// the pictures match the reference model, and chosen pixels show what the
// scene was drawn with. A real image decoder (ImageMagick) reads one back.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>

#include "reference_model.h"
#include "test_support.h"

namespace lev2bmp::testing {
namespace {

constexpr int LightBlue = 9, Yellow = 7, Blue = 8;

struct SampleSet {
  ScopedTempDir dir;
  SampleSet() { EXPECT_EQ(RunTool(SAMPLE_LEVELS_BINARY, {dir.path}), 0); }
};

// The palette index of image pixel (x, y) of a 4-bit bitmap.
int PixelIndex(const Bytes& bmp, int x, int y) {
  int width = bmp[18] | bmp[19] << 8, height = bmp[22] | bmp[23] << 8;
  size_t at = 118 + static_cast<size_t>(height - 1 - y) * (width / 2) + x / 2;
  return x % 2 == 0 ? bmp[at] >> 4 : bmp[at] & 15;
}

TEST(SampleSet, EveryLevelConvertsAndMatchesTheModel) {
  SampleSet set;
  for (const char* level : {"LEVEL01.SM1", "LEVEL02.SM2", "LEVEL03.SM3"}) {
    SCOPED_TRACE(level);
    std::map<std::string, Bytes> before = Snapshot(set.dir.path);
    ProgramResult run = RunLev2bmp(set.dir.path, {level});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    ModelResult model = RunModel(ModelRun{level, "", before});
    EXPECT_EQ(run.out, model.out);
    std::map<std::string, Bytes> after = Snapshot(set.dir.path);
    EXPECT_TRUE(after == model.files);
  }
  // Each level has a bitmap name of its own: converting all three leaves three pictures.
  std::set<std::string> bitmaps;
  for (const std::string& name : Names(Snapshot(set.dir.path))) {
    if (name.ends_with(".BMP")) bitmaps.insert(name);
  }
  EXPECT_EQ(bitmaps, (std::set<std::string>{"LEVEL01.BMP", "LEVEL02.BMP", "LEVEL03.BMP"}));
}

TEST(SampleSet, ScenePixels) {
  SampleSet set;
  ASSERT_EQ(RunLev2bmp(set.dir.path, {"LEVEL01.SM1"}).exitStatus, 0);
  Bytes bmp = *ReadFileBytes(set.dir.Path("LEVEL01.BMP"));
  ASSERT_EQ(bmp.size(), 118u + 128u * 100u * 30u);
  // Sky high up, water in the pool.
  EXPECT_EQ(PixelIndex(bmp, 16 * 20 + 3, 16 * 10 + 5), LightBlue);
  int water = 0;
  for (int x = 0; x < 16; ++x) water += PixelIndex(bmp, 16 * 35 + x, 16 * 26 + 8) == Blue;
  EXPECT_GE(water, 10);
  // Code 2 (a gem) at cell (16, 8) and the marker's gem at cell (16, 14): the
  // yellow glow is masked, so the list rule draws it and the marker rule does not.
  EXPECT_EQ(PixelIndex(bmp, 16 * 8 + 8, 16 * 16 + 1), Yellow);
  EXPECT_EQ(PixelIndex(bmp, 16 * 14 + 8, 16 * 16 + 1), LightBlue);
  // Masked pixels of colours 0 and 1 keep the sky under both rules.
  EXPECT_EQ(PixelIndex(bmp, 16 * 8 + 0, 16 * 16 + 0), LightBlue);
  EXPECT_EQ(PixelIndex(bmp, 16 * 14 + 0, 16 * 16 + 0), LightBlue);
  // The wide sprite at the right edge is clipped: the row's left end is sky.
  EXPECT_EQ(PixelIndex(bmp, 0, 16 * 8 + 8), LightBlue);
}

// Left out of the Windows build, which has neither ImageMagick nor a POSIX
// shell: its bitmaps are held byte for byte to the same model above, and the
// host build's bitmaps, equal to the model's too, pass the decoder here.
#ifndef _WIN32
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

TEST(SampleSet, ARealDecoderReadsTheBitmap) {
  if (Output("convert -version 2>/dev/null").find("ImageMagick") == std::string::npos) {
    GTEST_SKIP() << "ImageMagick is not installed: no real decoder to check against";
  }
  SampleSet set;
  ASSERT_EQ(RunLev2bmp(set.dir.path, {"LEVEL03.SM3"}).exitStatus, 0);
  std::string bmpPath = set.dir.Path("LEVEL03.BMP");
  Bytes bmp = *ReadFileBytes(bmpPath);
  EXPECT_EQ(Output("identify -format '%w %h %z %m' " + bmpPath), "1600 480 4 BMP3");
  std::string rgb = Output("convert " + bmpPath + " -depth 8 rgb:-");
  ASSERT_EQ(rgb.size(), 1600u * 480u * 3u);
  // clang-format off
  static const std::array<std::array<int, 3>, 16> Palette = {{
      {0, 0, 0}, {84, 84, 84}, {168, 0, 0}, {252, 84, 84}, {0, 168, 0}, {84, 252, 84},
      {168, 84, 0}, {252, 252, 84}, {0, 0, 168}, {84, 84, 252}, {168, 0, 168},
      {252, 84, 252}, {0, 168, 168}, {84, 252, 252}, {168, 168, 168}, {252, 252, 252}}};
  // clang-format on
  std::string verbose = Output("identify -verbose " + bmpPath);
  EXPECT_NE(verbose.find("Colormap entries: 16"), std::string::npos);
  for (int i = 0; i < 16; ++i) {
    std::string entry = std::string(" ") + std::to_string(i) + ": (" +
                        std::to_string(Palette[i][0]) + "," + std::to_string(Palette[i][1]) + "," +
                        std::to_string(Palette[i][2]) + ")";
    EXPECT_NE(verbose.find(entry), std::string::npos) << entry;
  }
  int wrong = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 1600; ++x) {
      const auto& colour = Palette[PixelIndex(bmp, x, y)];
      size_t at = 3 * (static_cast<size_t>(y) * 1600 + x);
      for (int k = 0; k < 3; ++k) wrong += static_cast<uint8_t>(rgb[at + k]) != colour[k];
    }
  }
  EXPECT_EQ(wrong, 0);
}
#endif

}  // namespace
}  // namespace lev2bmp::testing
