// A comparison in the page: each changed cell counted once under its first
// kind, the count line, the stepping order and both versions of a cell.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { changedCells, diffLine, stepChange, versionsText } from '../../../web/page/compare.js';

const change = (x, y, kind, old = null, now = null) => ({ x, y, kind, old, new: now });

test('a cell that differs in several kinds is counted once, under tile before code before pixels', () => {
  const compared = {
    width: 10, height: 4,
    changes: [change(3, 1, 'pixels'), change(3, 1, 'code', 2, 0), change(1, 0, 'code', 5, 6),
      change(1, 0, 'pixels'), change(9, 3, 'tile', 1, 2), change(3, 1, 'tile', 5, 9), change(0, 2, 'pixels')],
  };
  const cells = changedCells(compared);
  assert.deepEqual(cells.map(({ x, y, kind }) => [x, y, kind]),
    [[1, 0, 'code'], [3, 1, 'tile'], [0, 2, 'pixels'], [9, 3, 'tile']], 'in map order, row by row');
  assert.equal(diffLine(compared), '4 cells differ: 2 tile, 1 sprite code, 1 pixels only');
  assert.equal(versionsText(cells[1]), 'tile 5 -> 9 · sprite code 2 -> 0 · pixels differ');
  assert.equal(versionsText(cells[0]), 'sprite code 5 -> 6 · pixels differ');
});

test('the count line: none, one, the exact form, and the sizes', () => {
  const Cases = [
    [{ width: 4, height: 4, changes: [] }, 'The levels draw the same.'],
    [{ width: 4, height: 4, changes: [change(2, 2, 'tile', 5, 9)] }, '1 cell differs: 1 tile'],
    [{ width: 4, height: 4, changes: [change(0, 0, 'pixels'), change(1, 0, 'pixels')] }, '2 cells differ: 2 pixels only'],
    [{
      width: 18, height: 12, changes: [],
      size: { old: { width: 20, height: 12 }, new: { width: 18, height: 14 } },
    }, 'The sizes differ: 20 × 12 cells, now 18 × 14. The cells both have draw the same.'],
    [{
      width: 18, height: 12, changes: [change(0, 0, 'code', 1, 0)],
      size: { old: { width: 20, height: 12 }, new: { width: 18, height: 14 } },
    }, 'The sizes differ: 20 × 12 cells, now 18 × 14. 1 cell differs: 1 sprite code'],
  ];
  for (const [compared, line] of Cases) assert.equal(diffLine(compared), line);
  const many = { width: 20, height: 20, changes: [] };
  for (let i = 0; i < 7; i += 1) many.changes.push(change(i, 0, 'tile', 1, 2));
  for (let i = 0; i < 4; i += 1) many.changes.push(change(i, 1, 'code', 3, 0));
  many.changes.push(change(0, 2, 'pixels'));
  assert.equal(diffLine(many), '12 cells differ: 7 tile, 4 sprite code, 1 pixels only');
});

test('stepping starts at the first (or the last going back) and goes round at either end', () => {
  const Cases = [
    [3, -1, 1, 0], [3, -1, -1, 2], [3, 0, 1, 1], [3, 2, 1, 0], [3, 0, -1, 2], [3, 1, -1, 0],
    [0, -1, 1, -1], [0, 0, -1, -1], [2, 5, 1, 0],
  ];
  for (const [count, current, direction, next] of Cases) {
    assert.equal(stepChange(count, current, direction), next, `${count} ${current} ${direction}`);
  }
});

test('a cell that does not differ reads as nothing', () => {
  assert.equal(versionsText(undefined), '');
});
