/*
 * Checks how sprites named by a level's map are chosen, merged and stamped onto a 16-colour image,
 * and which console lines the pass prints meanwhile. The first two tests call the list lookup and
 * the byte merge directly. The rest fill a SpriteScene and call its Run, which builds the level
 * and graphics data in memory, lets SpritePass print and fill a DrawPlan, then draws that plan
 * over a flat background. The results land in out and bitmap, so the map, sprites, levelName and
 * overrides must be set before Run, and Pixel read after it.
 */
#include "bitmap/sprite_pass.h"

#include "bitmap/band_drawing.h"

#include <gtest/gtest.h>

#include "base/run_failure.h"
#include "level_writer.h"

namespace lev2bmp {
namespace {

using Bytes = std::vector<uint8_t>;

// Among these endings only 2 and 3 have a list of their own; the others, and an empty name, fall
// back to the ten-entry list.
TEST(SpritePass, ListChosenByTheLastCharacter) {
  struct Case {
    const char* name;
    size_t length;
    int32_t first;
  } cases[] = {{"LEVEL01.AB2", 7, 74},  {"LEVEL01.AB3", 18, 63},
               {"LEVEL01.AB1", 10, 48}, {"LEVEL01.AB0", 10, 48},
               {"LEVEL01.AB9", 10, 48}, {"LEVEL01.ABC", 10, 48},
               {"LEVEL01.AB ", 10, 48}, {"", 10, 48}};
  for (const Case& c : cases) {
    std::span<const int32_t> list = SpriteList(EpisodeDigit(c.name));
    EXPECT_EQ(list.size(), c.length) << c.name;
    EXPECT_EQ(list[0], c.first) << c.name;
  }
  // Lists are indexed from zero but map codes count from one, so index 17 serves code 18, and
  // indexes 5 and 8 serve codes 6 and 9.
  EXPECT_EQ(SpriteList(3)[17], 106);
  EXPECT_EQ(SpriteList(1)[5], 112);
  EXPECT_EQ(SpriteList(1)[8], 112);
}

// Pixel values below 16 replace the background under both rules. From 16 up, Marker keeps the
// background, while List draws the value minus 16 unless that leaves 0 or 1. Over 0x5A the pair 3,
// 20 therefore gives 0x34 with List and 0x3A with Marker.
TEST(SpritePass, MergeRulesOnTheWorkedExample) {
  struct Case {
    uint8_t a, b, list, marker;
  } cases[] = {
      {3, 20, 0x34, 0x3A}, {16, 17, 0x5A, 0x5A}, {31, 18, 0xF2, 0x5A}, {0, 15, 0x0F, 0x0F}};
  for (const Case& c : cases) {
    EXPECT_EQ(MergeSpriteByte(0x5A, c.a, c.b, MergeRule::List), c.list);
    EXPECT_EQ(MergeSpriteByte(0x5A, c.a, c.b, MergeRule::Marker), c.marker);
  }
}

// A level and sprite set for one sprite pass, with sprite numbers chosen by
// the test; the background starts as colour 5 everywhere.
struct SpriteScene {
  writer::LevelMap map;
  std::string levelName = "LEVEL01.AB1";
  std::vector<writer::Sprite> sprites = std::vector<writer::Sprite>(147);
  std::vector<writer::EntryFields> overrides;  // entries replacing BuildGraphics's
  std::string out;
  Bytes bitmap;
  BitmapGeometry geometry;

  void Run() {
    writer::GraphicsSet set = writer::BuildGraphics({}, 0, sprites);
    for (size_t n = 0; n < overrides.size(); ++n) {
      // A zero width and row count mean "keep what BuildGraphics wrote", so a test can resize the
      // vector and fill just the index it needs.
      if (overrides[n].ByteWidth == 0 && overrides[n].RowCount == 0) continue;
      // Entries start at byte 64 and lie 128 bytes apart, which puts entry 48 at 6208.
      size_t at = 64 + 128 * n;
      // With a table offset of 0 the new entry sits at the front of the returned bytes; only its
      // first 8 bytes are copied over.
      writer::Bytes entry = writer::GraphicsHeaderBytes({.SpriteTableOffset = 0}, {overrides[n]});
      std::copy(entry.begin(), entry.begin() + 8, set.header.begin() + static_cast<long>(at));
    }
    Bytes work = writer::WorkFileBytes(map);
    LevelHeader level = ReadLevelHeader(SourceOf("TEMP.000", work));
    GraphicsHeader graphics;
    ReadSpriteFields(SourceOf("H", set.header), graphics);
    geometry = GeometryOf(16 * map.width, 16 * map.height);
    bitmap.assign(static_cast<size_t>(geometry.length), 0x55);
    Console console = CapturingConsole(out);
    // What the pass planned is drawn over the background, after a stop or
    // an error too, as a run draws it.
    DrawPlan plan = PlanFor(level, SourceOf("TEMP.000", work));
    // Shared by the normal and the failing path. The flush comes first so that text printed before
    // a throw can still be checked in out.
    auto draw = [&] {
      Flush(console);
      if (geometry.heightPx > 0) {
        // A single band covers the whole image; its rows begin 118 bytes in, after the bitmap's
        // headers.
        DrawSprites(plan, Band{0, geometry.heightPx, geometry.rowBytes, bitmap.data() + 118});
      }
    };
    try {
      SpritePass(console,
                 PassFiles{SourceOf("TEMP.000", work), SourceOf("H", set.header),
                           SourceOf("S", set.sprite)},
                 levelName, graphics, plan);
    } catch (...) {
      draw();
      // Rethrown unchanged, so tests can tell RunStop from RunError.
      throw;
    }
    draw();
  }
  // The colour of pixel (x, y) of the image.
  int Pixel(int x, int y) const {
    // Two pixels share a byte, the even x in the high half: 0x9C reads as 9 at x = 0 and 12 at x =
    // 1.
    uint8_t byte = bitmap[static_cast<size_t>(PixelRowOffset(geometry, y, x / 2))];
    return x % 2 == 0 ? byte >> 4 : byte & 15;
  }
};

// The printed position counts from one, so entry 48 at offset 6208 appears as 6209.
std::string Retrieve(int64_t entryOffsetPlusOne, int code) {
  return "REtrieve " + std::to_string(entryOffsetPlusOne) + "  " + std::to_string(code) + " \n";
}

TEST(SpritePass, OneFetchPerCodeAndAStampAtEveryCell) {
  SpriteScene scene;
  scene.map = writer::BlankMap(4, 2);
  // Cells run row by row, four to a row. Code 1 has three cells and code 3 has two, yet each code
  // prints one fetch line.
  scene.map.sprites = {1, 0, 1, 3, 0, 1, 0, 3};
  scene.sprites[48] = writer::BlankSprite(2, 16, 9);
  scene.sprites[70] = writer::BlankSprite(2, 16, 12);
  scene.Run();
  EXPECT_EQ(scene.out, "Placing sprites...\n" + Retrieve(64 + 128 * 48 + 1, 1) +
                           Retrieve(64 + 128 * 70 + 1, 3));
  EXPECT_EQ(scene.Pixel(0, 0), 9);
  EXPECT_EQ(scene.Pixel(16, 0), 5);
  EXPECT_EQ(scene.Pixel(47, 15), 9);
  EXPECT_EQ(scene.Pixel(63, 31), 12);
  EXPECT_EQ(scene.Pixel(16 + 15, 16 + 15), 9);
}

TEST(SpritePass, CodesSixToNineShareASpriteButEachFetchesIt) {
  SpriteScene scene;
  scene.map = writer::BlankMap(4, 1);
  // The codes are in falling order to show that fetches follow code order, not map order.
  scene.map.sprites = {9, 8, 7, 6};
  scene.sprites[112] = writer::BlankSprite(1, 1, 1);
  scene.Run();
  int64_t e = 64 + 128 * 112 + 1;
  EXPECT_EQ(scene.out, "Placing sprites...\n" + Retrieve(e, 6) + Retrieve(e, 7) + Retrieve(e, 8) +
                           Retrieve(e, 9));
}

TEST(SpritePass, ShortListIgnoresHigherCodesAndLongListReachesEighteen) {
  SpriteScene scene;
  scene.levelName = "LEVEL01.AB2";
  scene.map = writer::BlankMap(4, 1);
  // This list has seven entries, so 8, 9 and 10 are ignored although the ten-entry list would
  // accept them.
  scene.map.sprites = {8, 9, 10, 7};
  scene.sprites[128] = writer::BlankSprite(1, 1, 3);
  scene.Run();
  EXPECT_EQ(scene.out, "Placing sprites...\n" + Retrieve(64 + 128 * 128 + 1, 7));

  SpriteScene longList;
  longList.levelName = "LEVEL01.AB3";
  longList.map = writer::BlankMap(1, 1);
  longList.map.sprites = {18};
  longList.sprites[106] = writer::BlankSprite(1, 1, 3);
  longList.Run();
  EXPECT_EQ(longList.out, "Placing sprites...\n" + Retrieve(64 + 128 * 106 + 1, 18));
  EXPECT_EQ(longList.Pixel(0, 0), 3);
}

TEST(SpritePass, OtherCodesDrawNothing) {
  SpriteScene scene;
  scene.map = writer::BlankMap(5, 1);
  // 11 is one past the ten-entry list, 254 and 256 sit either side of the marker code 255, and -1
  // cut down to a byte would become 255. Every sprite has pixels, so a wrong match would change
  // the bitmap.
  scene.map.sprites = {0, -1, 11, 254, 256};
  for (auto& sprite : scene.sprites) sprite = writer::BlankSprite(1, 1, 2);
  scene.Run();
  EXPECT_EQ(scene.out, "Placing sprites...\n");
  EXPECT_EQ(scene.bitmap, Bytes(scene.bitmap.size(), 0x55));
}

// One fetch per code holds only for a sprite with pixels; an empty one is fetched anew, giving
// three lines for three cells.
TEST(SpritePass, EmptySpriteIsFetchedAgainAtEveryCellOfItsCode) {
  SpriteScene scene;
  scene.map = writer::BlankMap(3, 1);
  scene.map.sprites = {2, 2, 2};
  scene.Run();  // sprite 60 has no pixels
  std::string line = Retrieve(64 + 128 * 60 + 1, 2);
  EXPECT_EQ(scene.out, "Placing sprites...\n" + line + line + line);
}

TEST(SpritePass, MarkerStageUsesSpriteZeroAndTheMarkerRule) {
  SpriteScene scene;
  scene.map = writer::BlankMap(2, 1);
  scene.map.sprites = {255, 1};
  // Row 0: unmasked 3, masked 0, masked 1, masked 7 (values 3, 16, 17, 23)
  writer::Sprite sprite = writer::BlankSprite(1, 1, 0);
  sprite.pixels = {3, 16, 17, 23, 3, 16, 17, 23};
  scene.sprites[0] = sprite;
  scene.sprites[48] = sprite;
  scene.Run();
  // The marker cell prints no fetch line of its own.
  EXPECT_EQ(scene.out, "Placing sprites...\n" + Retrieve(64 + 128 * 48 + 1, 1));
  int marker[] = {3, 5, 5, 5};
  // The rules part at value 23: the list stamp draws 7, the marker leaves the background 5.
  int list[] = {3, 5, 5, 7};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(scene.Pixel(x, 0), marker[x]) << x;
    EXPECT_EQ(scene.Pixel(16 + x, 0), list[x]) << x;
  }
}

TEST(SpritePass, WideAndTallSpritesCoverTheirNeighboursAndAreClippedAtTheEdges) {
  SpriteScene scene;
  // The image is 48 by 32 pixels. A row fills exactly 24 bytes with no padding, so an unclipped
  // stamp would show at the left edge of a neighbouring row.
  scene.map = writer::BlankMap(3, 2);
  scene.map.sprites = {1, 0, 2, 0, 0, 0};
  scene.sprites[48] = writer::BlankSprite(3, 20, 9);   // 24 px wide, 20 rows
  scene.sprites[60] = writer::BlankSprite(4, 40, 12);  // past the right and bottom edges
  scene.Run();
  EXPECT_EQ(scene.Pixel(23, 19), 9);
  EXPECT_EQ(scene.Pixel(24, 0), 5);
  EXPECT_EQ(scene.Pixel(0, 20), 5);
  EXPECT_EQ(scene.Pixel(47, 31), 12);
  EXPECT_EQ(scene.Pixel(32, 31), 12);
  // Nothing spilled into the next image row's start or past the file.
  EXPECT_EQ(scene.Pixel(0, 1), 9);
  EXPECT_EQ(scene.Pixel(0, 21), 5);
  EXPECT_EQ(scene.bitmap.size(), static_cast<size_t>(scene.geometry.length));
}

TEST(SpritePass, LaterCellsHigherCodesAndTheMarkerDrawLast) {
  // Sprites two cells wide, colour a on their left half and b on their right,
  // so that the pixel at x = 16 shows which stamp came last.
  auto wide = [](uint8_t a, uint8_t b) {
    writer::Sprite sprite = writer::BlankSprite(4, 1, a);
    for (int x = 16; x < 32; ++x) sprite.pixels[static_cast<size_t>(x)] = b;
    return sprite;
  };
  // At x = 16 a stamp from the first cell shows its right half and one from the second cell its
  // left half. For {1, 1, 0} that is 2, then 1 on top.
  struct Case {
    std::vector<int16_t> codes;
    int atSixteen;
  } cases[] = {
      {{1, 1, 0}, 1},    // the later cell of one code wins
      {{2, 1, 0}, 4},    // code 2 after code 1, though its cell comes first
      {{255, 1, 0}, 6},  // the marker after every list code
  };
  for (const Case& c : cases) {
    SpriteScene scene;
    scene.map = writer::BlankMap(3, 1);
    scene.map.sprites = c.codes;
    scene.sprites[48] = wide(1, 2);
    scene.sprites[60] = wide(3, 4);
    scene.sprites[0] = wide(5, 6);
    scene.Run();
    EXPECT_EQ(scene.Pixel(16, 0), c.atSixteen) << c.codes[0];
  }
}

TEST(SpritePass, EmptyMapPrintsOnlyTheFirstLine) {
  SpriteScene scene;
  scene.map = writer::BlankMap(0, 4);
  scene.Run();
  EXPECT_EQ(scene.out, "Placing sprites...\n");
}

// The fetch line is printed before the size is checked. 5 by 401 makes 2005 and stops the run; 5
// by 400 makes 2000 and passes.
TEST(SpritePass, OversizeSpriteStopsAfterItsLine) {
  SpriteScene scene;
  scene.map = writer::BlankMap(1, 1);
  scene.map.sprites = {1};
  scene.overrides.resize(49);
  scene.overrides[48] = {5, 401, 0, 0};
  EXPECT_THROW(scene.Run(), RunStop);
  EXPECT_EQ(scene.out, "Placing sprites...\n" + Retrieve(64 + 128 * 48 + 1, 1));

  SpriteScene fits;
  fits.map = writer::BlankMap(1, 1);
  fits.map.sprites = {1};
  fits.overrides.resize(49);
  fits.overrides[48] = {5, 400, 0, 0};
  EXPECT_NO_THROW(fits.Run());
}

TEST(SpritePass, NegativeSizeIsRefusedAfterItsLine) {
  SpriteScene scene;
  scene.map = writer::BlankMap(1, 1);
  scene.map.sprites = {1};
  scene.overrides.resize(49);
  // Both values are negative because their product, 6, would get past a check on the product
  // alone.
  scene.overrides[48] = {-2, -3, 0, 0};
  EXPECT_THROW(scene.Run(), RunError);
  EXPECT_EQ(scene.out, "Placing sprites...\n" + Retrieve(64 + 128 * 48 + 1, 1));
}

}  // namespace
}  // namespace lev2bmp
