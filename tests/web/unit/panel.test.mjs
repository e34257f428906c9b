// The panel's rules: which results offer a bitmap, the level's size line, the
// view a level opens at, and the message of an ended run.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { drawable, hasBitmap, messageOf, sizeLine, stopMessage, viewFor } from '../../../web/page/panel.js';

const bytes = (text) => new TextEncoder().encode(text);

test('a bitmap is offered from its bytes or from the plan, never without a name', () => {
  const Cases = [
    [null, false],
    [{ bitmapName: 'LEVEL01.BMP', bitmap: new Uint8Array(118), plan: null }, true],
    [{ bitmapName: 'LEVEL01.BMP', bitmap: null, plan: 3 }, true],
    [{ bitmapName: 'LEVEL01.BMP', bitmap: null, plan: 0 }, true],
    [{ bitmapName: 'LEVEL01.BMP', bitmap: null, plan: null }, false],
    [{ bitmapName: null, bitmap: null, plan: 2 }, false],
  ];
  for (const [result, offered] of Cases) assert.equal(hasBitmap(result), offered, JSON.stringify(result));
});

test('the size line gives cells and pixels, and says where the planes overlap', () => {
  assert.equal(sizeLine({ width: 100, height: 30, planesOverlap: false }), '100 × 30 cells, 1600 × 480 pixels');
  assert.equal(sizeLine({ width: 200, height: 100, planesOverlap: true }), '200 × 100 cells, 3200 × 1600 pixels; ' +
    'plane 1 starts inside plane 0: its sprite codes are read from tile numbers');
});

test('a level opens at the asked view, else the one before of its size, else its own last one', () => {
  const size = { width: 1600, height: 480 };
  const at = (width, height, x) => ({ width, height, x, y: 0, fit: null, scale: 2, cursor: null });
  const asked = at(1600, 480, 1);
  const before = at(1600, 480, 2);
  const otherBefore = at(800, 480, 3);
  const last = at(1600, 480, 4);
  const otherLast = at(1600, 240, 5);
  const Cases = [
    [{ asked, before, last }, asked],
    [{ before, last }, before],
    [{ before: otherBefore, last }, last],
    [{ before: otherBefore, last: otherLast }, null],
    [{}, null],
  ];
  for (const [views, view] of Cases) assert.equal(viewFor(size, views), view);
});

test('an ended run\'s message is its failure, its error line or its stop', () => {
  const level = (result, failure = null) => ({ failure, result });
  const noCells = 'lev2bmp: LEVEL09.SM1 has no cells (0 x 0): LEVEL09.BMP holds no picture';
  const Cases = [
    [level(null, 'the converter did not load'), 'The converter could not run: the converter did not load'],
    [level({ errorBytes: bytes(`${noCells}\n`), consoleBytes: bytes(''), exitStatus: 0 }), noCells],
    [level({ errorBytes: bytes(''), consoleBytes: bytes('Drawing level...\nCan\'t open X!\n? '), exitStatus: 1 }),
      'Can\'t open X!'],
    [level({ errorBytes: bytes(''), consoleBytes: bytes('Drawing level...\n'), exitStatus: 0 }), ''],
  ];
  for (const [item, message] of Cases) assert.equal(messageOf(item), message);
  assert.equal(stopMessage('one\ntwo\n\n? '), 'two');
});

test('only a canvas the browser can draw is asked for, for a PNG', () => {
  const Cases = [[1600, 480, true], [0, 480, false], [32767, 16, true], [32768, 16, false], [16384, 16384, true],
    [16400, 16384, false]];
  for (const [width, height, ok] of Cases) assert.equal(drawable(width, height), ok, `${width} x ${height}`);
});
