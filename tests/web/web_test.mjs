// make test-web: the page in headless Chromium, checked against the
// command-line program. Every case is run by build/lev2bmp in a temporary
// folder and by the page (through window.lev2bmp.convert and through its
// interface); the bitmaps must match byte for byte, and so must the output.
// What the run tells of itself (the map, the tile layer, the stamps) and the
// viewer built on it are checked against levels that web_levels writes.
//
// node web_test.mjs --site build-web --program build/lev2bmp
//     --samples build/tools/sample_levels --fixtures build/tests/web/web_levels
//     [--screenshots docs]
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, readSync, rmSync, utimesSync,
  writeFileSync,
} from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';

import { endIfNotFinished, launchBrowser } from './browser.mjs';
import { serveFolder } from './serve.mjs';

// The zip library the site bundles (make web installs it), to read the page's zip.
const { unzipSync } = createRequire(new URL('../../web/package.json', import.meta.url))('fflate');

const { values: options } = parseArgs({
  options: {
    site: { type: 'string', default: 'build-web' },
    program: { type: 'string', default: 'build/lev2bmp' },
    samples: { type: 'string', default: 'build/tools/sample_levels' },
    fixtures: { type: 'string', default: 'build/tests/web/web_levels' },
    screenshots: { type: 'string' },
    browser: { type: 'string' },
  },
});

// The whole test, browser start included, ends within this time.
const TimeLimitMs = 240_000;
endIfNotFinished('web test', TimeLimitMs);

// The longest bitmap the page once drew; the page now draws any from the plan.
const LargestWebBitmap = 512 * 1024 * 1024;

const scratch = mkdtempSync(join(tmpdir(), 'lev2bmp-web-'));
const samples = join(scratch, 'samples');
const made = spawnSync(resolve(options.samples), [samples], { encoding: 'utf8' });
assert.equal(made.status, 0, `sample_levels failed: ${made.stderr}`);
const sample = (name) => readFileSync(join(samples, name));
// The sample set's level of each graphics set, whatever its number.
const levelOf = (suffix) => readdirSync(samples).find((name) => /^LEVEL\d+\./.test(name) && name.endsWith(`.${suffix}`));
const bitmapOf = (levelName) => `${levelName.slice(0, -3)}BMP`;

const fixtures = join(scratch, 'fixtures');
const wrote = spawnSync(resolve(options.fixtures), [fixtures], { encoding: 'utf8' });
assert.equal(wrote.status, 0, `web_levels failed: ${wrote.stderr}`);
// The viewer's level as web_levels wrote it: its map, tile count and sprite sizes.
const viewerMap = JSON.parse(wrote.stdout);
const fixture = (name) => readFileSync(join(fixtures, name));
const viewerSet = (level) => [level, 'EGAHEAD.VW1', 'EGALATCH.VW1', 'EGASPRIT.VW1'].map((name) => [name, fixture(name)]);

function setOf(suffix, { lower = false, without = [], empty = [] } = {}) {
  const files = [];
  for (const name of [levelOf(suffix), `EGAHEAD.${suffix}`, `EGALATCH.${suffix}`, `EGASPRIT.${suffix}`]) {
    if (without.includes(name)) continue;
    files.push([lower ? name.toLowerCase() : name, empty.includes(name) ? Buffer.alloc(0) : sample(name)]);
  }
  return files;
}

// Each case: the command-line text, the run's files, and what must come of
// it whichever way it is run. level: whether the run read the map; tileLayer:
// whether its tile pass ended.
const [SM1, SM2, SM3] = ['SM1', 'SM2', 'SM3'].map(levelOf);
// A level of the SM2 set named so that its bitmap's name is the SM1 level's.
const Twin = `${SM1.slice(0, -3)}SM2`;
const twinFiles = () => [[Twin, sample(SM2)], ...setOf('SM2').slice(1)];
const Cases = [
  { title: 'sample level SM1', levelName: SM1, files: setOf('SM1'), bitmap: bitmapOf(SM1), status: 0, level: true, tileLayer: true },
  { title: 'sample level SM2', levelName: SM2, files: setOf('SM2'), bitmap: bitmapOf(SM2), status: 0, level: true, tileLayer: true },
  { title: 'sample level SM3', levelName: SM3, files: setOf('SM3'), bitmap: bitmapOf(SM3), status: 0, level: true, tileLayer: true },
  {
    title: 'a level with another\'s bitmap name', levelName: Twin, files: twinFiles(), bitmap: bitmapOf(Twin),
    status: 0, level: true, tileLayer: true,
  },
  {
    title: 'files in lower case', levelName: SM2.toLowerCase(), files: setOf('SM2', { lower: true }),
    bitmap: bitmapOf(SM2), status: 0, level: true, tileLayer: true,
  },
  {
    // Two case variants and no exact name: the first in byte order is read.
    title: 'first case variant in byte order', levelName: SM1,
    files: [...setOf('SM1', { without: ['EGASPRIT.SM1'] }),
      ['egasprit.sm1', sample('EGASPRIT.SM3')], ['EgaSprit.SM1', sample('EGASPRIT.SM1')]],
    bitmap: bitmapOf(SM1), status: 0, sameBitmapAs: 'sample level SM1', level: true, tileLayer: true,
  },
  {
    title: 'stop: no sprite file', levelName: SM1, files: setOf('SM1', { without: ['EGASPRIT.SM1'] }),
    bitmap: bitmapOf(SM1), status: 1, stop: "File EGASPRIT.SM1 doesn't exist!", level: true, tileLayer: true,
  },
  {
    title: 'stop: no latch file', levelName: SM1, files: setOf('SM1', { without: ['EGALATCH.SM1'] }),
    bitmap: bitmapOf(SM1), status: 1, stop: "File EGALATCH.SM1 doesn't exist!", level: true, tileLayer: false,
  },
  {
    title: 'stop: no level file', levelName: 'LEVEL09.SM1', files: setOf('SM1').slice(1),
    bitmap: null, status: 1, stop: "File LEVEL09.SM1 doesn't exist!", level: false, tileLayer: false,
  },
  {
    title: 'error: the bitmap would be the level file', levelName: 'LEVEL01.BMP',
    files: [['LEVEL01.BMP', sample(SM1)]], bitmap: null, status: 1,
    error: 'lev2bmp: refusing to write the bitmap LEVEL01.BMP: it is the level file\n', level: true, tileLayer: false,
  },
  {
    title: 'a short name is asked for, and input ends', levelName: 'ab', files: [],
    bitmap: null, status: 1, error: 'lev2bmp: no level name given\n', level: false, tileLayer: false,
  },
  {
    title: 'the viewer\'s level', levelName: 'VIEWER1.VW1', files: viewerSet('VIEWER1.VW1'),
    bitmap: 'VIEWER1.BMP', status: 0, level: true, tileLayer: true,
  },
  {
    title: 'the viewer\'s level without sprites', levelName: 'NOSPRIT.VW1', files: viewerSet('NOSPRIT.VW1'),
    bitmap: 'NOSPRIT.BMP', status: 0, level: true, tileLayer: true,
  },
];

// Runs the command-line program on the case's files in a folder of its own.
let folders = 0;
function runProgram(testCase) {
  const folder = join(scratch, `run${folders++}`);
  mkdirSync(folder);
  for (const [name, bytes] of testCase.files) writeFileSync(join(folder, name), bytes);
  const given = new Set(readdirSync(folder));
  const run = spawnSync(resolve(options.program), [testCase.levelName], { cwd: folder, input: '' });
  const left = readdirSync(folder).filter((name) => !given.has(name) && name !== 'TEMP.000');
  assert.deepEqual(left, testCase.bitmap ? [testCase.bitmap] : [], `${testCase.title}: files the program left`);
  assert.equal(run.status, testCase.status, `${testCase.title}: the program's exit status`);
  return {
    folder,
    console: run.stdout.toString('latin1'),
    errors: run.stderr.toString('latin1'),
    bitmap: testCase.bitmap ? readFileSync(join(folder, testCase.bitmap)) : null,
  };
}

// The colour of bitmap pixel (x, y) from the converter's 4-bit bitmap.
function bitmapColour(bmp, x, y) {
  const width = bmp.readInt32LE(18);
  const height = bmp.readInt32LE(22);
  const rowBytes = Math.floor((width * 4 + 31) / 32) * 4;
  const byte = bmp[bmp.readUInt32LE(10) + (height - 1 - y) * rowBytes + (x >> 1)];
  const index = x % 2 === 0 ? byte >> 4 : byte & 15;
  const at = 54 + 4 * index;
  return [bmp[at + 2], bmp[at + 1], bmp[at]];
}

// Points spread over the picture, the same on every run.
function probePoints(bmp, count = 48) {
  const width = bmp.readInt32LE(18);
  const height = bmp.readInt32LE(22);
  const points = [[0, 0], [width - 1, height - 1]];
  let seed = 12345;
  while (points.length < count) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    const x = seed % width;
    seed = (seed * 1103515245 + 12345) % 2147483648;
    points.push([x, seed % height]);
  }
  return points;
}

// Every pixel of an RGBA image (base64) against the bitmap's colours; the
// first that differs, or null.
function firstDifference(rgbaBase64, width, height, bmp, at = (x, y) => [x, y]) {
  const rgba = Buffer.from(rgbaBase64, 'base64');
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const [bx, by] = at(x, y);
      const want = bitmapColour(bmp, bx, by);
      const o = 4 * (y * width + x);
      if (rgba[o] !== want[0] || rgba[o + 1] !== want[1] || rgba[o + 2] !== want[2]) {
        return `pixel ${x}, ${y}: ${[...rgba.subarray(o, o + 3)]} where the bitmap has ${want}`;
      }
    }
  }
  return null;
}

const checks = [];
function check(title, test) {
  checks.push(title);
  try {
    test();
  } catch (error) {
    console.error(`web test: FAILED: ${title}`);
    throw error;
  }
}

const expected = new Map(Cases.map((testCase) => [testCase.title, runProgram(testCase)]));
for (const testCase of Cases) {
  const run = expected.get(testCase.title);
  check(`${testCase.title}: the program's own output`, () => {
    if (testCase.stop) assert.ok(run.console.endsWith(`${testCase.stop}\n? `), run.console.slice(-80));
    if (testCase.error) assert.equal(run.errors, testCase.error);
    // Output that may be out of sight: a stop's message is repeated on standard error.
    if (testCase.stop) assert.equal(run.errors, `lev2bmp: ${testCase.stop}\n`);
    if (!testCase.error && !testCase.stop) assert.equal(run.errors, '');
  });
}
const viewerRun = expected.get('the viewer\'s level');
const flatRun = expected.get('the viewer\'s level without sprites');

const server = await serveFolder(options.site, { mount: '/any/folder/lev2bmp/', lifetimeMs: TimeLimitMs });
const { browser, profile } = await launchBrowser(options.browser);

try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 860 });
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(`${server.url}index.html`, { waitUntil: 'load' });
  await page.waitForFunction(() => window.lev2bmp && typeof window.lev2bmp.convert === 'function');

  // ---- window.lev2bmp.convert ----

  const forPage = (testCase) => ({
    levelName: testCase.levelName,
    files: testCase.files.map(([name, bytes]) => [name, bytes.toString('base64')]),
  });
  const convertInPage = (list, together) => page.evaluate(async (runs, together) => {
    const bytesOf = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const textOf = (bytes) => {
      let text = '';
      const view = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      for (let i = 0; i < view.length; i += 0x8000) text += String.fromCharCode(...view.subarray(i, i + 0x8000));
      return btoa(text);
    };
    const one = async ({ levelName, files }) => {
      const result = await window.lev2bmp.convert(levelName, files.map(([name, b64]) => new File([bytesOf(b64)], name)));
      const level = result.level;
      return {
        keys: Object.keys(result).sort(),
        bitmapName: result.bitmapName,
        bitmapIsBytes: result.bitmap instanceof Uint8Array,
        bitmap: result.bitmap === null ? null : textOf(result.bitmap),
        console: result.console,
        errors: result.errors,
        consoleBytes: result.consoleBytes instanceof Uint8Array ? textOf(result.consoleBytes) : 'not bytes',
        errorBytes: result.errorBytes instanceof Uint8Array ? textOf(result.errorBytes) : 'not bytes',
        exitStatus: result.exitStatus,
        level: level === null ? null : {
          keys: Object.keys(level).sort(),
          width: level.width,
          height: level.height,
          types: [level.tiles.constructor.name, level.sprites.constructor.name],
          tiles: Array.from(level.tiles),
          sprites: Array.from(level.sprites),
        },
        tileLayerIsBytes: result.tileLayer === null || result.tileLayer instanceof Uint8Array,
        tileLayer: result.tileLayer === null ? null : textOf(result.tileLayer),
        placed: result.placed,
      };
    };
    if (together) return Promise.all(runs.map(one));
    const results = [];
    for (const run of runs) results.push(await one(run));
    return results;
  }, list.map(forPage), together);

  const ResultKeys = ['bitmap', 'bitmapBlob', 'bitmapLength', 'bitmapName', 'bitmapStream', 'console',
    'consoleBytes', 'errorBytes', 'errors', 'exitStatus', 'level', 'placed', 'plan', 'release', 'tileLayer', 'view'];
  const compare = (testCase, result, how) => check(`${testCase.title} (${how})`, () => {
    const run = expected.get(testCase.title);
    assert.deepEqual(result.keys, ResultKeys);
    assert.equal(result.exitStatus, testCase.status, `exit status; stderr: ${result.errors}`);
    assert.equal(result.console, run.console, 'standard output');
    // The page shows its console text, so a stop's message is not repeated there.
    const errors = testCase.stop ? '' : run.errors;
    assert.equal(result.errors, errors, 'standard error');
    assert.equal(Buffer.from(result.consoleBytes, 'base64').toString('latin1'), run.console, 'standard output as bytes');
    assert.equal(Buffer.from(result.errorBytes, 'base64').toString('latin1'), errors, 'standard error as bytes');
    assert.equal(result.bitmapName, testCase.bitmap);
    if (testCase.bitmap === null) {
      assert.equal(result.bitmap, null);
    } else {
      assert.ok(result.bitmapIsBytes, 'the bitmap is a Uint8Array');
      assert.ok(Buffer.from(result.bitmap, 'base64').equals(run.bitmap), 'the bitmap, byte for byte');
    }
    if (testCase.sameBitmapAs) {
      assert.ok(run.bitmap.equals(expected.get(testCase.sameBitmapAs).bitmap), 'the variant that was read');
    }
    assert.equal(result.level !== null, testCase.level, 'a map, as far as the run got');
    if (result.level) {
      assert.deepEqual(result.level.keys, ['height', 'planesOverlap', 'sprites', 'tiles', 'width']);
      assert.deepEqual(result.level.types, ['Int16Array', 'Int16Array']);
      assert.equal(result.level.tiles.length, result.level.width * result.level.height);
      assert.equal(result.level.sprites.length, result.level.width * result.level.height);
    }
    assert.ok(result.tileLayerIsBytes, 'the tile layer is a Uint8Array');
    assert.equal(result.tileLayer !== null, testCase.tileLayer, 'a tile layer, when the tile pass ended');
    if (result.tileLayer !== null && run.bitmap) {
      assert.equal(Buffer.from(result.tileLayer, 'base64').length, run.bitmap.length, 'the tile layer\'s length');
    }
    if (!testCase.tileLayer) assert.deepEqual(result.placed, [], 'no stamps before the tile pass ends');
  });

  const oneByOne = await convertInPage(Cases, false);
  Cases.forEach((testCase, i) => compare(testCase, oneByOne[i], 'convert'));
  const together = await convertInPage(Cases.slice(0, 3), true);
  Cases.slice(0, 3).forEach((testCase, i) => compare(testCase, together[i], 'three convert calls at once'));
  const resultOf = (title) => oneByOne[Cases.findIndex((testCase) => testCase.title === title)];

  const viewerResult = resultOf('the viewer\'s level');
  check('the run\'s map: both planes as web_levels wrote them', () => {
    assert.equal(viewerResult.level.width, viewerMap.width);
    assert.equal(viewerResult.level.height, viewerMap.height);
    assert.deepEqual(viewerResult.level.tiles, viewerMap.tiles);
    assert.deepEqual(viewerResult.level.sprites, viewerMap.sprites);
  });
  check('the tile layer is the bitmap of the same level with every sprite code 0', () => {
    assert.ok(Buffer.from(viewerResult.tileLayer, 'base64').equals(flatRun.bitmap));
    assert.ok(!flatRun.bitmap.equals(viewerRun.bitmap), 'the sprites do draw something');
  });
  check('a stop for the sprite file: the tile layer is the whole bitmap', () => {
    const stop = resultOf('stop: no sprite file');
    assert.equal(stop.tileLayer, stop.bitmap);
  });
  // web_levels's placements: with a level name ending in 1, codes 1, 2 and 3
  // stand for sprites 48 (16 x 16), 60 (32 x 24) and 70 (empty); 255 for sprite
  // 0 (16 x 16). The list codes go first, in order, each in map order; the
  // picture is 320 x 192.
  check('the stamps: in drawing order, cut at the edges, the empty sprite left out', () => {
    assert.deepEqual(viewerResult.placed, [
      { code: 1, sprite: 48, x: 48, y: 32, width: 16, height: 16 },
      { code: 1, sprite: 48, x: 0, y: 144, width: 16, height: 16 },
      { code: 2, sprite: 60, x: 304, y: 80, width: 16, height: 24 }, // cut at the right edge
      { code: 2, sprite: 60, x: 112, y: 176, width: 32, height: 16 }, // cut at the bottom
      { code: 255, sprite: 0, x: 0, y: 0, width: 16, height: 16 },
      { code: 255, sprite: 0, x: 144, y: 112, width: 16, height: 16 },
    ]);
  });

  const refusal = await page.evaluate(() => window.lev2bmp.convert('LEVEL01.SM1', ['not a file'])
    .then(() => 'resolved', (error) => error.name));
  check('a call with no File objects is refused', () => assert.equal(refusal, 'TypeError'));
  const twice = await page.evaluate(() => window.lev2bmp.convert('LEVEL01.SM1', [new File(['a'], 'X'), new File(['b'], 'X')])
    .then(() => 'resolved', (error) => error.message));
  check('two files of one name are refused', () => assert.match(twice, /given twice/));
  const withNul = await page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    return window.lev2bmp.convert('VIEWER1.VW1\0zz', [new File([bytes], 'VIEWER1.VW1')])
      .then(() => 'resolved', (error) => error.message);
  }, fixture('VIEWER1.VW1').toString('base64'));
  check('a NUL in the level name is refused', () => assert.match(withNul, /NUL/));

  // Levels past what the page once drew (a bitmap of 512 MiB and of 1 GiB):
  // converted as the command line converts them, with the map and the plan in
  // hand and the bitmap drawn from the plan only when it is asked for.
  const pastLimit = await page.evaluate(async (runs) => {
    const bytesOf = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const results = [];
    for (const { levelName, files } of runs) {
      const result = await window.lev2bmp.convert(levelName, files.map(([name, b64]) => new File([bytesOf(b64)], name)));
      results.push({
        exitStatus: result.exitStatus, console: result.console, errors: result.errors,
        bitmapName: result.bitmapName, bitmap: result.bitmap, tileLayer: result.tileLayer, placed: result.placed,
        bitmapLength: result.bitmapLength, width: result.level.width, height: result.level.height,
        tiles: result.level.tiles.length, planesOverlap: result.level.planesOverlap,
      });
      await result.release();
    }
    return results;
  }, [
    { title: '2048 x 2048', levelName: 'OVER512.VW1', files: viewerSet('OVER512.VW1') },
    { title: '2896 x 2896', levelName: 'HUGE001.VW1', files: viewerSet('HUGE001.VW1') },
  ].map(forPage));
  check('a level of 512 MiB or 1 GiB of bitmap converts, its bitmap offered from the plan', () => {
    for (const [result, name, cells] of [[pastLimit[0], 'OVER512.VW1', 2048], [pastLimit[1], 'HUGE001.VW1', 2896]]) {
      const length = 118 + 128 * cells * cells;
      assert.ok(length > LargestWebBitmap);
      assert.equal(result.exitStatus, 0, result.errors);
      assert.equal(result.errors, '');
      assert.ok(result.console.startsWith(`Drawing level...\nDrawing level...size ${cells}  x ${cells} ...tile 0 `), result.console.slice(0, 80));
      assert.ok(result.console.endsWith('Placing sprites...\n'), result.console.slice(-80));
      assert.equal(result.bitmapName, name.replace('.VW1', '.BMP'));
      assert.equal(result.bitmapLength, length);
      assert.equal(result.bitmap, null, 'no bitmap bytes above 64 MiB');
      assert.equal(result.tileLayer, null);
      assert.equal(result.placed, null);
      assert.deepEqual([result.width, result.height, result.tiles], [cells, cells, cells * cells]);
      assert.equal(result.planesOverlap, true);
    }
  });

  // Characters are counted as the command line counts them: code points of UTF-8.
  const graphicsNames = await page.evaluate(() => window.lev2bmp.graphicsFiles(['LÉVEL01.SM1', 'ÉÉÉ', 'lévél01.sm1x']));
  check('graphicsFiles counts characters, not bytes', () => assert.deepEqual(graphicsNames, [
    ['EGAHEAD.SM1', 'EGALATCH.SM1', 'EGASPRIT.SM1'], [], ['LEGAHEAD.M1X', 'LEGALATCH.M1X', 'LEGASPRIT.M1X'],
  ]));

  const tileCounts = await page.evaluate(async (files) => Promise.all(files.map(([name, b64]) =>
    window.lev2bmp.tileCount(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name)))),
  [['EGAHEAD.VW1', fixture('EGAHEAD.VW1').toString('base64')], ['empty', '']]);
  check('tileCount reads the header\'s last tile number', () => assert.deepEqual(tileCounts, [viewerMap.tileCount, 0]));

  // Levels of one folder converted one after another, with the same File
  // objects: each as the program converts it, the graphics files read once.
  // A file changed on disk after it was picked is refused as the browser
  // refuses it, whether its bytes were read before or not.
  const batch = join(scratch, 'batch');
  mkdirSync(batch);
  const batchFiles = [...viewerSet('VIEWER1.VW1'), ['NOSPRIT.VW1', fixture('NOSPRIT.VW1')]];
  for (const [name, bytes] of batchFiles) writeFileSync(join(batch, name), bytes);
  await page.evaluate(() => {
    for (const id of ['batch-files', 'batch-unread']) {
      document.body.append(Object.assign(document.createElement('input'), { type: 'file', multiple: true, id, hidden: true }));
    }
  });
  for (const id of ['batch-files', 'batch-unread']) {
    await (await page.$(`#${id}`)).uploadFile(...batchFiles.map(([name]) => join(batch, name)));
  }
  const convertBatch = (id, levels) => page.evaluate(async (inputId, names) => {
    const files = [...document.getElementById(inputId).files];
    const base64 = (bytes) => {
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    };
    const out = [];
    for (const name of names) {
      try {
        const result = await window.lev2bmp.convert(name, files);
        out.push({ exitStatus: result.exitStatus, console: result.console, errors: result.errors, bitmap: base64(result.bitmap) });
        await result.release();
      } catch (error) {
        out.push({ failure: error.message });
      }
    }
    return out;
  }, id, levels);
  const inTurn = await convertBatch('batch-files', ['VIEWER1.VW1', 'NOSPRIT.VW1', 'VIEWER1.VW1', 'NOSPRIT.VW1']);
  check('levels of one folder converted in turn, with the same File objects, come out as the program\'s', () => {
    for (const [i, run] of [viewerRun, flatRun, viewerRun, flatRun].entries()) {
      assert.equal(inTurn[i].failure, undefined, inTurn[i].failure);
      assert.equal(inTurn[i].exitStatus, 0, inTurn[i].errors);
      assert.equal(inTurn[i].console, run.console, `run ${i}: standard output`);
      assert.ok(Buffer.from(inTurn[i].bitmap, 'base64').equals(run.bitmap), `run ${i}: the bitmap`);
    }
  });
  const latch = fixture('EGALATCH.VW1');
  latch[0] ^= 0xff;
  writeFileSync(join(batch, 'EGALATCH.VW1'), latch);
  const later = new Date(Date.now() + 60_000);
  utimesSync(join(batch, 'EGALATCH.VW1'), later, later);
  // The File objects whose bytes the worker keeps first: another set given
  // between would take their place.
  const changed = await convertBatch('batch-files', ['NOSPRIT.VW1', 'NOSPRIT.VW1']);
  const [unread] = await convertBatch('batch-unread', ['NOSPRIT.VW1']);
  check('a graphics file changed on disk since it was read is refused as one never read', () => {
    assert.match(unread.failure ?? '', /could not be read/, JSON.stringify(unread).slice(0, 200));
    assert.deepEqual(changed, [unread, unread]);
  });

  // ---- the interface ----

  const pick = async (selector, paths) => {
    const input = await page.$(selector);
    await input.uploadFile(...paths);
  };
  const waitForConversions = () => page.waitForSelector('#progress[data-state=done]', { timeout: 30_000 });
  const viewerShows = async (level, state) => {
    await page.waitForSelector(`#viewer[data-level="${level}"][data-state="${state}"]`, { timeout: 30_000 });
  };
  // The viewer says which picture it shows (width x height in pixels) once it
  // has drawn its first frame; its canvas holds only the part in view.
  const waitForPicture = (width, height) => page.waitForFunction((size) => {
    const viewport = document.getElementById('viewport');
    return viewport.dataset.picture === size && viewport.dataset.drawn === size &&
      !document.getElementById('picture-area').hidden;
  }, { timeout: 30_000 }, `${width}x${height}`);
  // The colours the viewer draws at image points, worked out by its own
  // drawing routine (the canvas itself is read at cells brought into view).
  const pixelsShown = (points) => page.evaluate((points) => document.getElementById('viewport').lev2bmpView.coloursAt(points), points);
  const wholeCanvas = () => page.evaluate(() => {
    const view = document.getElementById('viewport').lev2bmpView;
    const { width, height } = view.viewState();
    const points = [];
    for (let y = 0; y < height; y += 1) for (let x = 0; x < width; x += 1) points.push([x, y]);
    const colours = view.coloursAt(points);
    const data = new Uint8Array(4 * points.length);
    colours.forEach(([r, g, b], i) => data.set([r, g, b, 255], 4 * i));
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width, height, rgba: btoa(text) };
  });
  const linkBytes = (selector) => page.evaluate(async (selector) => {
    const link = document.querySelector(selector);
    const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { name: link.download, bytes: btoa(text) };
  }, selector);
  // A PNG's pixels as the browser decodes it, as RGBA in base64.
  const decodePng = (pngBase64) => page.evaluate(async (b64) => {
    const blob = new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], { type: 'image/png' });
    const image = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const data = context.getImageData(0, 0, image.width, image.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width: image.width, height: image.height, rgba: btoa(text) };
  }, pngBase64);
  const nextFrame = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const text = (selector) => page.$eval(selector, (element) => element.textContent);
  const isHidden = (selector) => page.$eval(selector, (element) => element.closest('[hidden]') !== null);
  const clear = async () => {
    await page.click('#clear');
    await page.waitForFunction(() => document.querySelectorAll('#level-list button').length === 0);
  };
  const pageWidth = () => page.evaluate(() => ({
    scroll: document.documentElement.scrollWidth,
    window: window.innerWidth,
  }));

  // Keyboard: from the top of the page, Tab reaches both pickers, each with
  // a visible focus, and Enter opens a picker, on the drop zone too.
  const tabbed = [];
  for (let i = 0; i < 8; i += 1) {
    await page.keyboard.press('Tab');
    tabbed.push(await page.evaluate(() => {
      const element = document.activeElement;
      const shown = element.closest('label') || element;
      return { id: element.id, outline: getComputedStyle(shown).outlineStyle };
    }));
  }
  // The choosers are caught on a session of the test's own, whose catching
  // is in force before the key is pressed: a chooser asked for while the
  // browser is still taking that request opens and closes unseen.
  const choosers = await page.createCDPSession();
  await choosers.send('Page.enable');
  await choosers.send('Page.setInterceptFileChooserDialog', { enabled: true });
  const opensPicker = async (selector, key) => {
    await page.focus(selector);
    const opened = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no file chooser opened for ${selector} on ${JSON.stringify(key)}`)),
        30_000);
      choosers.once('Page.fileChooserOpened', (event) => {
        clearTimeout(timer);
        resolve(event);
      });
    });
    await page.keyboard.press(key);
    return (await opened).mode === 'selectMultiple';
  };
  const chooserFrom = {
    zoneEnter: await opensPicker('#drop-zone', 'Enter'),
    zoneSpace: await opensPicker('#drop-zone', ' '),
    filesEnter: await opensPicker('#pick-files', 'Enter'),
    folderSpace: await opensPicker('#pick-folder', ' '),
  };
  await choosers.detach();
  check('Tab reaches both pickers, with their focus shown, and Enter and Space open them', () => {
    const ids = tabbed.map((focused) => focused.id);
    assert.ok(ids.indexOf('drop-zone') < ids.indexOf('pick-files'), ids.join(' '));
    assert.ok(ids.indexOf('pick-files') < ids.indexOf('pick-folder'), ids.join(' '));
    for (const focused of tabbed.filter((f) => ['drop-zone', 'pick-files', 'pick-folder'].includes(f.id))) {
      assert.equal(focused.outline, 'solid', `the focus of ${focused.id} shows`);
    }
    assert.deepEqual(chooserFrom, { zoneEnter: true, zoneSpace: true, filesEnter: true, folderSpace: true });
  });

  const ui = join(scratch, 'ui-all');
  mkdirSync(ui);
  for (const suffix of ['SM1', 'SM2', 'SM3']) {
    for (const [name, bytes] of setOf(suffix)) writeFileSync(join(ui, name), bytes);
  }
  writeFileSync(join(ui, Twin), sample(SM2));
  writeFileSync(join(ui, 'README.TXT'), 'not a level\n');
  await pick('#pick-files', readdirSync(ui).map((name) => join(ui, name)));
  await waitForConversions();

  // The levels of the zip below, and the cases that give their pictures.
  const ZipLevels = [[SM1, 'sample level SM1'], [Twin, 'a level with another\'s bitmap name'],
    [SM2, 'sample level SM2'], [SM3, 'sample level SM3']];
  const listed = await page.$$eval('#level-list button', (buttons) => buttons.map((b) => b.dataset.level));
  check('the interface lists the four levels', () => assert.deepEqual(listed, ZipLevels.map(([name]) => name)));
  const others = await page.$$eval('#other-list li', (items) => items.map((item) => item.textContent));
  check('the other files are listed with what they lack, and graphics files as such', () => {
    assert.equal(others.length, 10);
    assert.ok(others.includes('README.TXTmissing EGAHEAD.TXT, EGALATCH.TXT, EGASPRIT.TXT'), others.join(' | '));
    for (const suffix of ['SM1', 'SM2', 'SM3']) {
      for (const stem of ['EGAHEAD', 'EGALATCH', 'EGASPRIT']) {
        assert.ok(others.includes(`${stem}.${suffix}a graphics file`), others.join(' | '));
      }
    }
  });
  const fourCount = await text('#progress-text');
  check('four levels are counted as four', () => assert.equal(fourCount, 'Converted 4 levels: all complete'));

  for (const suffix of ['SM2', 'SM3', 'SM1']) {
    const level = levelOf(suffix);
    const run = expected.get(`sample level ${suffix}`);
    await page.click(`#level-list button[data-level="${level}"]`);
    await viewerShows(level, 'done');
    const points = probePoints(run.bitmap);
    const width = run.bitmap.readInt32LE(18);
    const height = run.bitmap.readInt32LE(22);
    await waitForPicture(width, height);
    const shown = await pixelsShown(points);
    const bmp = await linkBytes('#download-bmp');
    await page.waitForSelector('#download-png:not([hidden])');
    // The PNG is made when it is asked for.
    const pngBefore = await page.$eval('#download-png', (link) => link.href.startsWith('blob:'));
    await page.click('#download-png');
    await page.waitForFunction(() => document.getElementById('download-png').href.startsWith('blob:'));
    const png = await linkBytes('#download-png');
    check(`sample level ${suffix}: no PNG until it is asked for`, () => assert.equal(pngBefore, false));
    const pngShown = await decodePng(png.bytes);
    const folded = await text('#console-text');
    await page.click('#console-whole');
    const consoleShown = await text('#console-text');
    await page.click('#console-whole');
    const size = await text('#level-size');
    const message = await isHidden('#message');
    check(`${level} in the interface`, () => {
      const progress = folded.split('\n').filter((line) => /Drawing level\.\.\.size/.test(line));
      assert.equal(progress.length, 1, 'the progress lines are folded to one');
      assert.match(folded, /^Drawing level\.\.\.\n\d+ progress linesDrawing level\.\.\.size .*\.\.\.tile \d+ \nPlacing sprites/);
      assert.equal(consoleShown, run.console, 'the whole console text, on demand');
      assert.equal(size, `${width / 16} × ${height / 16} cells, ${width} × ${height} pixels`);
      assert.ok(message, 'no message after a complete run');
      assert.deepEqual(shown, points.map(([x, y]) => bitmapColour(run.bitmap, x, y)), 'the canvas');
      assert.equal(bmp.name, bitmapOf(level));
      assert.ok(Buffer.from(bmp.bytes, 'base64').equals(run.bitmap), 'the BMP download');
      assert.equal(png.name, `${bitmapOf(level).slice(0, -4)}.png`);
      assert.deepEqual([pngShown.width, pngShown.height], [width, height]);
      assert.equal(firstDifference(pngShown.rgba, width, height, run.bitmap), null, 'the PNG download');
    });
  }

  // Zoom: the canvas grows inside the viewport, never the page.
  const zoomed = async (zoom) => {
    await page.click(`#zoom button[data-zoom="${zoom}"]`);
    return page.evaluate(() => {
      const canvas = document.getElementById('picture');
      return {
        width: document.getElementById('stage').getBoundingClientRect().width,
        viewport: document.getElementById('viewport').clientWidth,
        rendering: getComputedStyle(canvas).imageRendering,
        scroll: document.documentElement.scrollWidth,
        window: window.innerWidth,
      };
    });
  };
  const zooms = { four: await zoomed('4'), two: await zoomed('2'), one: await zoomed('1'), fit: await zoomed('fit') };
  check('zoom: 4x, 2x, 1:1 and fit to width, never smoothed, the page no wider than the window', () => {
    assert.equal(zooms.four.width, 4 * 1600);
    assert.equal(zooms.two.width, 2 * 1600);
    assert.equal(zooms.one.width, 1600);
    assert.equal(zooms.fit.width, zooms.fit.viewport);
    for (const zoom of Object.values(zooms)) {
      assert.equal(zoom.rendering, 'pixelated');
      assert.ok(zoom.scroll <= zoom.window, `the page is ${zoom.scroll} px wide in a ${zoom.window} px window`);
    }
  });
  // Fit to width leaves no empty strip at the right: the picture reaches the
  // viewport's border, or the scroll bar where the viewport shows one.
  const stripAtRight = () => page.$eval('#viewport', (viewport) => {
    const stage = document.getElementById('stage').getBoundingClientRect();
    const box = viewport.getBoundingClientRect();
    const style = getComputedStyle(viewport);
    const [left, right] = [parseFloat(style.borderLeftWidth), parseFloat(style.borderRightWidth)];
    const bar = viewport.scrollHeight > viewport.clientHeight ? viewport.offsetWidth - left - right - viewport.clientWidth : 0;
    return { strip: box.right - right - bar - stage.right, stage: stage.width, box: box.width, bar };
  });
  await page.click('#zoom button[data-zoom="2"]');
  await page.click('#zoom button[data-zoom="fit"]');
  const desktopStrip = await stripAtRight();
  check('fit to width leaves no strip at the right of the picture', () => {
    assert.ok(Math.abs(desktopStrip.strip) < 1, JSON.stringify(desktopStrip));
    assert.equal(desktopStrip.bar, 0, 'the fitted picture needs no scroll bar');
  });
  // A wider window gives the picture its width.
  await page.setViewport({ width: 2560, height: 1300 });
  const wide = await zoomed('fit');
  await page.setViewport({ width: 1280, height: 860 });
  check('fit to width on a wide screen uses the screen\'s width', () => {
    assert.equal(wide.width, wide.viewport);
    assert.ok(wide.width > 2560 - 400, `the picture is ${wide.width} px wide`);
  });

  // The keyboard in the viewport: + and - zoom, 0 gives 1:1, the arrows move.
  await page.click('#zoom button[data-zoom="fit"]');
  await page.focus('#viewport');
  const keyed = async (key, shift = false) => {
    if (shift) await page.keyboard.down('Shift');
    await page.keyboard.press(key);
    if (shift) await page.keyboard.up('Shift');
    return page.evaluate(() => ({
      width: document.getElementById('stage').getBoundingClientRect().width,
      left: document.getElementById('viewport').scrollLeft,
    }));
  };
  // The arrows move the cell cursor; with Shift a screen's width of cells,
  // and the view follows it.
  const keys = { zero: await keyed('0'), plus: await keyed('+'), right: await keyed('ArrowRight', true), minus: await keyed('-') };
  check('keys: 0 for 1:1, + and - step the zoom, a shifted arrow moves the cursor and the view', () => {
    assert.equal(keys.zero.width, 1600);
    assert.equal(keys.plus.width, 3200);
    assert.ok(keys.right.left > keys.plus.left, 'the arrow scrolled right');
    assert.equal(keys.minus.width, 1600);
  });

  // Ctrl+wheel (and a touchpad's pinch, which comes as one) zooms about the
  // pointer: the image point under it stays put, and the box under it too.
  const wheelPoint = await page.evaluate(() => {
    const box = document.getElementById('viewport').getBoundingClientRect();
    return { x: box.left + 300, y: box.top + 100 };
  });
  const underPointer = () => page.evaluate(({ x, y }) => {
    const box = document.getElementById('stage').getBoundingClientRect();
    const scale = box.width / 1600;
    return { x: (x - box.left) / scale, y: (y - box.top) / scale, scale };
  }, wheelPoint);
  await page.mouse.move(wheelPoint.x, wheelPoint.y);
  const beforeWheel = await underPointer();
  const boxOf = () => page.$eval('#viewport', (viewport) => JSON.stringify(viewport.getBoundingClientRect()));
  const boxBefore = await boxOf();
  await page.keyboard.down('Control');
  await page.mouse.wheel({ deltaY: -300 });
  await page.keyboard.up('Control');
  await page.waitForFunction((scale) => document.getElementById('stage').getBoundingClientRect().width / 1600 > scale,
    {}, beforeWheel.scale);
  const afterWheel = await underPointer();
  const boxZoomedIn = await boxOf();
  check('Ctrl+wheel zooms about the pointer', () => {
    assert.ok(afterWheel.scale > beforeWheel.scale * 1.5, `from ${beforeWheel.scale} to ${afterWheel.scale}`);
    assert.ok(Math.abs(afterWheel.x - beforeWheel.x) < 1 && Math.abs(afterWheel.y - beforeWheel.y) < 1,
      `${JSON.stringify(beforeWheel)} then ${JSON.stringify(afterWheel)}`);
  });
  // Zooming out as far as it goes leaves the box where it was.
  await page.keyboard.down('Control');
  for (let i = 0; i < 4; i += 1) await page.mouse.wheel({ deltaY: 800 });
  await page.keyboard.up('Control');
  await nextFrame();
  const boxZoomedOut = await boxOf();
  // The wheel alone pans, across as well as down.
  await page.click('#zoom button[data-zoom="4"]');
  const scrollOf = () => page.$eval('#viewport', (viewport) => ({ left: viewport.scrollLeft, top: viewport.scrollTop }));
  await page.$eval('#viewport', (viewport) => {
    viewport.scrollLeft = 400;
    viewport.scrollTop = 100;
  });
  await page.mouse.move(wheelPoint.x, wheelPoint.y);
  const beforePan = await scrollOf();
  await page.mouse.wheel({ deltaX: 120, deltaY: 80 });
  await nextFrame();
  const afterPan = await scrollOf();
  check('the box under the pointer neither shrinks nor moves as it zooms; the wheel pans both ways', () => {
    assert.equal(boxZoomedIn, boxBefore);
    assert.equal(boxZoomedOut, boxBefore);
    assert.deepEqual([afterPan.left - beforePan.left, afterPan.top - beforePan.top], [120, 80]);
  });

  // Dragging pans.
  await page.click('#zoom button[data-zoom="4"]');
  const dragStart = await page.evaluate(() => {
    const viewport = document.getElementById('viewport');
    viewport.scrollLeft = 400;
    const box = viewport.getBoundingClientRect();
    return { x: box.left + 400, y: box.top + 100, left: viewport.scrollLeft };
  });
  await page.mouse.move(dragStart.x, dragStart.y);
  await page.mouse.down();
  await page.mouse.move(dragStart.x - 150, dragStart.y, { steps: 5 });
  await page.mouse.up();
  const dragged = await page.$eval('#viewport', (viewport) => viewport.scrollLeft);
  check('a drag pans the picture', () => assert.equal(dragged, dragStart.left + 150));

  // The everything-at-once zip: one BMP and one PNG per level, named after
  // the level files, each the program's picture.
  const downloads = join(scratch, 'downloads');
  mkdirSync(downloads);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.click('#download-all');
  const zipPath = join(downloads, 'lev2bmp-levels.zip');
  await page.waitForFunction(() => /in lev2bmp-levels\.zip/.test(document.getElementById('download-all-status').textContent),
    { timeout: 30_000 });
  for (let i = 0; i < 100 && !existsSync(zipPath); i += 1) await new Promise((done) => setTimeout(done, 100));
  const zipped = unzipSync(readFileSync(zipPath));
  const zippedPngs = {};
  for (const [name] of ZipLevels) {
    zippedPngs[name] = await decodePng(Buffer.from(zipped[`${name}.png`] || []).toString('base64'))
      .catch((error) => ({ error: error.message }));
  }
  check('the zip holds one BMP and one PNG per level, named after the level files, each the program\'s picture', () => {
    assert.equal(bitmapOf(Twin), bitmapOf(SM1), 'two levels with one bitmap name');
    assert.deepEqual(Object.keys(zipped).sort(), ZipLevels.flatMap(([name]) => [`${name}.bmp`, `${name}.png`]).sort());
    for (const [name, title] of ZipLevels) {
      const run = expected.get(title);
      assert.ok(Buffer.from(zipped[`${name}.bmp`]).equals(run.bitmap), `the BMP of ${name}`);
      const png = zippedPngs[name];
      assert.deepEqual([png.width, png.height], [1600, 480], `the PNG of ${name}`);
      assert.equal(firstDifference(png.rgba, png.width, png.height, run.bitmap), null, `the PNG of ${name}`);
    }
  });

  // The zip leaves every level as it was.
  await page.click(`#level-list button[data-level="${SM2}"]`);
  await waitForPicture(1600, 480);
  const afterZip = await pixelsShown(probePoints(expected.get('sample level SM2').bitmap));
  const afterZipMessage = await isHidden('#message');
  check('after the zip, a level still shows its picture', () => {
    const run = expected.get('sample level SM2');
    assert.ok(afterZipMessage, 'no message');
    assert.deepEqual(afterZip, probePoints(run.bitmap).map(([x, y]) => bitmapColour(run.bitmap, x, y)));
  });

  // The screenshots: the first sample level at 2x, the pointer on a sprite,
  // and the tile sheet of its graphics set.
  if (options.screenshots) {
    await page.click(`#level-list button[data-level="${SM1}"]`);
    await waitForPicture(1600, 480);
    await page.click('#zoom button[data-zoom="2"]');
    await page.click('#show-grid');
    const spot = await page.evaluate(() => {
      const viewport = document.getElementById('viewport');
      viewport.scrollLeft = 2 * 16 * 38;
      viewport.scrollTop = 2 * 16 * 10;
      const box = document.getElementById('stage').getBoundingClientRect();
      return { x: box.left + 2 * (16 * 48 + 6), y: box.top + 2 * (16 * 16 + 8) };
    });
    await page.mouse.move(spot.x, spot.y);
    await nextFrame();
    await page.screenshot({ path: join(options.screenshots, 'web.png') });
    await page.click('#show-grid');
    await page.click('#sheet-list button[data-sheet="SM1"]');
    await page.waitForSelector('#viewer[data-kind="sheet"][data-state="done"]', { timeout: 30_000 });
    await page.waitForFunction(() => /^512x/.test(document.getElementById('viewport').dataset.drawn || ''));
    await page.click('#zoom button[data-zoom="fit"]');
    const tile = await page.$eval('#stage', (stage) => {
      const box = stage.getBoundingClientRect();
      const scale = box.width / 512;
      return { x: box.left + scale * (32 * 5 + 8), y: box.top + scale * 8 };
    });
    await page.mouse.move(tile.x, tile.y);
    await nextFrame();
    await page.screenshot({ path: join(options.screenshots, 'web-tile-sheet.png') });
    await page.click(`#level-list button[data-level="${SM1}"]`);
    await waitForPicture(1600, 480);
  }

  // The page on a phone, and no wider than the window at any zoom there.
  await page.setViewport({ width: 390, height: 844 });
  await page.evaluate(() => window.scrollTo(0, 0));
  const phone = {};
  for (const zoom of ['fit', '1', '2', '4']) {
    await page.click(`#zoom button[data-zoom="${zoom}"]`);
    phone[zoom] = await pageWidth();
  }
  await page.click('#zoom button[data-zoom="fit"]');
  await page.evaluate(() => window.scrollTo(0, 0));
  const phoneTop = await page.$eval('#picture', (canvas) => canvas.getBoundingClientRect().top);
  check('on a 390 x 844 phone the picture comes first and the page stays the window\'s width', () => {
    assert.ok(phoneTop >= 0 && phoneTop < 844 - 100, `the picture's top is at ${phoneTop}`);
    for (const [zoom, width] of Object.entries(phone)) {
      assert.ok(width.scroll <= width.window, `at ${zoom}: ${width.scroll} px wide in ${width.window}`);
    }
  });
  // A touch screen: a tap tells what is there, two fingers zoom about their middle.
  await page.click('#zoom button[data-zoom="fit"]');
  await page.evaluate(() => window.scrollTo(0, 0));
  const touchStage = () => page.$eval('#stage', (stage) => {
    const box = stage.getBoundingClientRect();
    return { left: box.left, top: box.top, scale: box.width / 1600 };
  });
  const beforeTouch = await touchStage();
  // The middle of cell 50, 15: a touch lands on a whole screen pixel, some
  // bitmap pixels away at this zoom.
  const tapAt = [808, 248];
  await page.touchscreen.tap(beforeTouch.left + tapAt[0] * beforeTouch.scale, beforeTouch.top + tapAt[1] * beforeTouch.scale);
  const tapped = await text('#cell-info');
  // From 1:1, where the picture is taller than the viewport after the pinch.
  await page.click('#zoom button[data-zoom="1"]');
  await page.evaluate(() => window.scrollTo(0, 0));
  const beforePinch = await touchStage();
  const middle = await page.$eval('#viewport', (viewport) => {
    const box = viewport.getBoundingClientRect();
    return { x: Math.round(box.left + 180), y: Math.round(box.top + 50) };
  });
  const imageUnder = (stage) => [(middle.x - stage.left) / stage.scale, (middle.y - stage.top) / stage.scale];
  const first = await page.touchscreen.touchStart(middle.x - 20, middle.y);
  const second = await page.touchscreen.touchStart(middle.x + 20, middle.y);
  for (let step = 1; step <= 6; step += 1) {
    await first.move(middle.x - 20 - 10 * step, middle.y);
    await second.move(middle.x + 20 + 10 * step, middle.y);
  }
  await first.end();
  await second.end();
  const afterPinch = await touchStage();
  check('a tap shows what is there, and a pinch zooms about its middle', () => {
    assert.ok(tapped.startsWith('cell 50, 15 · '), tapped);
    assert.ok(Math.abs(afterPinch.scale / beforePinch.scale - 4) < 0.01, `from ${beforePinch.scale} to ${afterPinch.scale}`);
    const [before, after] = [imageUnder(beforePinch), imageUnder(afterPinch)];
    assert.ok(Math.abs(before[0] - after[0]) < 1 && Math.abs(before[1] - after[1]) < 1, `${before} then ${after}`);
  });
  await page.click('#zoom button[data-zoom="fit"]');
  await page.evaluate(() => window.scrollTo(0, 0));
  const phoneStrip = await stripAtRight();
  check('on the phone too, fit to width leaves no strip at the right', () => {
    assert.ok(Math.abs(phoneStrip.strip) < 1, JSON.stringify(phoneStrip));
  });
  if (options.screenshots) {
    await page.screenshot({ path: join(options.screenshots, 'web-phone.png') });
  }
  await page.setViewport({ width: 1280, height: 860 });

  // Stops: a sprite file that is empty (which the converter takes as
  // missing) or missing leaves the tiles, shown with the stop's message; an
  // empty latch file stops before any tile, and its bitmap is offered.
  const stopCases = [
    { title: 'stop: an empty sprite file', levelName: SM1, files: setOf('SM1', { empty: ['EGASPRIT.SM1'] }), shown: true },
    { title: 'stop: a missing sprite file', levelName: SM2, files: setOf('SM2', { without: ['EGASPRIT.SM2'] }), shown: true },
    { title: 'stop: an empty latch file', levelName: SM3, files: setOf('SM3', { empty: ['EGALATCH.SM3'] }), shown: false },
  ];
  const stopUi = join(scratch, 'ui-stop');
  mkdirSync(stopUi);
  for (const stopCase of stopCases) {
    Object.assign(stopCase, { bitmap: bitmapOf(stopCase.levelName), status: 1 });
    stopCase.run = runProgram(stopCase);
    for (const [name, bytes] of stopCase.files) writeFileSync(join(stopUi, name), bytes);
  }
  await clear();
  await pick('#pick-files', readdirSync(stopUi).map((name) => join(stopUi, name)));
  await waitForConversions();
  const stopsCounted = await text('#progress-text');
  check('three stops are counted as such', () => assert.equal(stopsCounted, 'Converted 3 levels: 0 complete, 3 ended with a stop'));
  for (const stopCase of stopCases) {
    await page.click(`#level-list button[data-level="${stopCase.levelName}"]`);
    await viewerShows(stopCase.levelName, 'stop');
    const stopMessage = stopCase.run.console.trimEnd().split('\n').at(-2);
    const points = probePoints(stopCase.run.bitmap);
    if (stopCase.shown) await waitForPicture(1600, 480);
    const seen = {
      message: await text('#message'),
      messageHidden: await isHidden('#message'),
      pictureHidden: await isHidden('#picture-area'),
      partialOffered: !(await isHidden('#partial')),
      listState: await text(`#level-list button[data-level="${stopCase.levelName}"] .level-state`),
      bmp: await linkBytes('#download-bmp'),
    };
    if (!stopCase.shown) {
      await page.click('#show-partial');
      await waitForPicture(1600, 480);
    }
    const shown = await pixelsShown(points);
    check(`${stopCase.title} in the interface: the message, and the picture as the program leaves it`, () => {
      assert.equal(seen.message, stopMessage);
      assert.ok(!seen.messageHidden);
      assert.equal(seen.pictureHidden, !stopCase.shown, 'the picture is shown once the tiles are drawn');
      assert.equal(seen.partialOffered, !stopCase.shown, 'a bitmap without its tiles is offered');
      assert.equal(seen.listState, `stop: ${stopMessage}`);
      assert.ok(Buffer.from(seen.bmp.bytes, 'base64').equals(stopCase.run.bitmap), 'the partial BMP download');
      assert.deepEqual(shown, points.map(([x, y]) => bitmapColour(stopCase.run.bitmap, x, y)));
    });
  }

  // A map with no cells (a few bytes of text given as a level): the run ends
  // well, with a bitmap of the header and palette alone, and the page says
  // so in the run's own words.
  const noCells = {
    title: 'a map with no cells', levelName: 'LEVEL09.SM1', bitmap: 'LEVEL09.BMP', status: 0,
    files: [['LEVEL09.SM1', Buffer.from('hi\n')], ...setOf('SM1').slice(1)],
  };
  noCells.run = runProgram(noCells);
  const noCellsUi = join(scratch, 'ui-no-cells');
  mkdirSync(noCellsUi);
  for (const [name, bytes] of noCells.files) writeFileSync(join(noCellsUi, name), bytes);
  await clear();
  await pick('#pick-files', readdirSync(noCellsUi).map((name) => join(noCellsUi, name)));
  await waitForConversions();
  await page.click('#level-list button[data-level="LEVEL09.SM1"]');
  await viewerShows('LEVEL09.SM1', 'done');
  const noCellsSeen = {
    message: await text('#message'),
    messageHidden: await isHidden('#message'),
    size: await text('#level-size'),
    listState: await text('#level-list button[data-level="LEVEL09.SM1"] .level-state'),
    pictureHidden: await isHidden('#picture-area'),
    pngHidden: await isHidden('#download-png'),
    bmp: await linkBytes('#download-bmp'),
  };
  check('a map with no cells: the page shows the run\'s words, and offers its bitmap alone', () => {
    const line = 'lev2bmp: LEVEL09.SM1 has no cells (0 x 0): LEVEL09.BMP holds no picture';
    assert.equal(noCells.run.errors, `${line}\n`, 'the command line says so');
    assert.equal(noCells.run.bitmap.length, 118);
    assert.equal(noCellsSeen.message, line);
    assert.ok(!noCellsSeen.messageHidden);
    assert.equal(noCellsSeen.size, '0 × 0 cells, 0 × 0 pixels');
    assert.equal(noCellsSeen.listState, '0 × 0 cells');
    assert.ok(noCellsSeen.pictureHidden, 'no picture is shown');
    assert.ok(noCellsSeen.pngHidden, 'no PNG is offered');
    assert.equal(noCellsSeen.bmp.name, 'LEVEL09.BMP');
    assert.ok(Buffer.from(noCellsSeen.bmp.bytes, 'base64').equals(noCells.run.bitmap), 'the BMP download');
  });

  // The viewer on a level of its own: what is under the pointer, layers,
  // find, and a level of a 1 GiB bitmap.
  await clear();
  const viewerUi = join(scratch, 'ui-viewer');
  mkdirSync(viewerUi);
  for (const entry of readdirSync(fixtures, { withFileTypes: true })) {
    if (entry.isFile()) writeFileSync(join(viewerUi, entry.name), fixture(entry.name));
  }
  await pick('#pick-files', readdirSync(viewerUi).map((name) => join(viewerUi, name)));
  await waitForConversions();
  const hugeState = await text('#level-list button[data-level="HUGE001.VW1"] .level-state');
  check('a level of a 1 GiB bitmap is listed converted, with its size', () => {
    assert.equal(hugeState, '2896 × 2896 cells');
  });
  await page.click('#level-list button[data-level="VIEWER1.VW1"]');
  await viewerShows('VIEWER1.VW1', 'done');
  await waitForPicture(320, 192);
  await page.click('#zoom button[data-zoom="2"]');
  const stageBox = await page.$eval('#stage', (stage) => {
    const box = stage.getBoundingClientRect();
    return { left: box.left, top: box.top };
  });
  const readoutAt = async ([x, y]) => {
    await page.mouse.move(stageBox.left + 2 * x + 1, stageBox.top + 2 * y + 1);
    return page.waitForFunction((x, y) => {
      const info = document.getElementById('cell-info').textContent;
      return info.includes(`pixel ${x}, ${y}`) && info;
    }, {}, x, y).then((handle) => handle.jsonValue());
  };
  // Pixels, and the stamp drawn over each, if any.
  const Probes = [
    [[3 * 16 + 5, 2 * 16 + 7], 'sprite 48 (code 1) drawn at 48, 32, 16 × 16'],
    [[3 * 16 + 1, 2 * 16], null], // a see-through corner of that stamp: no sprite is drawn there
    [[5 * 16 + 1, 3 * 16 + 1], null], // tile 500: no tile, black
    [[2 * 16, 6 * 16 + 15], null], // tile -3
    [[19 * 16 + 8, 6 * 16 + 4], 'sprite 60 (code 2) drawn at 304, 80, 16 × 24'], // the stamp of the cell above
    [[10 * 16 + 3, 10 * 16 + 3], null],
    [[319, 191], null],
  ];
  const readouts = [];
  for (const [point] of Probes) readouts.push(await readoutAt(point));
  check('the readout names the cell, its tile number and sprite code, and the stamp drawn there', () => {
    Probes.forEach(([[x, y], stamp], i) => {
      const column = Math.floor(x / 16);
      const row = Math.floor(y / 16);
      const at = row * viewerMap.width + column;
      const parts = [`cell ${column}, ${row}`, `tile ${viewerMap.tiles[at]}`, `sprite code ${viewerMap.sprites[at]}`,
        `pixel ${x}, ${y}`];
      if (stamp) parts.push(stamp);
      assert.equal(readouts[i], parts.join(' · '));
    });
  });

  const canvasAtProbes = () => pixelsShown(probePoints(viewerRun.bitmap, 200));
  const withSprites = await canvasAtProbes();
  await page.click('#show-sprites');
  await page.waitForFunction((expected) => {
    const [x, y] = [3 * 16 + 5, 2 * 16 + 7];
    return document.getElementById('viewport').lev2bmpView.coloursAt([[x, y]])[0].join() === expected;
  }, {}, bitmapColour(flatRun.bitmap, 3 * 16 + 5, 2 * 16 + 7).join());
  const withoutSprites = await wholeCanvas();
  await page.click('#show-sprites');
  await page.waitForFunction((expected) => {
    const [x, y] = [3 * 16 + 5, 2 * 16 + 7];
    return document.getElementById('viewport').lev2bmpView.coloursAt([[x, y]])[0].join() === expected;
  }, {}, bitmapColour(viewerRun.bitmap, 3 * 16 + 5, 2 * 16 + 7).join());
  check('sprites off shows the tile layer, on the bitmap', () => {
    assert.deepEqual(withSprites, probePoints(viewerRun.bitmap, 200).map(([x, y]) => bitmapColour(viewerRun.bitmap, x, y)));
    assert.equal(firstDifference(withoutSprites.rgba, 320, 192, flatRun.bitmap), null);
  });

  // The overlay: a stamp's outline and the grid show only when asked for.
  const overlayAt = (points) => page.evaluate((points) => {
    const overlay = document.getElementById('overlay');
    const context = overlay.getContext('2d');
    const ratio = overlay.width / overlay.clientWidth;
    return points.map(([x, y]) => context.getImageData(Math.floor(x * ratio), Math.floor(y * ratio), 1, 1).data[3]);
  }, points);
  await page.mouse.move(stageBox.left + 600, stageBox.top + 600); // off the picture: no cell is outlined
  // At 2x: the outline of the stamp at 48, 32 runs inside its edge; a grid
  // line at x = 10 cells; nothing in a cell's middle.
  const overlayPoints = [[2 * 48 + 1, 2 * 32 + 8], [2 * 160, 2 * 100 + 5], [2 * 168, 2 * 168]];
  await nextFrame();
  const layersOff = await overlayAt(overlayPoints);
  await page.click('#show-outlines');
  await page.click('#show-grid');
  await nextFrame();
  const layersOn = await overlayAt(overlayPoints);
  await page.click('#show-outlines');
  await page.click('#show-grid');
  check('sprite outlines and the grid are drawn when switched on', () => {
    assert.deepEqual(layersOff, [0, 0, 0]);
    assert.ok(layersOn[0] > 0 && layersOn[1] > 0, `the overlay's alpha: ${layersOn}`);
    assert.equal(layersOn[2], 0);
  });

  // Find: every cell of a tile number, counted, and stepped through in map order.
  const findTile = 13;
  const cellsOfTile = viewerMap.tiles.flatMap((tile, at) => (tile === findTile ? [at] : []));
  await page.type('#find-value', String(findTile));
  const found = await text('#find-count');
  await page.focus('#find-value');
  await page.keyboard.press('Enter');
  const firstFound = await text('#cell-info');
  await page.keyboard.press('Enter');
  const secondFound = await text('#cell-info');
  const stepped = await text('#find-count');
  await page.select('#find-kind', 'sprite');
  const foundCodes = await text('#find-count');
  await page.$eval('#find-value', (input) => { input.value = ''; input.dispatchEvent(new Event('input')); });
  await page.select('#find-kind', 'tile');
  const cellText = (at) => `cell ${at % viewerMap.width}, ${Math.floor(at / viewerMap.width)} ·`;
  check('find counts the cells of a tile number and steps from one to the next', () => {
    assert.ok(cellsOfTile.length > 1);
    assert.equal(found, `${cellsOfTile.length} cells hold tile ${findTile}`);
    assert.ok(firstFound.startsWith(cellText(cellsOfTile[0])), firstFound);
    assert.ok(secondFound.startsWith(cellText(cellsOfTile[1])), secondFound);
    assert.equal(stepped, `2 of ${cellsOfTile.length} cells hold tile ${findTile}`);
    const codes = viewerMap.sprites.filter((code) => code === findTile).length;
    assert.equal(foundCodes, codes === 0 ? `no cell holds sprite code ${findTile}` : `${codes} cells hold sprite code ${findTile}`);
  });

  // The tile sheet: every tile of the set, drawn by the converter, each
  // the same as where the level has it.
  await page.click('#sheet-list button[data-sheet="VW1"]');
  await page.waitForSelector('#viewer[data-kind="sheet"][data-state="done"]', { timeout: 30_000 });
  const sheetSize = await text('#level-size');
  await page.waitForFunction(() => /^512x/.test(document.getElementById('viewport').dataset.drawn || '') &&
    !document.getElementById('picture-area').hidden);
  const sheet = await wholeCanvas();
  await page.click('#zoom button[data-zoom="1"]');
  const sheetStage = await page.$eval('#stage', (stage) => {
    const box = stage.getBoundingClientRect();
    return { left: box.left, top: box.top };
  });
  await page.mouse.move(sheetStage.left + 32 * 1 + 5, sheetStage.top + 32 * 1 + 20);
  const sheetReadout = await text('#cell-info');
  check('the tile sheet holds every tile as the level has it, with its number', () => {
    const count = viewerMap.tileCount + 1;
    assert.equal(sheetSize, `${count} tiles, 0 to ${count - 1}, as the converter draws them`);
    assert.deepEqual([sheet.width, sheet.height], [2 * 16 * 16, 2 * 16 * Math.ceil(count / 16)]);
    for (let tile = 0; tile < count; tile += 1) {
      const at = viewerMap.tiles.indexOf(tile);
      assert.ok(at >= 0, `the level holds tile ${tile}`);
      const [cellX, cellY] = [16 * (at % viewerMap.width), 16 * Math.floor(at / viewerMap.width)];
      const [sheetX, sheetY] = [32 * (tile % 16), 32 * Math.floor(tile / 16)];
      const rgba = Buffer.from(sheet.rgba, 'base64');
      const block = Buffer.alloc(16 * 16 * 4);
      for (let y = 0; y < 16; y += 1) {
        rgba.copy(block, 64 * y, 4 * ((sheetY + y) * sheet.width + sheetX), 4 * ((sheetY + y) * sheet.width + sheetX + 16));
      }
      assert.equal(firstDifference(block.toString('base64'), 16, 16, flatRun.bitmap, (x, y) => [cellX + x, cellY + y]),
        null, `tile ${tile}`);
    }
    assert.equal(sheetReadout, 'tile 17');
  });

  // A folder: the levels in it are found in their own folder.
  await clear();
  const tree = join(scratch, 'tree');
  mkdirSync(join(tree, 'game', 'one'), { recursive: true });
  mkdirSync(join(tree, 'game', 'two'), { recursive: true });
  for (const [name, bytes] of setOf('SM1')) writeFileSync(join(tree, 'game', 'one', name), bytes);
  for (const [name, bytes] of setOf('SM2', { without: ['EGAHEAD.SM2'] })) writeFileSync(join(tree, 'game', 'two', name), bytes);
  writeFileSync(join(tree, 'game', 'EGAHEAD.SM2'), sample('EGAHEAD.SM2'));
  await pick('#pick-folder', [join(tree, 'game')]);
  await waitForConversions();
  const folderLevels = await page.$$eval('#level-list button', (buttons) => buttons.map((b) => b.dataset.key));
  const folderOthers = await page.$$eval('#other-list li', (items) => items.map((item) => item.textContent));
  const oneCounted = await text('#progress-text');
  check('a picked folder: each level with the graphics files of its own folder', () => {
    assert.deepEqual(folderLevels, [`game/one/${SM1}`]);
    assert.ok(folderOthers.includes(`game/two/${SM2}missing EGAHEAD.SM2`), folderOthers.join(' | '));
  });
  check('one level is counted as one', () => assert.equal(oneCounted, 'Converted 1 level: complete'));
  await viewerShows(SM1, 'done');
  const folderBmp = await linkBytes('#download-bmp');
  check('a picked folder: the bitmap', () => {
    assert.ok(Buffer.from(folderBmp.bytes, 'base64').equals(expected.get('sample level SM1').bitmap));
  });

  // ---- large levels: drawn from the plan, the view only ----

  await clear();
  const largeUi = join(scratch, 'ui-large');
  mkdirSync(largeUi);
  // A long name looks for its graphics under a prefix, and the list says so.
  writeFileSync(join(largeUi, 'LONGLEVEL.VW1'), fixture('VIEWER1.VW1'));
  await pick('#pick-files', [join(largeUi, 'LONGLEVEL.VW1')]);
  await page.waitForFunction(() => /looked for/.test(document.getElementById('no-levels').textContent));
  const prefixNote = await text('#no-levels');
  const prefixNames = await page.evaluate(() => window.lev2bmp.graphicsFiles(['LONGLEVEL.VW1']));
  check('a level whose graphics are looked for under a prefix says which files, in the list itself', () => {
    assert.equal(prefixNote, 'None: no file has its graphics files beside it. LONGLEVEL.VW1: its name gives the ' +
      `prefix LO: looked for ${prefixNames[0].join(', ')}; missing ${prefixNames[0].join(', ')}.`);
  });
  await clear();
  rmSync(join(largeUi, 'LONGLEVEL.VW1'));
  const LargeNames = ['WIDE001.VW1', 'WIDE002.VW1', 'LARGE01.VW1', 'EGAHEAD.VW1', 'EGALATCH.VW1', 'EGASPRIT.VW1'];
  for (const name of LargeNames) writeFileSync(join(largeUi, name), fixture(name === 'WIDE002.VW1' ? 'WIDE001.VW1' : name));
  // The command line's bitmaps of both, in folders of their own, read a pixel
  // at a time: the larger is 512 MiB.
  const largeBitmaps = {};
  for (const name of ['WIDE001.VW1', 'LARGE01.VW1']) {
    const folder = join(scratch, `cli-${name}`);
    mkdirSync(folder);
    for (const [file, bytes] of viewerSet(name)) writeFileSync(join(folder, file), bytes);
    const run = spawnSync(resolve(options.program), [name], { cwd: folder, input: '' });
    assert.equal(run.status, 0, `the program on ${name}: ${run.stderr}`);
    const path = join(folder, name.replace('.VW1', '.BMP'));
    const head = Buffer.alloc(118);
    const fd = openSync(path, 'r');
    readSync(fd, head, 0, 118, 0);
    largeBitmaps[name] = { path, fd, head, console: run.stdout.toString('latin1') };
  }
  const largeColour = (name, x, y) => {
    const { fd, head } = largeBitmaps[name];
    const width = head.readInt32LE(18);
    const height = head.readInt32LE(22);
    const byte = Buffer.alloc(1);
    readSync(fd, byte, 0, 1, 118 + (height - 1 - y) * (width / 2) + (x >> 1));
    const index = x % 2 === 0 ? byte[0] >> 4 : byte[0] & 15;
    return [head[54 + 4 * index + 2], head[54 + 4 * index + 1], head[54 + 4 * index]];
  };
  // The map as the run reads it from the work file: plane 1 starts where the
  // header's plane size says, inside plane 0.
  const mapOf = (name) => {
    const work = readFileSync(join(fixtures, 'planes', name));
    const width = work.readUInt16LE(0);
    const height = work.readUInt16LE(2);
    const planeSize = work.readUInt16LE(14);
    const word = (offset) => (offset + 2 <= work.length ? work.readInt16LE(offset) : 0);
    return {
      width, height, planeSize,
      tile: (c, r) => word(32 + 2 * (r * width + c)),
      sprite: (c, r) => word(32 + planeSize + 2 * (r * width + c)),
      count: (which, value) => {
        let n = 0;
        for (let i = 0; i < width * height; i += 1) if (word(32 + (which === 'sprite' ? planeSize : 0) + 2 * i) === value) n += 1;
        return n;
      },
    };
  };
  await pick('#pick-files', LargeNames.map((name) => join(largeUi, name)));
  await waitForConversions();

  // Brings cell (c, r) to the middle with "X, Y" and Enter in the go-to box,
  // and reads what the view shows there: the readout, and the canvas's own
  // pixel at the middle of the cell.
  const goTo = async (c, r) => {
    await page.click('#goto', { clickCount: 3 });
    await page.keyboard.type(`${c}, ${r}`);
    await page.keyboard.press('Enter');
    await nextFrame();
    return page.evaluate(({ c, r }) => {
      const viewport = document.getElementById('viewport');
      const { scale } = viewport.lev2bmpView.viewState();
      const x = Math.floor((16 * c + 8) * scale - viewport.scrollLeft);
      const y = Math.floor((16 * r + 8) * scale - viewport.scrollTop);
      const canvas = document.getElementById('picture');
      const colour = Array.from(canvas.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3));
      return { readout: document.getElementById('cell-info').textContent, colour, hash: location.hash };
    }, { c, r });
  };
  const Overlap = 'plane 1 starts inside plane 0: its sprite codes are read from tile numbers';
  const largeViews = {};
  for (const [name, cells] of [
    ['WIDE001.VW1', [[0, 0], [2047, 15], [1024, 8], [1500, 3]]],
    ['LARGE01.VW1', [[0, 0], [2047, 2046], [1000, 1500], [1234, 5], [5, 2000], [2047, 0], [777, 1023]]],
  ]) {
    await page.click(`#level-list button[data-level="${name}"]`);
    await viewerShows(name, 'done');
    const map = mapOf(name);
    await waitForPicture(16 * map.width, 16 * map.height);
    const size = await text('#level-size');
    await page.click('#zoom button[data-zoom="4"]');
    const seen = [];
    for (const [c, r] of cells) seen.push(await goTo(c, r));
    largeViews[name] = seen;
    check(`${name}: shown, and at cells brought into view the map's numbers and the program's colours`, () => {
      assert.equal(size, `${map.width} × ${map.height} cells, ${16 * map.width} × ${16 * map.height} pixels; ${Overlap}`);
      cells.forEach(([c, r], i) => {
        assert.ok(seen[i].readout.startsWith(`cell ${c}, ${r} · tile ${map.tile(c, r)} · sprite code ${map.sprite(c, r)} · ` +
          `(read from plane 0) · pixel ${16 * c}, ${16 * r}`), seen[i].readout);
        assert.deepEqual(seen[i].colour, largeColour(name, 16 * c + 8, 16 * r + 8), `the colour at cell ${c}, ${r}`);
      });
    });
  }

  // The memory of every process of the browser, with the large level shown.
  const processTree = (root) => {
    const children = new Map();
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
        const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        if (!children.has(parent)) children.set(parent, []);
        children.get(parent).push(Number(entry));
      } catch { /* gone meanwhile */ }
    }
    const all = [];
    for (const queue = [root]; queue.length > 0;) {
      const pid = queue.shift();
      all.push(pid);
      queue.push(...(children.get(pid) || []));
    }
    return all;
  };
  const browserMemory = () => processTree(browser.process().pid).reduce((sum, pid) => {
    try {
      const match = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1'));
      if (process.env.LEV2BMP_MEMORY) {
        const command = readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0').find((arg) => arg.startsWith('--type=')) || 'browser';
        console.log(`  ${pid} ${command}: ${match ? Math.round(Number(match[1]) / 1024) : '?'} MiB`);
      }
      return sum + (match ? Number(match[1]) * 1024 : 0);
    } catch {
      return sum;
    }
  }, 0);
  await page.evaluate(() => new Promise((done) => setTimeout(done, 500)));
  const shownMemory = browserMemory();
  console.log(`web test: the browser holds ${(shownMemory / 2 ** 20).toFixed(0)} MiB with a 2048 x 2047 level shown`);
  check('with a 2048 x 2047 level shown the browser holds at most 1 GiB', () => {
    assert.ok(shownMemory > 0 && shownMemory <= 2 ** 30, `${shownMemory} bytes`);
  });

  const viewOf = () => page.$eval('#viewport', (viewport) => viewport.lev2bmpView.viewState());
  // Fit shows the whole level; fit to width leaves no strip at the right; a
  // click in the overview moves the view there.
  const fitOf = async (zoom) => {
    await page.click(`#zoom button[data-zoom="${zoom}"]`);
    await nextFrame();
    return page.$eval('#viewport', (viewport) => {
      const stage = document.getElementById('stage').getBoundingClientRect();
      return { width: stage.width, height: stage.height, clientWidth: viewport.clientWidth,
        clientHeight: viewport.clientHeight, scrollWidth: viewport.scrollWidth };
    });
  };
  const fitWhole = await fitOf('whole');
  const fitWidth = await fitOf('fit');
  const largeStrip = await stripAtRight();
  check('fit to width on the large level leaves no strip beside its scroll bar', () => {
    assert.ok(Math.abs(largeStrip.strip) < 1, JSON.stringify(largeStrip));
  });
  await page.click('#zoom button[data-zoom="1"]');
  const overviewBox = await page.$eval('#overview', (overview) => {
    overview.scrollIntoView({ block: 'center' });
    const box = overview.getBoundingClientRect();
    return { x: box.left + box.width / 4, y: box.top + box.height * 0.75 };
  });
  await page.mouse.click(overviewBox.x, overviewBox.y);
  await nextFrame();
  const afterOverview = await viewOf();
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.click('#zoom button[data-zoom="4"]');
  check('Fit shows the whole level, fit to width fills the width, and the overview moves the view', () => {
    assert.ok(fitWhole.width <= fitWhole.clientWidth + 0.5 && fitWhole.height <= fitWhole.clientHeight + 0.5, JSON.stringify(fitWhole));
    assert.ok(Math.abs(fitWhole.height - fitWhole.clientHeight) < 1 || Math.abs(fitWhole.width - fitWhole.clientWidth) < 1);
    assert.ok(Math.abs(fitWidth.width - fitWidth.clientWidth) < 1 && fitWidth.scrollWidth === fitWidth.clientWidth, JSON.stringify(fitWidth));
    assert.ok(Math.abs(afterOverview.x - 32768 / 4) < 200 && Math.abs(afterOverview.y - 32752 * 0.75) < 200,
      JSON.stringify(afterOverview));
  });

  // The cell cursor: the arrows move it, Enter finds its tile number,
  // Shift+Enter its sprite code.
  const large = mapOf('LARGE01.VW1');
  await goTo(1000, 1500);
  await page.focus('#viewport');
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowDown']) await page.keyboard.press(key);
  await nextFrame();
  const cursorReadout = await text('#cell-info');
  await page.keyboard.press('Enter');
  await nextFrame();
  const foundTile = { value: await page.$eval('#find-value', (input) => input.value), kind: await page.$eval('#find-kind', (s) => s.value), count: await text('#find-count') };
  await page.keyboard.down('Shift');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Shift');
  await nextFrame();
  const foundSprite = { value: await page.$eval('#find-value', (input) => input.value), kind: await page.$eval('#find-kind', (s) => s.value), count: await text('#find-count') };
  const liveness = await page.$eval('#cell-info', (readout) => readout.getAttribute('aria-live'));
  check('the cursor moves with the arrows, and Enter finds its tile number, Shift+Enter its sprite code', () => {
    assert.ok(cursorReadout.startsWith(`cell 1001, 1502 · tile ${large.tile(1001, 1502)} · `), cursorReadout);
    assert.equal(liveness, 'polite', 'the cursor\'s readout is announced');
    const tile = large.tile(1001, 1502);
    const tiles = large.count('tile', tile);
    assert.deepEqual(foundTile, { value: String(tile), kind: 'tile', count: `${tiles} cell${tiles === 1 ? '' : 's'} hold${tiles === 1 ? 's' : ''} tile ${tile}` });
    const code = large.sprite(1001, 1502);
    const codes = large.count('sprite', code);
    assert.deepEqual(foundSprite, { value: String(code), kind: 'sprite', count: `${codes} cell${codes === 1 ? '' : 's'} hold${codes === 1 ? 's' : ''} sprite code ${code}` });
  });

  // Under a still pointer the readout follows the view as it moves.
  const still = await page.$eval('#viewport', (viewport) => {
    const box = viewport.getBoundingClientRect();
    return { x: box.left + 200, y: box.top + 150 };
  });
  await page.mouse.move(still.x, still.y);
  await nextFrame();
  const stillBefore = await text('#cell-info');
  await page.$eval('#viewport', (viewport) => { viewport.scrollLeft += 64; });
  await nextFrame();
  const stillAfter = await text('#cell-info');
  check('under a still pointer the readout follows the view', () => {
    const [, c, r] = /^cell (\d+), (\d+)/.exec(stillBefore);
    assert.ok(stillAfter.startsWith(`cell ${Number(c) + 1}, ${r} · tile ${large.tile(Number(c) + 1, Number(r))} · `),
      `${stillBefore} then ${stillAfter}`);
  });
  // Back to the cursor for what follows.
  await goTo(1000, 1500);
  await page.focus('#viewport');
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowDown']) await page.keyboard.press(key);

  // Two levels of one size flip at one spot: the cell and the zoom stay.
  await page.click('#level-list button[data-level="WIDE001.VW1"]');
  await waitForPicture(32768, 256);
  await goTo(1500, 7);
  const wideView = await viewOf();
  await page.click('#level-list button[data-level="WIDE002.VW1"]');
  await waitForPicture(32768, 256);
  const flippedView = await viewOf();
  await page.click('#level-list button[data-level="LARGE01.VW1"]');
  await waitForPicture(32768, 32752);
  check('a level of the size of the one shown opens at its cell and zoom', () => {
    assert.deepEqual([flippedView.scale, flippedView.x, flippedView.y, flippedView.cursor],
      [wideView.scale, wideView.x, wideView.y, wideView.cursor]);
  });
  // Back to the cursor for what follows.
  await goTo(1000, 1500);
  await page.focus('#viewport');
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowDown']) await page.keyboard.press(key);

  // Each level keeps its own view; flipping back shows it within a frame or two.
  const largeView = await viewOf();
  await page.click('#level-list button[data-level="WIDE001.VW1"]');
  await waitForPicture(32768, 256);
  await page.click('#level-list button[data-level="LARGE01.VW1"]');
  await nextFrame();
  const backView = await viewOf();
  const backDrawn = await page.$eval('#viewport', (viewport) => viewport.dataset.drawn);
  check('a converted level chosen again comes back at once, with its own last view', () => {
    assert.equal(backDrawn, '32768x32752');
    assert.deepEqual([backView.scale, backView.x, backView.y, backView.cursor], [largeView.scale, largeView.x, largeView.y, largeView.cursor]);
  });

  // The hash brings a view back once the files are given again.
  await page.evaluate(() => new Promise((done) => setTimeout(done, 400)));
  const sharedHash = await page.evaluate(() => location.hash);
  const again = await browser.newPage();
  await again.setViewport({ width: 1280, height: 860 });
  await again.goto(`${server.url}index.html${sharedHash}`, { waitUntil: 'load' });
  await again.waitForFunction(() => window.lev2bmp && typeof window.lev2bmp.convert === 'function');
  await (await again.$('#pick-files')).uploadFile(...LargeNames.map((name) => join(largeUi, name)));
  await again.waitForSelector('#viewer[data-level="LARGE01.VW1"][data-state="done"]', { timeout: 60_000 });
  await again.waitForFunction(() => /^cell /.test(document.getElementById('cell-info').textContent), { timeout: 30_000 });
  const restored = { readout: await again.$eval('#cell-info', (e) => e.textContent), view: await again.$eval('#viewport', (v) => v.lev2bmpView.viewState()) };
  await again.close();
  check('the hash holds the level, the cell and the zoom, and brings the view back', () => {
    assert.equal(sharedHash, '#level=LARGE01.VW1&cell=1001,1502&zoom=4');
    assert.ok(restored.readout.startsWith('cell 1001, 1502 · '), restored.readout);
    assert.equal(restored.view.scale, 4);
    assert.deepEqual(restored.view.cursor, { c: 1001, r: 1502 });
  });

  // The BMP of a level past the canvas's limit, downloaded, and the 512 MiB
  // one drawn band by band from the plan: the program's, byte for byte.
  await page.click('#level-list button[data-level="WIDE001.VW1"]');
  await waitForPicture(32768, 256);
  const wideBmp = await linkBytes('#download-bmp');
  const crc32 = (table, crc, bytes) => {
    for (let i = 0; i < bytes.length; i += 1) crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return crc;
  };
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  let fileCrc = 0xffffffff;
  let fileLength = 0;
  {
    const { fd } = largeBitmaps['LARGE01.VW1'];
    const chunk = Buffer.alloc(8 << 20);
    for (let got; (got = readSync(fd, chunk, 0, chunk.length, fileLength)) > 0; fileLength += got) {
      fileCrc = crc32(crcTable, fileCrc, chunk.subarray(0, got));
    }
  }
  const drawnInBands = await page.evaluate(async (files, table, crcSource) => {
    const crc32 = new Function(`return ${crcSource}`)();
    const bytesOf = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const result = await window.lev2bmp.convert('LARGE01.VW1', files.map(([name, b64]) => new File([bytesOf(b64)], name)));
    const reader = result.bitmapStream().getReader();
    let crc = 0xffffffff;
    let length = 0;
    let chunks = 0;
    let largest = 0;
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      crc = crc32(table, crc, value);
      length += value.length;
      chunks += 1;
      largest = Math.max(largest, value.length);
    }
    await result.release();
    return { crc, length, chunks, largest, bitmap: result.bitmap };
  }, viewerSet('LARGE01.VW1').map(([name, bytes]) => [name, bytes.toString('base64')]), crcTable, crc32.toString());
  check('the BMP of a level past the canvas limit, and one of 512 MiB drawn in bands, are the program\'s byte for byte', () => {
    assert.equal(wideBmp.name, 'WIDE001.BMP');
    assert.ok(Buffer.from(wideBmp.bytes, 'base64').equals(readFileSync(largeBitmaps['WIDE001.VW1'].path)), 'WIDE001.BMP');
    assert.equal(drawnInBands.bitmap, null);
    assert.equal(drawnInBands.length, fileLength);
    assert.equal(drawnInBands.crc, fileCrc, 'LARGE01.BMP');
    assert.ok(drawnInBands.chunks > 32 && drawnInBands.largest <= 16 << 20, `${drawnInBands.chunks} bands, the largest ${drawnInBands.largest} bytes`);
  });
  for (const { fd } of Object.values(largeBitmaps)) closeSync(fd);
  for (const name of Object.keys(largeBitmaps)) rmSync(join(scratch, `cli-${name}`), { recursive: true, force: true });

  // Clear gives the memory back.
  await clear();
  await page.evaluate(() => new Promise((done) => setTimeout(done, 1500)));
  const session = await page.createCDPSession();
  await session.send('HeapProfiler.collectGarbage');
  await session.detach();
  await page.evaluate(() => new Promise((done) => setTimeout(done, 500)));
  const clearedMemory = browserMemory();
  console.log(`web test: the browser holds ${(clearedMemory / 2 ** 20).toFixed(0)} MiB once cleared`);

  // ---- offline, once loaded ----

  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 30_000 });
  await server.close();
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => window.lev2bmp && typeof window.lev2bmp.convert === 'function');
  const offline = await convertInPage([Cases[0]], false);
  compare(Cases[0], offline[0], 'offline, after a reload with the server gone');
  const offlineZip = await page.evaluate(() => new Promise((done) => {
    const script = document.createElement('script');
    script.src = 'fflate.js';
    script.onload = () => done(typeof window.fflate.Zip);
    script.onerror = () => done('not loaded');
    document.head.append(script);
  }));
  check('offline, the zip library loads from the cache', () => assert.equal(offlineZip, 'function'));

  check('no errors on the page', () => assert.deepEqual(pageErrors, []));
} finally {
  await browser.close();
  await server.close();
  rmSync(profile, { recursive: true, force: true });
  rmSync(scratch, { recursive: true, force: true });
}
console.log(`web test: ${checks.length} checks passed`);
