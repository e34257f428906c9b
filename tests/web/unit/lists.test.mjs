// What the level list says of itself: its empty line, and each item's line.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { noLevelsLine, summaryOf } from '../../../web/page/lists.js';
import { State } from '../../../web/page/queue.js';

test('the empty list says whether files were given, and names the first prefixed one', () => {
  const plain = { entry: { folder: '', name: 'README.TXT' }, why: 'missing EGAHEAD.TXT', prefixed: false };
  const graphics = { entry: { folder: '', name: 'EGAHEAD.SM1' }, why: 'a graphics file' };
  const prefixed = (name) => ({ entry: { folder: 'maps', name }, why: `its name gives the prefix ${name[0]}: …`, prefixed: true });
  const Cases = [
    { anyFiles: false, others: [], line: 'None yet.' },
    { anyFiles: true, others: [plain, graphics], line: 'None: no file has its graphics files beside it.' },
    {
      anyFiles: true,
      others: [plain, prefixed('XLEVEL01.SM1'), prefixed('YLEVEL02.SM1')],
      line: 'None: no file has its graphics files beside it. maps/XLEVEL01.SM1: its name gives the prefix X: ….',
    },
  ];
  for (const { anyFiles, others, line } of Cases) assert.equal(noLevelsLine(anyFiles, others), line);
});

test('an item\'s line follows its state', () => {
  const message = (item) => `the message of ${item.key}`;
  const Cases = [
    [{ key: 'a', kind: 'sheet', state: State.Idle }, 'drawn when chosen'],
    [{ key: 'a', kind: 'level', state: State.Waiting }, 'waiting'],
    [{ key: 'a', kind: 'level', state: State.Done, result: { level: { width: 0, height: 0 } } }, '0 × 0 cells'],
    [{ key: 'a', kind: 'level', state: State.Done, result: { level: null } }, 'done'],
    [{ key: 'a', kind: 'sheet', state: State.Done, layout: { count: 12 } }, '12 tiles'],
    [{ key: 'b', kind: 'level', state: State.Stop, result: {} }, 'stop: the message of b'],
  ];
  for (const [item, line] of Cases) assert.equal(summaryOf(item, message), line);
});
