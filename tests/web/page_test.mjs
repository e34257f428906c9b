// make test-web, second part: the page for someone without the game, on a
// phone, and opened from disk. In headless Chromium: "Load the samples"
// converts the project's own sample set (each bitmap the command-line
// program's); on a phone-sized touch screen the level picker is on the first
// screen above the picture and every control is a finger tall; the site
// opened as file:///.../index.html converts the samples and picked files,
// and a site whose converter cannot start there says what to do.
//
// node page_test.mjs --site build-web --program build/lev2bmp --samples build/tools/sample_levels
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

import { endIfNotFinished, launchBrowser } from './browser.mjs';
import { serveFolder } from './serve.mjs';

const { values: options } = parseArgs({
  options: {
    site: { type: 'string', default: 'build-web' },
    program: { type: 'string', default: 'build/lev2bmp' },
    samples: { type: 'string', default: 'build/tools/sample_levels' },
    browser: { type: 'string' },
  },
});

const TimeLimitMs = 180_000;
endIfNotFinished('page test', TimeLimitMs);

const scratch = mkdtempSync(join(tmpdir(), 'lev2bmp-page-'));
const samples = join(scratch, 'samples');
const made = spawnSync(resolve(options.samples), [samples], { encoding: 'utf8' });
assert.equal(made.status, 0, `sample_levels failed: ${made.stderr}`);
const levels = readdirSync(samples).filter((name) => /^LEVEL\d+\./.test(name)).sort();
// The program's bitmap of each sample level, converted where the samples are.
const bitmaps = new Map(levels.map((level) => {
  const run = spawnSync(resolve(options.program), [level], { cwd: samples, input: '' });
  assert.equal(run.status, 0, `the program on ${level}: ${run.stderr}`);
  const name = `${level.slice(0, -3)}BMP`;
  const bytes = readFileSync(join(samples, name));
  rmSync(join(samples, name));
  rmSync(join(samples, 'TEMP.000'), { force: true });
  return [level, bytes];
}));

// The site as a user has it after unzipping, in a folder whose name needs escaping.
const onDisk = join(scratch, 'lev2bmp site');
cpSync(options.site, onDisk, { recursive: true });
// The same site without its converter for a page opened from disk, as a
// browser that refuses it would leave the page.
const refused = join(scratch, 'refused');
cpSync(options.site, refused, { recursive: true });
rmSync(join(refused, 'disk_worker.js'));

const checks = [];
async function check(title, test) {
  checks.push(title);
  try {
    await test();
  } catch (error) {
    console.error(`page test: FAILED: ${title}`);
    throw error;
  }
}

await check('the site holds its README.txt, the samples and the converter for a page opened from disk', () => {
  for (const name of ['README.txt', 'samples.js', 'disk_worker.js', 'level_writer.js', 'page.js', 'site_files.js']) {
    assert.ok(existsSync(join(options.site, name)), name);
  }
  assert.match(readFileSync(join(options.site, 'README.txt'), 'utf8'), /open index\.html/);
  const listed = readFileSync(join(options.site, 'site_files.js'), 'utf8');
  for (const name of readdirSync(options.site)) assert.ok(listed.includes(`'${name}'`), `the cache list names ${name}`);
});

const server = await serveFolder(options.site, { mount: '/page/', lifetimeMs: TimeLimitMs });
const { browser, profile } = await launchBrowser(options.browser);

// A page of its own, at url, with its errors collected.
async function open(url, viewport = { width: 1280, height: 860 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(url, { waitUntil: 'load' });
  return page;
}

const waitForConversions = (page) => page.waitForSelector('#progress[data-state=done]', { timeout: 30_000 });
const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
const listed = (page) => page.$$eval('#level-list button', (buttons) => buttons.map((button) => button.dataset.key));
const linkBytes = (page, selector) => page.evaluate(async (selector) => {
  const link = document.querySelector(selector);
  const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return { name: link.download, bytes: btoa(text) };
}, selector);

// Each sample level, chosen in the list: shown complete, its BMP the program's.
async function bitmapsShown(page) {
  const shown = new Map();
  for (const level of levels) {
    await page.click(`#level-list button[data-level="${level}"]`);
    await page.waitForSelector(`#viewer[data-level="${level}"][data-state="done"]`, { timeout: 30_000 });
    shown.set(level, Buffer.from((await linkBytes(page, '#download-bmp')).bytes, 'base64'));
  }
  return shown;
}
const sameBitmaps = (shown) => {
  for (const level of levels) assert.ok(shown.get(level).equals(bitmaps.get(level)), `the bitmap of ${level}`);
};

try {
  // ---- the samples, from a server ----
  const served = await open(`${server.url}index.html`);
  const pickerOnDesktop = await served.$eval('#picker', (box) => getComputedStyle(box).display);
  await served.click('#load-samples');
  await waitForConversions(served);
  const servedList = await listed(served);
  const servedCount = await text(served, '#progress-text');
  const servedBitmaps = await bitmapsShown(served);
  await served.click('#sheet-list button[data-sheet="SM1"]');
  await served.waitForSelector('#viewer[data-kind="sheet"][data-state="done"]', { timeout: 30_000 });
  const sheetSize = await text(served, '#level-size');
  await check('"Load the samples" converts the three sample levels, each the program\'s bitmap', () => {
    assert.equal(levels.length, 3);
    assert.deepEqual(servedList, levels.map((level) => `samples/${level}`));
    assert.equal(servedCount, 'Converted 3 levels: all complete');
    sameBitmaps(servedBitmaps);
    assert.match(sheetSize, /^\d+ tiles, 0 to \d+, as the converter draws them$/);
  });
  await check('on a wide screen the level picker is not shown: the list is beside the picture', () => {
    assert.equal(pickerOnDesktop, 'none');
  });
  await check('no errors on the served page', () => assert.deepEqual(served.errors, []));
  await served.close();

  // ---- a phone ----
  const Phone = { width: 390, height: 844, hasTouch: true, isMobile: true, deviceScaleFactor: 2 };
  const phone = await open(`${server.url}index.html`, Phone);
  await phone.click('#load-samples');
  await waitForConversions(phone);
  await phone.waitForSelector(`#viewer[data-level="${levels[0]}"][data-state="done"]`, { timeout: 30_000 });
  await phone.evaluate(() => window.scrollTo(0, 0));
  const place = (selector) => phone.$eval(selector, (element) => {
    const box = element.getBoundingClientRect();
    return { top: box.top, bottom: box.bottom, height: box.height, shown: box.height > 0 };
  });
  const [picker, picture, zone, list] = [await place('#level-picker'), await place('#picture'),
    await place('#drop-zone'), await place('#level-list')];
  const options = await phone.$$eval('#level-picker option', (all) => all.map((option) => option.value));
  await phone.select('#level-picker', `samples/${levels[1]}`);
  await phone.waitForSelector(`#viewer[data-level="${levels[1]}"][data-state="done"]`, { timeout: 30_000 });
  const current = await phone.$eval(`#level-list button[data-level="${levels[1]}"]`, (button) => button.getAttribute('aria-current'));
  await check('on a phone the level picker is on the first screen, above the picture, and chooses a level', () => {
    assert.ok(picker.shown && picker.bottom <= Phone.height, `the picker at ${picker.top} to ${picker.bottom}`);
    assert.ok(picker.bottom <= picture.top, `the picker ends at ${picker.bottom}, the picture starts at ${picture.top}`);
    assert.ok(zone.top > picture.top && list.top > picture.top, 'the drop zone and the list come after the picture');
    assert.ok(list.top > Phone.height, 'without the picker the list would be out of sight');
    assert.deepEqual(options, ['', ...levels.map((level) => `samples/${level}`), 'sheet:samples/EGAHEAD.SM1',
      'sheet:samples/EGAHEAD.SM2', 'sheet:samples/EGAHEAD.SM3']);
    assert.equal(current, 'true', 'the list marks the level picked');
  });
  const heights = await phone.$$eval('#zoom button, #layers .toggle, #level-picker, #load-samples, .picker',
    (all) => all.map((element) => [element.id || element.textContent.trim(), element.getBoundingClientRect().height]));
  await check('on a touch screen the zoom buttons, the checkboxes and the picker are at least 40 px tall', () => {
    assert.ok(heights.length >= 9, JSON.stringify(heights));
    for (const [what, height] of heights) assert.ok(height >= 40, `${what}: ${height} px`);
  });
  await check('no errors on the phone', () => assert.deepEqual(phone.errors, []));
  await phone.close();

  // ---- opened from disk ----
  const disk = await open(pathToFileURL(join(onDisk, 'index.html')).href);
  await disk.click('#load-samples');
  await waitForConversions(disk);
  const diskList = await listed(disk);
  const diskBitmaps = await bitmapsShown(disk);
  await disk.click('#sheet-list button[data-sheet="SM2"]');
  await disk.waitForSelector('#viewer[data-kind="sheet"][data-state="done"]', { timeout: 30_000 });
  const diskSheet = await text(disk, '#level-size');
  // Files picked from disk, beside the samples.
  const picked = join(scratch, 'picked');
  mkdirSync(picked);
  for (const name of [levels[2], 'EGAHEAD.SM3', 'EGALATCH.SM3', 'EGASPRIT.SM3']) {
    writeFileSync(join(picked, name), readFileSync(join(samples, name)));
  }
  await disk.click('#clear');
  await disk.waitForFunction(() => document.querySelectorAll('#level-list button').length === 0);
  await (await disk.$('#pick-files')).uploadFile(...readdirSync(picked).map((name) => join(picked, name)));
  await waitForConversions(disk);
  await disk.waitForSelector(`#viewer[data-level="${levels[2]}"][data-state="done"]`, { timeout: 30_000 });
  const pickedBitmap = Buffer.from((await linkBytes(disk, '#download-bmp')).bytes, 'base64');
  await check('opened from disk, the site converts the samples and picked files, and draws a tile sheet', () => {
    assert.deepEqual(diskList, levels.map((level) => `samples/${level}`));
    sameBitmaps(diskBitmaps);
    assert.match(diskSheet, /^\d+ tiles, 0 to \d+, as the converter draws them$/);
    assert.ok(pickedBitmap.equals(bitmaps.get(levels[2])), 'the picked level\'s bitmap');
  });
  await check('no errors on the page opened from disk', () => assert.deepEqual(disk.errors, []));
  await disk.close();

  // Where the converter cannot start from disk, the page says what to do.
  const stuck = await open(pathToFileURL(join(refused, 'index.html')).href);
  await stuck.click('#load-samples');
  await stuck.waitForSelector('#progress[data-state=error]', { timeout: 30_000 });
  const advice = await text(stuck, '#progress-text');
  await check('opened from disk where the converter cannot start, the page says to serve the folder', () => {
    assert.match(advice, /^The converter could not be loaded: .*Serve this folder instead.*README\.txt/);
  });
  await stuck.close();
} finally {
  await browser.close();
  await server.close();
  rmSync(profile, { recursive: true, force: true });
  rmSync(scratch, { recursive: true, force: true });
}
console.log(`page test: ${checks.length} checks passed`);
