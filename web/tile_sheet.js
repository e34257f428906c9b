// A tile sheet: a level of the page's own whose map holds the tile numbers 0
// to the graphics set's tile count in rows, each tile with a blank cell to its
// right and a blank row below for its number, so that the converter itself
// draws every tile of the set. Blank cells hold -1, which names no tile and
// stays black. The level file is written by the level writer of the tests
// and the sample tool (level_writer.js, a module of its own).
import { loadScript } from './page/scripts.js';

// A tile and its blank cells take 2 x 2 cells.
const Band = 2;
// The header's plane size is a signed word. The run is given no sprite file,
// so it stops once the tile pass has ended and never reads plane 1: a sheet
// too large for the word says the largest even size.
const LargestPlaneSize = 32766;

// Rows of 16 tiles; a large set gets wider rows, so that the picture stays
// well within a browser's largest canvas (32767 pixels a side).
export function sheetLayout(tileCount) {
  const count = Math.max(0, tileCount + 1);
  const columns = Math.max(16, Math.ceil(count / 800));
  const rows = Math.max(1, Math.ceil(count / columns));
  const layout = {
    count,
    columns,
    rows,
    width: Band * columns,
    height: Band * rows,
    // The tile drawn in cell (column, row), or null for a blank cell.
    tileOfCell(column, row) {
      if (column < 0 || row < 0 || column % Band !== 0 || row % Band !== 0) return null;
      const tile = (row / Band) * columns + column / Band;
      return column < Band * columns && tile < count ? tile : null;
    },
    // The tile whose cell or number is in cell (column, row), or null.
    tileAt(column, row) {
      return layout.tileOfCell(column, row - (row % Band));
    },
  };
  return layout;
}

/// Plane 0 of a sheet's map, row by row from the top: the tile numbers, -1
/// for a blank cell. Pure.
export function sheetTiles(layout) {
  const tiles = new Int16Array(layout.width * layout.height);
  for (let row = 0; row < layout.height; row += 1) {
    for (let column = 0; column < layout.width; column += 1) {
      const tile = layout.tileOfCell(column, row);
      tiles[row * layout.width + column] = tile === null ? -1 : tile;
    }
  }
  return tiles;
}

let writer = null;

/// The level file of a sheet (a promise of a Uint8Array); rejects when the
/// level writer cannot be loaded.
export async function sheetLevelBytes(layout) {
  writer ??= loadScript('level_writer.js', 'createLevelWriter', 'the level writer')
    .then((create) => create())
    .catch((error) => {
      writer = null;
      throw error;
    });
  const module = await writer;
  return module.sheetLevelFile(layout.width, layout.height, sheetTiles(layout),
    Math.min(2 * layout.width * layout.height, LargestPlaneSize));
}
