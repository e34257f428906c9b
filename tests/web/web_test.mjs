// make test-web: the page in headless Chromium, checked against the
// command-line program. Every case is run by build/lev2bmp in a temporary
// folder and by the page (through window.lev2bmp.convert and through its
// interface); the bitmaps must match byte for byte, and so must the output.
//
// node web_test.mjs --site build-web --program build/lev2bmp
//     --samples build/tools/sample_levels [--screenshot docs/web.png]
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import puppeteer from 'puppeteer-core';

import { serveFolder } from './serve.mjs';

const { values: options } = parseArgs({
  options: {
    site: { type: 'string', default: 'build-web' },
    program: { type: 'string', default: 'build/lev2bmp' },
    samples: { type: 'string', default: 'build/tools/sample_levels' },
    screenshot: { type: 'string' },
    browser: { type: 'string', default: '/usr/bin/chromium' },
  },
});

// The whole test, browser start included, ends within this time.
const TimeLimitMs = 180_000;
const watchdog = setTimeout(() => {
  console.error(`web test: not finished after ${TimeLimitMs / 1000} s`);
  process.exit(1);
}, TimeLimitMs);
watchdog.unref();

const scratch = mkdtempSync(join(tmpdir(), 'lev2bmp-web-'));
const samples = join(scratch, 'samples');
const made = spawnSync(resolve(options.samples), [samples], { encoding: 'utf8' });
assert.equal(made.status, 0, `sample_levels failed: ${made.stderr}`);
const sample = (name) => readFileSync(join(samples, name));

function setOf(suffix, { lower = false, without = [], empty = [] } = {}) {
  const files = [];
  for (const stem of [`LEVEL0${suffix.slice(-1)}.`, 'EGAHEAD.', 'EGALATCH.', 'EGASPRIT.']) {
    const name = stem + suffix;
    if (without.includes(name)) continue;
    files.push([lower ? name.toLowerCase() : name, empty.includes(name) ? Buffer.alloc(0) : sample(name)]);
  }
  return files;
}

// Each case: the command-line text, the run's files, and what must come of
// it whichever way it is run.
const Cases = [
  { title: 'sample level SM1', levelName: 'LEVEL01.SM1', files: setOf('SM1'), bitmap: 'LEVEL01.BMP', status: 0 },
  { title: 'sample level SM2', levelName: 'LEVEL02.SM2', files: setOf('SM2'), bitmap: 'LEVEL02.BMP', status: 0 },
  { title: 'sample level SM3', levelName: 'LEVEL03.SM3', files: setOf('SM3'), bitmap: 'LEVEL03.BMP', status: 0 },
  {
    title: 'files in lower case', levelName: 'level02.sm2', files: setOf('SM2', { lower: true }),
    bitmap: 'LEVEL02.BMP', status: 0,
  },
  {
    // Two case variants and no exact name: the first in byte order is read.
    title: 'first case variant in byte order', levelName: 'LEVEL01.SM1',
    files: [...setOf('SM1', { without: ['EGASPRIT.SM1'] }),
      ['egasprit.sm1', sample('EGASPRIT.SM3')], ['EgaSprit.SM1', sample('EGASPRIT.SM1')]],
    bitmap: 'LEVEL01.BMP', status: 0, sameBitmapAs: 'sample level SM1',
  },
  {
    title: 'stop: no sprite file', levelName: 'LEVEL01.SM1', files: setOf('SM1', { without: ['EGASPRIT.SM1'] }),
    bitmap: 'LEVEL01.BMP', status: 1, stop: "File EGASPRIT.SM1 doesn't exist!",
  },
  {
    title: 'stop: no level file', levelName: 'LEVEL09.SM1', files: setOf('SM1').slice(1),
    bitmap: null, status: 1, stop: "File LEVEL09.SM1 doesn't exist!",
  },
  {
    title: 'error: the bitmap would be the level file', levelName: 'LEVEL01.BMP',
    files: [['LEVEL01.BMP', sample('LEVEL01.SM1')]], bitmap: null, status: 1,
    error: 'lev2bmp: refusing to write the bitmap LEVEL01.BMP: it is the level file\n',
  },
  {
    title: 'a short name is asked for, and input ends', levelName: 'ab', files: [],
    bitmap: null, status: 1, error: 'lev2bmp: no level name given\n',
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

const server = await serveFolder(options.site, { mount: '/any/folder/lev2bmp/', lifetimeMs: TimeLimitMs });
const profile = mkdtempSync(join(tmpdir(), 'lev2bmp-chromium-'));
const browser = await puppeteer.launch({
  executablePath: options.browser,
  headless: false, // the flag is among the arguments, as given
  userDataDir: profile,
  args: [
    '--headless',
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
  ],
});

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
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    };
    const one = async ({ levelName, files }) => {
      const result = await window.lev2bmp.convert(levelName, files.map(([name, b64]) => new File([bytesOf(b64)], name)));
      return {
        keys: Object.keys(result).sort(),
        bitmapName: result.bitmapName,
        bitmapIsBytes: result.bitmap instanceof Uint8Array,
        bitmap: result.bitmap === null ? null : textOf(result.bitmap),
        console: result.console,
        errors: result.errors,
        exitStatus: result.exitStatus,
      };
    };
    if (together) return Promise.all(runs.map(one));
    const results = [];
    for (const run of runs) results.push(await one(run));
    return results;
  }, list.map(forPage), together);

  const compare = (testCase, result, how) => check(`${testCase.title} (${how})`, () => {
    const run = expected.get(testCase.title);
    assert.deepEqual(result.keys, ['bitmap', 'bitmapName', 'console', 'errors', 'exitStatus']);
    assert.equal(result.exitStatus, testCase.status, `exit status; stderr: ${result.errors}`);
    assert.equal(result.console, run.console, 'standard output');
    // The page shows its console text, so a stop's message is not repeated there.
    assert.equal(result.errors, testCase.stop ? '' : run.errors, 'standard error');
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
  });

  const oneByOne = await convertInPage(Cases, false);
  Cases.forEach((testCase, i) => compare(testCase, oneByOne[i], 'convert'));
  const together = await convertInPage(Cases.slice(0, 3), true);
  Cases.slice(0, 3).forEach((testCase, i) => compare(testCase, together[i], 'three convert calls at once'));
  const refusal = await page.evaluate(() => window.lev2bmp.convert('LEVEL01.SM1', ['not a file'])
    .then(() => 'resolved', (error) => error.name));
  check('a call with no File objects is refused', () => assert.equal(refusal, 'TypeError'));
  const twice = await page.evaluate(() => window.lev2bmp.convert('LEVEL01.SM1', [new File(['a'], 'X'), new File(['b'], 'X')])
    .then(() => 'resolved', (error) => error.message));
  check('two files of one name are refused', () => assert.match(twice, /given twice/));

  // ---- the interface ----

  const pick = async (selector, paths) => {
    const input = await page.$(selector);
    await input.uploadFile(...paths);
  };
  const waitForConversions = () => page.waitForSelector('#progress[data-state=done]', { timeout: 30_000 });
  const viewerShows = async (level, state) => {
    await page.waitForSelector(`#viewer[data-level="${level}"][data-state="${state}"]`, { timeout: 30_000 });
  };
  const pixelsShown = (points) => page.evaluate((points) => {
    const context = document.getElementById('picture').getContext('2d');
    return points.map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3)));
  }, points);
  const linkBytes = (selector) => page.evaluate(async (selector) => {
    const link = document.querySelector(selector);
    const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { name: link.download, bytes: btoa(text) };
  }, selector);
  const pngPixels = (points) => page.evaluate(async (points) => {
    const link = document.getElementById('download-png');
    const blob = await (await fetch(link.href)).blob();
    const image = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    return {
      type: blob.type, width: image.width, height: image.height,
      pixels: points.map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3))),
    };
  }, points);
  const text = (selector) => page.$eval(selector, (element) => element.textContent);
  const isHidden = (selector) => page.$eval(selector, (element) => element.closest('[hidden]') !== null);

  const ui = join(scratch, 'ui-all');
  mkdirSync(ui);
  for (const suffix of ['SM1', 'SM2', 'SM3']) {
    for (const [name, bytes] of setOf(suffix)) writeFileSync(join(ui, name), bytes);
  }
  writeFileSync(join(ui, 'README.TXT'), 'not a level\n');
  await pick('#pick-files', readdirSync(ui).map((name) => join(ui, name)));
  await waitForConversions();

  const listed = await page.$$eval('#level-list button', (buttons) => buttons.map((b) => b.dataset.level));
  check('the interface lists the three levels', () => assert.deepEqual(listed, ['LEVEL01.SM1', 'LEVEL02.SM2', 'LEVEL03.SM3']));
  const others = await page.$$eval('#other-list li', (items) => items.map((item) => item.textContent));
  check('the other files are listed with what they lack', () => {
    assert.equal(others.length, 10);
    assert.ok(others.includes('README.TXTmissing EGAHEAD.TXT, EGALATCH.TXT, EGASPRIT.TXT'), others.join(' | '));
    assert.ok(others.includes('EGAHEAD.SM1a graphics file'), others.join(' | '));
  });

  for (const suffix of ['SM2', 'SM3', 'SM1']) {
    const level = `LEVEL0${suffix.slice(-1)}.${suffix}`;
    const testCase = Cases.find((c) => c.title === `sample level ${suffix}`);
    const run = expected.get(testCase.title);
    await page.click(`#level-list button[data-level="${level}"]`);
    await viewerShows(level, 'done');
    const points = probePoints(run.bitmap);
    const width = run.bitmap.readInt32LE(18);
    const height = run.bitmap.readInt32LE(22);
    const shown = await pixelsShown(points);
    const bmp = await linkBytes('#download-bmp');
    await page.waitForSelector('#download-png:not([hidden])');
    const png = await pngPixels(points);
    const consoleShown = await text('#console-text');
    const size = await text('#level-size');
    const message = await isHidden('#message');
    check(`${level} in the interface`, () => {
      assert.equal(consoleShown, run.console, 'the console text');
      assert.equal(size, `${width / 16} × ${height / 16} cells, ${width} × ${height} pixels`);
      assert.ok(message, 'no message after a complete run');
      assert.deepEqual(shown, points.map(([x, y]) => bitmapColour(run.bitmap, x, y)), 'the canvas');
      assert.equal(bmp.name, testCase.bitmap);
      assert.ok(Buffer.from(bmp.bytes, 'base64').equals(run.bitmap), 'the BMP download');
      assert.equal(png.type, 'image/png');
      assert.deepEqual([png.width, png.height], [width, height]);
      assert.deepEqual(png.pixels, shown, 'the PNG download');
    });
  }

  const zoomed = async (zoom) => {
    await page.click(`#zoom button[data-zoom="${zoom}"]`);
    return page.$eval('#picture', (canvas) => ({
      width: canvas.getBoundingClientRect().width,
      frame: canvas.parentElement.clientWidth,
      rendering: getComputedStyle(canvas).imageRendering,
    }));
  };
  const zooms = { four: await zoomed('4'), one: await zoomed('1'), fit: await zoomed('fit') };
  check('zoom: 4x, 1:1 and fit to width, never smoothed', () => {
    assert.equal(zooms.four.width, 4 * 1600);
    assert.equal(zooms.one.width, 1600);
    assert.equal(zooms.fit.width, zooms.fit.frame);
    for (const zoom of Object.values(zooms)) assert.equal(zoom.rendering, 'pixelated');
  });
  if (options.screenshot) await page.screenshot({ path: options.screenshot });

  // A stop: the sprite file is there but empty, which the converter takes as missing.
  const stopCase = {
    title: 'stop: an empty sprite file', levelName: 'LEVEL01.SM1',
    files: setOf('SM1', { empty: ['EGASPRIT.SM1'] }), bitmap: 'LEVEL01.BMP', status: 1,
  };
  const stopRun = runProgram(stopCase);
  const stopUi = join(scratch, 'ui-stop');
  mkdirSync(stopUi);
  for (const [name, bytes] of [...stopCase.files, ...setOf('SM2', { without: ['EGASPRIT.SM2'] })]) {
    writeFileSync(join(stopUi, name), bytes);
  }
  await page.click('#clear');
  await page.waitForFunction(() => document.querySelectorAll('#level-list button').length === 0);
  await pick('#pick-files', readdirSync(stopUi).map((name) => join(stopUi, name)));
  await waitForConversions();
  await viewerShows('LEVEL01.SM1', 'stop');
  const stopShown = {
    message: await text('#message'),
    messageHidden: await isHidden('#message'),
    pictureHidden: await isHidden('#picture-area'),
    partialOffered: !(await isHidden('#partial')),
    listState: await text('#level-list button[data-level="LEVEL01.SM1"] .level-state'),
    others: await page.$$eval('#other-list li', (items) => items.map((item) => item.textContent)),
    bmp: await linkBytes('#download-bmp'),
  };
  await page.click('#show-partial');
  await page.waitForSelector('#picture-area:not([hidden])');
  const partialPoints = probePoints(stopRun.bitmap);
  const partialShown = await pixelsShown(partialPoints);
  check('a stop in the interface shows its message, not a blank picture', () => {
    assert.equal(stopShown.message, "File EGASPRIT.SM1 doesn't exist!");
    assert.ok(!stopShown.messageHidden);
    assert.ok(stopShown.pictureHidden, 'no picture until the partial one is asked for');
    assert.ok(stopShown.partialOffered);
    assert.equal(stopShown.listState, "stop: File EGASPRIT.SM1 doesn't exist!");
    assert.ok(stopShown.others.includes('LEVEL02.SM2missing EGASPRIT.SM2'), stopShown.others.join(' | '));
    assert.ok(Buffer.from(stopShown.bmp.bytes, 'base64').equals(stopRun.bitmap), 'the partial BMP download');
    assert.deepEqual(partialShown, partialPoints.map(([x, y]) => bitmapColour(stopRun.bitmap, x, y)));
  });

  // A folder: the levels in it are found in their own folder.
  await page.click('#clear');
  await page.waitForFunction(() => document.querySelectorAll('#level-list button').length === 0);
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
  check('a picked folder: each level with the graphics files of its own folder', () => {
    assert.deepEqual(folderLevels, ['game/one/LEVEL01.SM1']);
    assert.ok(folderOthers.includes('game/two/LEVEL02.SM2missing EGAHEAD.SM2'), folderOthers.join(' | '));
  });
  await viewerShows('LEVEL01.SM1', 'done');
  const folderBmp = await linkBytes('#download-bmp');
  check('a picked folder: the bitmap', () => {
    assert.ok(Buffer.from(folderBmp.bytes, 'base64').equals(expected.get('sample level SM1').bitmap));
  });

  // ---- offline, once loaded ----

  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 30_000 });
  await server.close();
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => window.lev2bmp && typeof window.lev2bmp.convert === 'function');
  const offline = await convertInPage([Cases[0]], false);
  compare(Cases[0], offline[0], 'offline, after a reload with the server gone');

  check('no errors on the page', () => assert.deepEqual(pageErrors, []));
} finally {
  await browser.close();
  await server.close();
  rmSync(profile, { recursive: true, force: true });
  rmSync(scratch, { recursive: true, force: true });
}
console.log(`web test: ${checks.length} checks passed`);
