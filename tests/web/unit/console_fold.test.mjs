// The console's folding of progress lines, and the messages of ended runs.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { foldProgress } from '../../../web/page/console_fold.js';
import { messageOf, stopMessage } from '../../../web/page/panel.js';

const joined = (pieces) => pieces.map((piece) => piece.text ?? piece.last).join('');

test('each run of two or more progress lines folds to its last, and nothing is lost', () => {
  const Cases = [
    ['Drawing level...\nDrawing level...size 1 x 1...tile 0 \nDrawing level...size 1 x 1...tile 1 \nPlacing sprites\n',
      [{ text: 'Drawing level...\n' }, { folded: 2, last: 'Drawing level...size 1 x 1...tile 1 \n' },
        { text: 'Placing sprites\n' }]],
    ['Drawing level...size 1\n', [{ text: 'Drawing level...size 1\n' }]],
    ['Drawing level...size 1\nDrawing level...size 2', [{ folded: 2, last: 'Drawing level...size 2' }]],
    ['a\nDrawing level...size 1\nDrawing level...size 2\nb\nDrawing level...size 3\nDrawing level...size 4\n',
      [{ text: 'a\n' }, { folded: 2, last: 'Drawing level...size 2\n' }, { text: 'b\n' },
        { folded: 2, last: 'Drawing level...size 4\n' }, { text: '' }]],
    ['', [{ text: '' }]],
  ];
  for (const [text, pieces] of Cases) assert.deepEqual(foldProgress(text), pieces, JSON.stringify(text));
  // Shown whole, every piece's text and every fold's last line make the text
  // less the folded lines before each last one.
  const text = 'x\nDrawing level...size 1\nDrawing level...size 2\nDrawing level...size 3\ny';
  assert.equal(joined(foldProgress(text)), 'x\nDrawing level...size 3\ny');
});

test('a stop\'s message is its last line before the question', () => {
  assert.equal(stopMessage("Drawing level...\nFile EGASPRIT.SM1 doesn't exist!\n? "), "File EGASPRIT.SM1 doesn't exist!");
  assert.equal(stopMessage('one line'), 'one line');
});

test('an ended item\'s message: its failure, else its error line, else its stop', () => {
  const bytes = (text) => new TextEncoder().encode(text);
  const result = (exitStatus, out, err) => ({ exitStatus, consoleBytes: bytes(out), errorBytes: bytes(err) });
  assert.equal(messageOf({ failure: 'gone', result: null }), 'The converter could not run: gone');
  assert.equal(messageOf({ failure: null, result: result(1, 'x\n', 'lev2bmp: no level name given\n') }),
    'lev2bmp: no level name given');
  assert.equal(messageOf({ failure: null, result: result(1, 'Drawing level...\nStop here\n? ', '') }), 'Stop here');
  assert.equal(messageOf({ failure: null, result: result(0, 'Done\n', '') }), '');
});
