// The conversion queue: the order of the runs, the states, what a new list
// keeps, and that a dropped item's late result is told to nobody.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createLatest, createQueue, State, stateOfResult, summaryLine } from '../../../web/page/queue.js';

// A conversion the test ends by hand, one promise per item converted.
function harness() {
  const started = [];
  const told = [];
  let idle = 0;
  const queue = createQueue({
    convert: (item) => new Promise((resolve, reject) => started.push({ item, resolve, reject })),
    onChange: (item) => told.push(`${item.key}:${item.state}`),
    onIdle: () => { idle += 1; },
  });
  const settle = async (result) => {
    started.shift().resolve(result);
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  };
  return { queue, started, told, settle, idle: () => idle };
}

const level = (key, inputs = [key]) => ({ key, kind: 'level', inputs });
const sheet = (key, inputs = [key]) => ({ key, kind: 'sheet', inputs });
const complete = { exitStatus: 0, errors: '' };

test('the levels are converted one at a time, in order, each from waiting to its end', async () => {
  const { queue, started, told, settle, idle } = harness();
  const [a, b] = queue.replace([level('a'), level('b'), sheet('s')]);
  assert.equal(started.length, 1);
  assert.equal(a.state, State.Converting);
  assert.equal(b.state, State.Waiting);
  await settle(complete);
  assert.equal(a.state, State.Done);
  assert.equal(started[0].item, b);
  await settle({ exitStatus: 1, errors: '' });
  assert.equal(b.state, State.Stop);
  assert.deepEqual(told, ['a:converting', 'a:done', 'b:converting', 'b:stop']);
  assert.equal(queue.items()[2].state, State.Idle, 'a tile sheet waits to be chosen');
  assert.equal(idle(), 1);
});

test('a chosen item goes next; a chosen sheet is drawn', async () => {
  const { queue, started, settle } = harness();
  const [, , c, s] = queue.replace([level('a'), level('b'), level('c'), sheet('s')]);
  queue.choose(c);
  await settle(complete);
  assert.equal(started[0].item, c);
  queue.choose(s);
  assert.equal(s.state, State.Waiting);
  await settle(complete);
  assert.equal(started[0].item, s);
  await settle({ exitStatus: 1, errors: '' });
  assert.equal(s.state, State.Done, 'a sheet\'s run ends with its stop by design');
});

test('a new list keeps an item of the same inputs as it was, and converts one whose inputs changed', async () => {
  const { queue, started, settle } = harness();
  const [a, b] = queue.replace([level('a', ['x']), level('b', ['y'])]);
  await settle(complete);
  // b is being converted as the list is made again.
  const [a2, b2, c2] = queue.replace([level('a', ['x']), level('b', ['y']), level('c')]);
  assert.equal(a2, a);
  assert.equal(b2, b, 'a conversion under way is kept');
  assert.equal(a.result, complete);
  await settle(complete);
  assert.equal(b.state, State.Done);
  assert.equal(started[0].item, c2);
  await settle(complete);
  const [a3] = queue.replace([level('a', ['x', 'z'])]);
  assert.notEqual(a3, a);
  assert.equal(a3.state, State.Converting);
});

test('a late result of a dropped item is kept on it and told to nobody', async () => {
  const { queue, told, settle } = harness();
  const [a] = queue.replace([level('a')]);
  queue.replace([level('b')]);
  told.length = 0;
  await settle(complete);
  assert.equal(a.state, State.Done);
  assert.deepEqual(told, ['b:converting']);
});

test('a run that cannot be made is an error with its message, and is tried again in the next list', async () => {
  const { queue, started } = harness();
  const [a] = queue.replace([level('a')]);
  started.shift().reject(new Error('the converter could not be loaded'));
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
  assert.equal(a.state, State.Error);
  assert.equal(a.failure, 'the converter could not be loaded');
  const [again] = queue.replace([level('a')]);
  assert.notEqual(again, a);
  assert.equal(again.state, State.Converting);
});

test('the chosen item stays chosen by its key in a new list', () => {
  const { queue } = harness();
  const [, b] = queue.replace([level('a'), level('b', ['1'])]);
  queue.choose(b);
  const [, b2] = queue.replace([level('a'), level('b', ['2'])]);
  assert.equal(queue.chosen(), b2);
  queue.replace([level('a')]);
  assert.equal(queue.chosen(), null);
});

test('a run\'s result gives its state', () => {
  assert.equal(stateOfResult({ exitStatus: 0, errors: '' }), State.Done);
  assert.equal(stateOfResult({ exitStatus: 1, errors: '' }), State.Stop);
  assert.equal(stateOfResult({ exitStatus: 1, errors: 'lev2bmp: ...\n' }), State.Error);
});

test('the summary line counts each ending', () => {
  const of = (...states) => states.map((state) => ({ state }));
  const Cases = [
    [of(State.Done), 'Converted 1 level: complete'],
    [of(State.Stop), 'Converted 1 level: it ended with a stop'],
    [of(State.Error), 'Converted 1 level: it ended with an error'],
    [of(State.Done, State.Done), 'Converted 2 levels: all complete'],
    [of(State.Stop, State.Stop, State.Stop), 'Converted 3 levels: 0 complete, 3 ended with a stop'],
    [of(State.Done, State.Stop, State.Error), 'Converted 3 levels: 1 complete, 1 ended with a stop, 1 with an error'],
  ];
  for (const [levels, line] of Cases) assert.equal(summaryLine(levels), line);
});

test('only the latest ticket holds', () => {
  const latest = createLatest();
  const first = latest.take();
  assert.ok(latest.holds(first));
  const second = latest.take();
  assert.ok(!latest.holds(first));
  assert.ok(latest.holds(second));
});
