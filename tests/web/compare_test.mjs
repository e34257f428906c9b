// make test-web, third part: window.lev2bmp.compare against lev2bmp-diff. An
// original and a mod, two folders with the same file names (web_levels
// writes them), are converted in headless Chromium, each level with its own
// folder's files; compare() must give the changes, the sizes and the text
// that lev2bmp-diff prints for the same two files. Results whose plans have
// been released, or that come from two lifetimes of the worker, are refused,
// and a band of a released result is refused without harm to the others.
// Then the page as a user has it: both folders picked at once, a level
// compared with its mod through #compare, the count, Find's arrows stepping
// through the changes, both versions in the readout, the flip and the list of
// changes downloaded.
//
// node compare_test.mjs --site build-web --diff build/lev2bmp-diff
//     --fixtures build/tests/web/web_levels [--screenshots docs]
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';

import { endIfNotFinished, launchBrowser } from './browser.mjs';
import { serveFolder } from './serve.mjs';

const { values: options } = parseArgs({
  options: {
    site: { type: 'string', default: 'build-web' },
    diff: { type: 'string', default: 'build/lev2bmp-diff' },
    fixtures: { type: 'string', default: 'build/tests/web/web_levels' },
    browser: { type: 'string' },
    screenshots: { type: 'string' },
  },
});

const TimeLimitMs = 120_000;
endIfNotFinished('compare test', TimeLimitMs);

const scratch = mkdtempSync(join(tmpdir(), 'lev2bmp-compare-'));
const fixtures = join(scratch, 'fixtures');
const wrote = spawnSync(resolve(options.fixtures), [fixtures], { encoding: 'utf8' });
assert.equal(wrote.status, 0, `web_levels failed: ${wrote.stderr}`);
const compared = join(fixtures, 'compare');

// Each pair: the level's name in both folders, and the exit status
// lev2bmp-diff must give (0 the same, 1 they differ).
const Pairs = [
  { title: 'the same level', level: 'SAME001.VW1', status: 0 },
  { title: 'one tile changed', level: 'TILE001.VW1', status: 1 },
  { title: 'one sprite code changed', level: 'CODE001.VW1', status: 1 },
  { title: 'a tile\'s graphics redrawn', level: 'GFXTILE.WX1', status: 1 },
  { title: 'different sizes', level: 'SIZE001.VW1', status: 1 },
];

// The level file and its folder's graphics files, as [name, base64] pairs.
const filesOf = (folder, level) => [level, ...['EGAHEAD', 'EGALATCH', 'EGASPRIT'].map((stem) => `${stem}.${level.slice(-3)}`)]
  .map((name) => [name, readFileSync(join(compared, folder, name)).toString('base64')]);

// What lev2bmp-diff prints, read back into the shape compare() resolves to.
function expectedFrom(text) {
  const expected = { changes: [], text };
  for (const line of text.split('\n').filter(Boolean)) {
    const words = line.split(' ');
    const numbers = words.filter((word) => /^-?\d+$/.test(word)).map(Number);
    if (words[0] === 'size') {
      expected.size = { old: { width: numbers[0], height: numbers[1] }, new: { width: numbers[2], height: numbers[3] } };
      expected.onlyOld = [];
      expected.onlyNew = [];
    } else if (words[0] === 'only') {
      const [x, y, width, height] = numbers;
      expected[words[1] === 'old' ? 'onlyOld' : 'onlyNew'].push({ x, y, width, height });
    } else {
      const [x, y, oldValue = null, newValue = null] = numbers;
      expected.changes.push({ x, y, kind: words[2], old: oldValue, new: newValue });
    }
  }
  return expected;
}

const checks = [];
async function check(title, test) {
  checks.push(title);
  try {
    await test();
  } catch (error) {
    console.error(`compare test: FAILED: ${title}`);
    throw error;
  }
}

const programRuns = new Map(Pairs.map((pair) => {
  const run = spawnSync(resolve(options.diff), [`old/${pair.level}`, `new/${pair.level}`], { cwd: compared, encoding: 'latin1' });
  return [pair.level, run];
}));
for (const pair of Pairs) {
  const run = programRuns.get(pair.level);
  await check(`${pair.title}: lev2bmp-diff's exit status and silence on standard error`, () => {
    assert.equal(run.status, pair.status, run.stderr);
    assert.equal(run.stderr, '');
    assert.equal(run.stdout === '', pair.status === 0, run.stdout);
  });
}

const server = await serveFolder(options.site, { mount: '/compare/', lifetimeMs: TimeLimitMs });
const { browser, profile } = await launchBrowser(options.browser);

try {
  const page = await browser.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(`${server.url}index.html`, { waitUntil: 'load' });
  await page.waitForFunction(() => window.lev2bmp && typeof window.lev2bmp.compare === 'function');
  // Files made in the page, and a conversion of them.
  await page.evaluate(() => {
    const bytesOf = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    window.convertFiles = (level, files) => window.lev2bmp.convert(level, files.map(([name, b64]) => new File([bytesOf(b64)], name)));
    window.refusal = (promise) => promise.then(() => 'resolved', (error) => `${error.name}: ${error.message}`);
  });

  // Every pair's two levels converted first, all held at once, then compared.
  const results = await page.evaluate(async (pairs) => {
    const converted = [];
    for (const { level, oldFiles, newFiles } of pairs) {
      converted.push([await window.convertFiles(level, oldFiles), await window.convertFiles(level, newFiles)]);
    }
    const out = [];
    for (const [a, b] of converted) {
      const result = await window.lev2bmp.compare(a, b);
      out.push({ keys: Object.keys(result).sort(), ...result, statuses: [a.exitStatus, b.exitStatus] });
    }
    await Promise.all(converted.flat().map((result) => result.release()));
    return out;
  }, Pairs.map((pair) => ({ level: pair.level, oldFiles: filesOf('old', pair.level), newFiles: filesOf('new', pair.level) })));

  for (const [i, pair] of Pairs.entries()) {
    const result = results[i];
    const run = programRuns.get(pair.level);
    const expected = expectedFrom(run.stdout);
    const level = JSON.parse(wrote.stdout);
    await check(`${pair.title}: compare() gives lev2bmp-diff's changes, sizes and text`, () => {
      assert.deepEqual(result.statuses, [0, 0], 'both levels convert');
      const sized = pair.level.startsWith('SIZE');
      assert.deepEqual(result.keys, sized ? ['changes', 'height', 'onlyNew', 'onlyOld', 'size', 'text', 'width']
        : ['changes', 'height', 'text', 'width']);
      assert.equal(result.text, run.stdout);
      assert.deepEqual(result.changes, expected.changes);
      assert.deepEqual([result.size, result.onlyOld, result.onlyNew], [expected.size, expected.onlyOld, expected.onlyNew]);
      // The cells both levels have.
      assert.deepEqual([result.width, result.height], sized ? [level.width - 2, level.height] : [level.width, level.height]);
    });
  }
  const [, tile, code, pixels, size] = results;
  await check('what each change says: the numbers of a tile and a code, none for pixels, the rectangles of the sizes', () => {
    assert.deepEqual(results[0].changes, []);
    assert.deepEqual(tile.changes, [{ x: 4, y: 2, kind: 'tile', old: 26, new: 33 }]);
    assert.deepEqual(code.changes, [{ x: 10, y: 8, kind: 'code', old: 0, new: 1 }]);
    assert.ok(pixels.changes.length > 1 && pixels.changes.every((change) => change.kind === 'pixels' && change.old === null
      && change.new === null), JSON.stringify(pixels.changes));
    assert.deepEqual(size.size, { old: { width: 20, height: 12 }, new: { width: 18, height: 14 } });
    assert.deepEqual(size.onlyOld, [{ x: 18, y: 0, width: 2, height: 12 }]);
    assert.deepEqual(size.onlyNew, [{ x: 0, y: 12, width: 18, height: 2 }]);
  });

  // Refusals: something that is no result, a result released, a run that
  // never read its level, and two lifetimes of the worker.
  const tilePair = { level: 'TILE001.VW1', oldFiles: filesOf('old', 'TILE001.VW1'), newFiles: filesOf('new', 'TILE001.VW1') };
  const refusals = await page.evaluate(async ({ level, oldFiles, newFiles }) => {
    const a = await window.convertFiles(level, oldFiles);
    const b = await window.convertFiles(level, newFiles);
    const noLevel = await window.convertFiles('NOSUCH1.VW1', oldFiles.slice(1));
    const seen = {
      notResults: await window.refusal(window.lev2bmp.compare({ plan: a.plan }, b)),
      noLevel: await window.refusal(window.lev2bmp.compare(a, noLevel)),
    };
    await b.release();
    seen.newReleased = await window.refusal(window.lev2bmp.compare(a, b));
    seen.stillWorks = (await window.lev2bmp.compare(a, a)).changes.length;
    await a.release();
    seen.oldReleased = await window.refusal(window.lev2bmp.compare(a, a));
    // With no plan held and no call for a second, the worker goes; the next
    // conversion starts a new one, whose plan numbers are its own.
    await new Promise((done) => setTimeout(done, 2500));
    const c = await window.convertFiles(level, newFiles);
    seen.twoLifetimes = await window.refusal(window.lev2bmp.compare(a, c));
    await c.release();
    return seen;
  }, tilePair);
  await check('compare() refuses what is no result of convert(), a run without its level, and a released result', () => {
    assert.equal(refusals.notResults, 'TypeError: lev2bmp.compare: both must be results of convert()');
    assert.equal(refusals.noLevel, 'Error: lev2bmp.compare: the new level\'s run ended before it read the level');
    assert.equal(refusals.newReleased, 'Error: lev2bmp.compare: the new result has been released');
    assert.equal(refusals.stillWorks, 0, 'a level compared with itself');
    assert.equal(refusals.oldReleased, 'Error: lev2bmp.compare: the old result has been released');
  });
  await check('compare() refuses two results of different lifetimes of the worker', () => {
    assert.match(refusals.twoLifetimes, /^Error: lev2bmp\.compare: the two results come from different lifetimes of the converter's worker/);
  });
  // A result released while its bitmap is streamed: the stream's next band
  // is refused, and that must not cost the other results their plans, nor
  // let a later result's plan number name an earlier one's level.
  const large = ['OVER512.VW1', 'EGAHEAD.VW1', 'EGALATCH.VW1', 'EGASPRIT.VW1']
    .map((name) => [name, readFileSync(join(fixtures, name)).toString('base64')]);
  const afterStream = await page.evaluate(async ({ level, oldFiles, newFiles }, large) => {
    await new Promise((done) => setTimeout(done, 2500)); // a new worker from here on
    const a = await window.convertFiles(level, oldFiles);
    const big = await window.convertFiles('OVER512.VW1', large);
    const reader = big.bitmapStream().getReader();
    await reader.read();
    await big.release();
    let streamEnd = 'ended';
    for (let i = 0; i < 3 && streamEnd === 'ended'; i += 1) {
      streamEnd = await reader.read().then(({ done }) => (done ? 'done' : 'ended'), (error) => error.message);
    }
    const b = await window.convertFiles(level, newFiles);
    const changes = await window.lev2bmp.compare(a, b).then((result) => result.changes, (error) => error.message);
    await Promise.all([a.release(), b.release()]);
    return { streamEnd, changes };
  }, tilePair, large);
  await check('a result released while its bitmap streams leaves the other results\' plans as they were', () => {
    assert.equal(afterStream.streamEnd, 'the result has been released');
    assert.deepEqual(afterStream.changes, [{ x: 4, y: 2, kind: 'tile', old: 26, new: 33 }]);
  });

  // ---- the page's own comparison, as a user clicks ----
  await page.setViewport({ width: 1200, height: 900 });
  await page.goto(`${server.url}index.html`, { waitUntil: 'load' });
  const input = await page.$('#pick-folder');
  await input.uploadFile(compared);
  await page.waitForSelector('#progress[data-state=done]', { timeout: 60_000 });
  const keyOf = (folder, level) => `compare/${folder}/${level}`;
  // Shows the old level, compares it with the new one, and waits for the count.
  const compareInPage = async (level) => {
    await page.click(`#level-list button[data-key="${keyOf('old', level)}"]`);
    await page.waitForSelector(`#viewer[data-level="${level}"] #picture-area:not([hidden])`);
    await page.waitForSelector('#compare-box:not([hidden])');
    await page.select('#compare', keyOf('new', level));
    await page.waitForFunction(() => {
      const text = document.getElementById('diff-info').textContent;
      return text !== '' && text !== 'Comparing…';
    });
    return page.$eval('#diff-info', (box) => box.textContent);
  };
  const state = () => page.evaluate(() => {
    const viewport = document.getElementById('viewport');
    return { ...viewport.lev2bmpView.viewState(), readout: document.getElementById('cell-info').textContent };
  });
  const choices = await page.$$eval('#compare option', (options) => options.map((option) => option.value));
  const counts = {};
  for (const level of ['SAME001.VW1', 'TILE001.VW1', 'CODE001.VW1', 'SIZE001.VW1']) counts[level] = await compareInPage(level);
  await check('#compare offers "none" first, then every other level converted', () => {
    assert.equal(choices[0], '');
    const levels = Pairs.flatMap((pair) => [keyOf('old', pair.level), keyOf('new', pair.level)]);
    const offered = choices.slice(1);
    assert.equal(new Set(offered).size, offered.length, offered.join(' '));
    assert.ok(offered.every((key) => levels.includes(key)), offered.join(' '));
    assert.equal(choices.length, levels.length, 'none, and every level but the one shown');
  });
  await check('#diff-info counts the cells that differ by kind, in its own words', () => {
    assert.deepEqual(counts, {
      'SAME001.VW1': 'The levels draw the same.',
      'TILE001.VW1': '1 cell differs: 1 tile',
      'CODE001.VW1': '1 cell differs: 1 sprite code',
      'SIZE001.VW1': `The sizes differ: 20 × 12 cells, now 18 × 14. ${counts['SIZE001.VW1'].split('. ').pop()}`,
    });
    assert.match(counts['SIZE001.VW1'], /^The sizes differ: 20 × 12 cells, now 18 × 14\. (The cells both have draw the same\.|\d+ cells? differs?: .*)$/);
  });

  // A tile's graphics redrawn: many cells, all pixels only; the arrows go
  // through them in map order, each cell once, and round.
  const pixelsLine = await compareInPage('GFXTILE.WX1');
  const programCells = [];
  for (const { x, y } of expectedFrom(programRuns.get('GFXTILE.WX1').stdout).changes) {
    if (!programCells.some((cell) => cell.c === x && cell.r === y)) programCells.push({ c: x, r: y });
  }
  programCells.sort((a, b) => a.r - b.r || a.c - b.c);
  const visited = [];
  for (let i = 0; i < programCells.length + 1; i += 1) {
    await page.click('#find-next');
    visited.push((await state()).cursor);
  }
  await page.click('#find-previous');
  const back = (await state()).cursor;
  await check('a redrawn tile: every changed cell counted under pixels only', () => {
    assert.equal(pixelsLine, `${programCells.length} cells differ: ${programCells.length} pixels only`);
  });
  await check('the Find arrows step the cursor through the changed cells in map order, and round', () => {
    assert.deepEqual(visited, [...programCells, programCells[0]]);
    assert.deepEqual(back, programCells[programCells.length - 1]);
  });

  // One tile changed: the readout gives both versions; the flip shows the
  // new level at the same cell and zoom, and f flips back.
  await compareInPage('TILE001.VW1');
  await page.click('#zoom button[data-zoom="2"]');
  await page.click('#find-next');
  const before = await state();
  const colourAt = () => page.evaluate(() => document.getElementById('viewport').lev2bmpView.coloursAt([[4 * 16 + 8, 2 * 16 + 8]])[0]);
  const oldColour = await colourAt();
  await page.click('#flip');
  await page.waitForSelector('#viewer[data-flipped]');
  const flipped = await state();
  const newColour = await colourAt();
  const flippedLabel = await page.$eval('#flip', (button) => [button.textContent, button.getAttribute('aria-pressed')]);
  if (options.screenshots) await page.screenshot({ path: join(resolve(options.screenshots), 'web-compare.png') });
  await page.focus('#viewport');
  await page.keyboard.press('f');
  await page.waitForSelector('#viewer:not([data-flipped])');
  const flippedBack = await state();
  await check('the readout gives both versions of the changed cell under the cursor', () => {
    assert.deepEqual(before.cursor, { c: 4, r: 2 });
    assert.match(before.readout, /^cell 4, 2 · tile 26 · .* · tile 26 -> 33 · /);
  });
  await check('the flip shows the other level at the same cell and zoom, and f flips back', () => {
    for (const at of [flipped, flippedBack]) {
      assert.deepEqual([at.scale, at.fit, at.cursor, at.x, at.y], [before.scale, before.fit, before.cursor, before.x, before.y]);
    }
    assert.match(flipped.readout, /^cell 4, 2 · tile 33 · .* · tile 26 -> 33 · /);
    assert.deepEqual(flippedLabel, [`Flip (showing ${keyOf('new', 'TILE001.VW1')})`, 'true']);
    assert.notDeepEqual(newColour, oldColour, 'the picture at the cell is the new level\'s');
    assert.match(flippedBack.readout, /^cell 4, 2 · tile 26 · /);
  });
  // Side by side: the new level in a second viewport, locked to the first.
  const views = () => page.evaluate(() => {
    const of = (id) => {
      const { x, y, scale, fit, cursor } = document.getElementById(id).lev2bmpView.viewState();
      return { x, y, scale, fit, cursor };
    };
    return { main: of('viewport'), side: of('side-viewport') };
  });
  const settle = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.click('#side-by-side');
  await page.waitForSelector('#side-frame:not([hidden])');
  await settle();
  const sideOpened = await views();
  await page.click('#zoom button[data-zoom="4"]');
  await settle();
  const sideZoomed = await views();
  await page.evaluate(() => { document.getElementById('side-viewport').scrollLeft += 40; });
  await settle();
  const sidePanned = await views();
  await page.click('#goto', { count: 3 });
  await page.keyboard.type('6, 3');
  await page.keyboard.press('Enter');
  await settle();
  const sideWent = await views();
  const sideColours = await page.evaluate(() => document.getElementById('side-viewport').lev2bmpView.coloursAt([[4 * 16 + 8, 2 * 16 + 8]])[0]);
  await page.click('#side-by-side');
  await settle();
  const sideEnded = await page.evaluate(() => ({
    hidden: document.getElementById('side-frame').hidden,
    canvas: document.getElementById('side-picture').width * document.getElementById('side-picture').height,
  }));
  // Back to the view the checks below start from.
  await page.click('#zoom button[data-zoom="2"]');
  await page.click('#goto', { count: 3 });
  await page.keyboard.type('4, 2');
  await page.keyboard.press('Enter');
  await settle();
  await check('side by side: both viewports keep the same cell and zoom, each its own level', () => {
    // The middles of the two views may part by less than a pixel where their
    // widths round the scroll apart.
    const near = ({ x, y, ...rest }) => ({ ...rest, x: Math.floor(x / 2), y: Math.floor(y / 2) });
    for (const at of [sideOpened, sideZoomed, sidePanned, sideWent]) {
      assert.ok(Math.abs(at.side.x - at.main.x) <= 1 && Math.abs(at.side.y - at.main.y) <= 1, JSON.stringify(at));
      assert.deepEqual({ ...near(at.side), x: 0, y: 0 }, { ...near(at.main), x: 0, y: 0 });
    }
    assert.equal(sideZoomed.main.scale, 4);
    assert.notEqual(sidePanned.main.x, sideZoomed.main.x, 'a pan of the second moves the first');
    assert.deepEqual(sideWent.main.cursor, { c: 6, r: 3 });
    assert.deepEqual(sideColours, newColour, 'the second viewport shows the new level');
    assert.deepEqual(sideEnded, { hidden: true, canvas: 0 });
  });
  const list = await page.evaluate(async () => {
    const link = document.getElementById('download-diff');
    const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    return { name: link.download, hidden: link.hidden, text: String.fromCharCode(...bytes) };
  });
  await check('the list of changes downloads as lev2bmp-diff prints it', () => {
    assert.deepEqual(list, { name: 'TILE001.VW1-TILE001.VW1.diff.txt', hidden: false, text: programRuns.get('TILE001.VW1').stdout });
  });
  await page.select('#compare', '');
  const ended = await page.evaluate(() => ({
    info: document.getElementById('diff-info').textContent,
    flip: document.getElementById('flip').disabled,
    list: document.getElementById('download-diff').hidden,
  }));
  await check('"none" ends the comparison', () => assert.deepEqual(ended, { info: '', flip: true, list: true }));
  // Another level shown ends the comparison, flipped or not.
  await compareInPage('CODE001.VW1');
  await page.click('#flip');
  await page.waitForSelector('#viewer[data-flipped]');
  await page.click(`#level-list button[data-key="${keyOf('old', 'SAME001.VW1')}"]`);
  await page.waitForSelector('#viewer[data-level="SAME001.VW1"] #picture-area:not([hidden])');
  const another = await page.evaluate(() => ({
    info: document.getElementById('diff-info').textContent,
    chosen: document.getElementById('compare').value,
    flipped: 'flipped' in document.getElementById('viewer').dataset,
    readout: document.getElementById('cell-info').textContent,
  }));
  await page.click('#find-next');
  const afterStep = await page.$eval('#cell-info', (box) => box.textContent);
  await check('another level shown ends the comparison: no count, "none", no flip, the arrows Find again', () => {
    // A level of the same size opens at the cell shown before, now without the other version.
    assert.deepEqual(another, { info: '', chosen: '', flipped: false, readout: 'cell 4, 2 · tile 26 · sprite code 0 · pixel 64, 32' });
    assert.equal(afterStep, another.readout, 'Find with nothing asked for moves nowhere');
  });
  await check('no errors on the page', () => assert.deepEqual(pageErrors, []));
} finally {
  await browser.close();
  await server.close();
  rmSync(profile, { recursive: true, force: true });
  rmSync(scratch, { recursive: true, force: true });
}
console.log(`compare test: ${checks.length} checks passed`);
