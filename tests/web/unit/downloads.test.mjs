// The names of the pictures in the zip of every level.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pushAll, zipNames } from '../../../web/page/downloads.js';

test('names keep their folders, say partial, and never meet on a case-blind file system', () => {
  assert.deepEqual(zipNames([
    { path: 'LEVEL01.SM1', partial: false },
    { path: 'level01.sm1', partial: false },
    { path: 'LEVEL01.SM1', partial: true },
    { path: 'game/LEVEL01.SM1', partial: false },
    { path: 'Level01.Sm1', partial: false },
  ]), ['LEVEL01.SM1', 'level01.sm1 (2)', 'LEVEL01.SM1.partial', 'game/LEVEL01.SM1', 'Level01.Sm1 (3)']);
});

// A zip entry that keeps what is pushed into it.
function entryLog() {
  const pushes = [];
  return { pushes, push: (chunk, final) => pushes.push({ bytes: [...chunk], final, chunk }) };
}

function streamOf(chunks) {
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(chunk);
      controller.close();
    },
  });
}

test('bytes go into a zip entry as copies, a stream chunk by chunk, the last push final', async () => {
  const Cases = [
    { title: 'bytes at once', given: () => new Uint8Array([1, 2, 3]), pushes: [[[1, 2, 3], true]] },
    {
      title: 'a stream of bands',
      given: () => streamOf([new Uint8Array([1, 2]), new Uint8Array([3]), new Uint8Array([4, 5])]),
      pushes: [[[1, 2], false], [[3], false], [[4, 5], true]],
    },
    { title: 'an empty stream still ends the entry', given: () => streamOf([]), pushes: [[[], true]] },
  ];
  for (const { title, given, pushes } of Cases) {
    const entry = entryLog();
    const source = given();
    const chunks = source instanceof Uint8Array ? [source] : [];
    await pushAll(entry, source);
    assert.deepEqual(entry.pushes.map(({ bytes, final }) => [bytes, final]), pushes, title);
    for (const push of entry.pushes) assert.ok(!chunks.includes(push.chunk), `${title}: a copy is pushed`);
  }
});

test('a stream that fails fails the entry', async () => {
  const failing = new ReadableStream({ pull(controller) { controller.error(new Error('the band could not be drawn')); } });
  await assert.rejects(pushAll(entryLog(), failing), /the band could not be drawn/);
});
