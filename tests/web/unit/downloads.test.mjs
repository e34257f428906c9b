// The names of the pictures in the zip of every level.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { zipNames } from '../../../web/page/downloads.js';

test('names keep their folders, say partial, and never meet on a case-blind file system', () => {
  assert.deepEqual(zipNames([
    { path: 'LEVEL01.SM1', partial: false },
    { path: 'level01.sm1', partial: false },
    { path: 'LEVEL01.SM1', partial: true },
    { path: 'game/LEVEL01.SM1', partial: false },
    { path: 'Level01.Sm1', partial: false },
  ]), ['LEVEL01.SM1', 'level01.sm1 (2)', 'LEVEL01.SM1.partial', 'game/LEVEL01.SM1', 'Level01.Sm1 (3)']);
});
