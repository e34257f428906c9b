// The tile sheet's layout: where each tile goes, and the map the page writes for it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { sheetLayout, sheetTiles } from '../../../web/tile_sheet.js';

test('tiles go in rows of 16, each with a blank cell beside it and a blank row below', () => {
  const layout = sheetLayout(17); // tiles 0 to 17
  assert.deepEqual([layout.count, layout.columns, layout.rows, layout.width, layout.height], [18, 16, 2, 32, 4]);
  const tiles = sheetTiles(layout);
  const at = (column, row) => tiles[row * layout.width + column];
  assert.deepEqual([at(0, 0), at(1, 0), at(0, 1), at(2, 0), at(30, 0), at(0, 2), at(2, 2), at(4, 2)],
    [0, -1, -1, 1, 15, 16, 17, -1]);
  assert.equal(tiles.filter((tile) => tile >= 0).length, 18);
  assert.equal(layout.tileAt(2, 3), 17, 'the cell below a tile, where its number goes, reads as the tile');
  assert.equal(layout.tileAt(3, 2), null, 'the blank cell beside it does not');
  assert.equal(layout.tileAt(4, 3), null, 'past the last tile');
});

test('a set with no tiles, and one so large that its rows grow wider', () => {
  assert.equal(sheetLayout(-1).count, 0);
  assert.equal(sheetLayout(-5).count, 0);
  const large = sheetLayout(32766); // 32767 tiles
  assert.equal(large.columns, Math.ceil(32767 / 800));
  assert.ok(16 * large.width <= 32767 && 16 * large.height <= 32767, 'within a canvas');
  assert.equal(sheetTiles(large).filter((tile) => tile >= 0).length, 32767);
});
