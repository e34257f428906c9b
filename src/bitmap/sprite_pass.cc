#include "bitmap/sprite_pass.h"

#include <array>
#include <string>
#include <vector>

#include "base/run_failure.h"
#include "graphics/plane_decoder.h"
#include "level/plane_index.h"

namespace lev2bmp {
namespace {

constexpr std::array<int32_t, 7> ListTwo = {74, 48, 88, 102, 112, 126, 128};
constexpr std::array<int32_t, 18> ListThree = {63,  47, 85,  118, 77,  93,  109, 110, 107,
                                               108, 68, 114, 146, 103, 104, 105, 106, 106};
constexpr std::array<int32_t, 10> ListOther = {48, 60, 70, 88, 98, 112, 112, 112, 112, 114};

// Fills sprite, to be stamped with rule; with printCode set, the list stage's
// "REtrieve" line goes out first.
void FetchSprite(Console& console, const PassFiles& files, const GraphicsHeader& graphics,
                 int32_t s, int32_t printCode, MergeRule rule, FetchedSprite& sprite) {
  int64_t entryOffset = SpriteEntryOffset(graphics, s);
  if (printCode > 0) {
    Print(console, "REtrieve");
    PrintNumber(console, entryOffset + 1);
    PrintNumber(console, printCode);
    LineEnd(console);
  }
  SpriteEntry entry = ReadSpriteEntry(files.graphicsHeader, graphics, s);
  if (entry.ByteWidth < 0 || entry.RowCount < 0) {
    Fail(std::string(files.graphicsHeader.name) + ": sprite " + std::to_string(s) +
         " has a negative size (" + std::to_string(entry.ByteWidth) + " bytes by " +
         std::to_string(entry.RowCount) + " rows)");
  }
  sprite.w = entry.ByteWidth;
  sprite.h = entry.RowCount;
  SpriteBlock block;
  DecodeSprite(files.graphicsData, SpriteDataStart(entry), graphics.SpritePlaneSize,
               SpriteByteCount(entry), block);
  SetStampBytes(sprite, block, rule);
}

// The turns of the list codes and then the marker's, over plan.spriteCells.
void PlanSpriteTurns(Console& console, const PassFiles& files, std::string_view levelName,
                     const GraphicsHeader& graphics, DrawPlan& plan) {
  std::span<const int32_t> list = SpriteList(EpisodeDigit(levelName));
  for (size_t n = 0; n < list.size(); ++n) {
    SpriteTurn& turn = plan.spriteTurns.emplace_back();
    turn.code = static_cast<int32_t>(n + 1);
    turn.spriteNumber = list[n];
    const size_t cells = CellsHolding(plan.spriteCells, turn.code).size();
    for (size_t k = 0; k < cells; ++k) {
      // An empty sprite leaves the cache empty, so it is fetched (and its
      // line printed) again at every cell of its code.
      if (turn.sprite.Empty()) {
        FetchSprite(console, files, graphics, turn.spriteNumber, turn.code, turn.rule, turn.sprite);
      }
      turn.stamped = k + 1;
    }
  }

  // Sprite 0 is fetched anew at every marker cell, and every fetch reads the
  // same entry and the same bytes and prints nothing: the first one stands
  // for them all, a stop or an error included.
  SpriteTurn& marker = plan.spriteTurns.emplace_back();
  marker.code = MarkerCode;
  marker.rule = MergeRule::Marker;
  const size_t markerCells = CellsHolding(plan.spriteCells, MarkerCode).size();
  if (markerCells > 0) {
    FetchSprite(console, files, graphics, 0, 0, marker.rule, marker.sprite);
    marker.stamped = markerCells;
  }
}

}  // namespace

int EpisodeDigit(std::string_view levelName) {
  if (levelName.empty()) return 0;
  char last = levelName.back();
  return (last >= '0' && last <= '9') ? last - '0' : 0;
}

std::span<const int32_t> SpriteList(int episodeDigit) {
  if (episodeDigit == 2) return ListTwo;
  if (episodeDigit == 3) return ListThree;
  return ListOther;
}

std::vector<int32_t> SpriteCodes(std::string_view levelName) {
  // Only the list's codes and the marker are indexed: a map's plane 1 may
  // hold any other value in a great many cells.
  const size_t listed = SpriteList(EpisodeDigit(levelName)).size();
  std::vector<int32_t> codes;
  for (size_t n = 1; n <= listed; ++n) codes.push_back(static_cast<int32_t>(n));
  codes.push_back(MarkerCode);
  return codes;
}

void SpritePass(Console& console, const PassFiles& files, std::string_view levelName,
                const GraphicsHeader& graphics, DrawPlan& plan) {
  Print(console, "Placing sprites...");
  LineEnd(console);
  plan.spriteCells = IndexPlane(files.work, plan.level, 1, SpriteCodes(levelName));
  PlanSpriteTurns(console, files, levelName, graphics, plan);
}

void SpritePass(Console& console, const PassFiles& files, std::string_view levelName,
                const GraphicsHeader& graphics, DrawPlan& plan, PlaneIndexing& spriteCells) {
  Print(console, "Placing sprites...");
  LineEnd(console);
  plan.spriteCells = TakeIndex(spriteCells);
  PlanSpriteTurns(console, files, levelName, graphics, plan);
}

}  // namespace lev2bmp
