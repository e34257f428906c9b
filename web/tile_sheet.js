// A tile sheet: a level of the page's own whose map holds the tile numbers 0
// to the graphics set's tile count in rows, each tile with a blank cell to its
// right and a blank row below for its number, so that the converter itself
// draws every tile of the set. Blank cells hold -1, which names no tile and
// stays black.

// A tile and its blank cells take 2 x 2 cells.
const Band = 2;
// Words of a level's header, before its two planes.
const HeaderWords = 16;
// The word that starts a run in a packed level, and the longest run.
const RunMarker = 0xfefe;
const LongestRun = 32767;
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

// The level file of a sheet: its header, then plane 0, packed as the
// converter unpacks a level (literal words, and runs: marker, count, value).
export function sheetLevelBytes(layout) {
  const words = new Uint16Array(HeaderWords + layout.width * layout.height);
  words[0] = layout.width;
  words[1] = layout.height;
  words[7] = Math.min(2 * layout.width * layout.height, LargestPlaneSize);
  for (let row = 0; row < layout.height; row += 1) {
    for (let column = 0; column < layout.width; column += 1) {
      const tile = layout.tileOfCell(column, row);
      words[HeaderWords + row * layout.width + column] = tile === null ? 0xffff : tile;
    }
  }
  return packWords(words);
}

function packWords(words) {
  // Four bytes that are never read, then the items.
  const out = [0, 0];
  for (let i = 0; i < words.length;) {
    const word = words[i];
    let same = 1;
    while (i + same < words.length && same < LongestRun && words[i + same] === word) same += 1;
    if (same >= 4 || word === RunMarker) {
      out.push(RunMarker, same, word);
      i += same;
    } else {
      out.push(word);
      i += 1;
    }
  }
  const bytes = new Uint8Array(2 * out.length);
  const view = new DataView(bytes.buffer);
  out.forEach((word, i) => view.setUint16(2 * i, word, true));
  return bytes;
}
