// The level writer of the tests and the sample tool, for the page: the page
// writes the levels of its tile sheets with it, as a small module of its own
// (level_writer.js) that runs on the page's thread.
#include <emscripten/bind.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "level_writer.h"

namespace {

/// The packed level file of a map of width x height cells whose plane 0 is
/// tiles (row by row from the top) and whose sprite codes are all 0, with
/// planeSize as the header's plane size; a Uint8Array. Fewer tiles than cells
/// leave the rest 0.
emscripten::val SheetLevelFile(int width, int height, const emscripten::val& tiles, int planeSize) {
  lev2bmp::writer::LevelMap map = lev2bmp::writer::BlankMap(width, height);
  std::vector<int16_t> given = emscripten::convertJSArrayToNumberVector<int16_t>(tiles);
  std::copy_n(given.begin(), std::min(given.size(), map.tiles.size()), map.tiles.begin());
  map.mapPlaneSize = planeSize;
  lev2bmp::writer::Bytes bytes = lev2bmp::writer::LevelFileBytes(map);
  emscripten::val out = emscripten::val::global("Uint8Array").new_(bytes.size());
  out.call<void>("set", emscripten::val(emscripten::typed_memory_view(bytes.size(), bytes.data())));
  return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(level_writer) { emscripten::function("sheetLevelFile", &SheetLevelFile); }
