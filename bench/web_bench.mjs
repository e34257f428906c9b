// node bench/web_bench.mjs --site build-web --level DIR [--runs N] [--program LEV2BMP]
//     [--fixtures WEB_LEVELS]:
// times the page's converter (window.lev2bmp.convert in headless Chromium, the
// files handed over as the page hands them) on the level that DIR holds
// (LEVEL01.BN1 and its graphics files, as `bench_lev2bmp --write DIR LEVEL`
// writes them), and, given the command-line program, that program on the same
// files, a page call and a program run by turns, for the ratio of the two.
// The page is given File objects of the files on disk: in one page the same
// ones every call, in another ones picked anew for every call. Given the
// browser test's level writer, it also shows its 2048 x 2047-cell level in the page at 1280 x 860: the time
// from the files given to the first picture, and the viewer's frame times
// (the work of one frame) for hover and for pan at 1:1. Prints medians in ms,
// the conversions' with their quartiles.
import { spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';

import { launchBrowser } from '../tests/web/browser.mjs';
import { serveFolder } from '../tests/web/serve.mjs';


const { values: options } = parseArgs({
  options: {
    site: { type: 'string', default: 'build-web' },
    level: { type: 'string' },
    runs: { type: 'string', default: '21' },
    program: { type: 'string' },
    fixtures: { type: 'string' },
    browser: { type: 'string' },
  },
});
if (!options.level) {
  console.error('usage: web_bench.mjs --site SITE --level DIR [--runs N] [--program LEV2BMP]');
  process.exit(2);
}
const runs = Math.max(1, Number(options.runs));
const sorted = (values) => [...values].sort((a, b) => a - b);
// The value below which a share q of values lies, read between neighbours.
function quantile(values, q) {
  const order = sorted(values);
  const at = (order.length - 1) * q;
  const below = Math.floor(at);
  const above = Math.min(order.length - 1, below + 1);
  return order[below] + (order[above] - order[below]) * (at - below);
}
const median = (values) => quantile(values, 0.5);
// "median (first quartile - third quartile)" in ms.
const spread = (values) => `${median(values).toFixed(2)} (${quantile(values, 0.25).toFixed(2)}-${quantile(values, 0.75).toFixed(2)})`;

const names = readdirSync(options.level).filter((name) => !name.endsWith('.BMP'));

const server = await serveFolder(options.site, { lifetimeMs: 600_000 });
const { browser, profile } = await launchBrowser(options.browser);
try {
  // Two pages, each with its converter: one given the same File objects of
  // the files on disk every call, picked once, as the page hands over the
  // files of a folder for each of its levels (the worker keeps the graphics
  // files' bytes from one call to the next, not the level file's); one given
  // File objects picked anew before every call, as when the files are given
  // again, where every file is read.
  const callers = [];
  for (const fresh of [false, true]) {
    const page = await browser.newPage();
    await page.goto(`${server.url}index.html`);
    await page.evaluate(() => {
      const input = Object.assign(document.createElement('input'), { type: 'file', multiple: true, id: 'bench-files' });
      input.hidden = true;
      document.body.append(input);
    });
    const picker = await page.$('#bench-files');
    const pick = async () => {
      await picker.uploadFile(...names.map((name) => resolve(options.level, name)));
      await page.evaluate(() => { window.benchInputs = [...document.getElementById('bench-files').files]; });
    };
    await pick();
    callers.push(async () => {
      if (fresh) await pick();
      return page.evaluate(async () => {
        const start = performance.now();
        const result = await window.lev2bmp.convert('LEVEL01.BN1', window.benchInputs);
        const taken = performance.now() - start;
        if (result.exitStatus !== 0) throw new Error(`exit status ${result.exitStatus}`);
        await result.release();
        return taken;
      });
    });
  }
  const dir = options.program ? mkdtempSync(join(tmpdir(), 'lev2bmp-web-bench-')) : null;
  if (dir) cpSync(options.level, dir, { recursive: true });
  const programRun = () => {
    if (!dir) return null;
    const start = performance.now();
    const run = spawnSync(resolve(options.program), ['LEVEL01.BN1'], { cwd: dir, stdio: 'ignore' });
    const taken = performance.now() - start;
    if (run.status !== 0) throw new Error(`${options.program} failed`);
    return taken;
  };
  // The first calls load the converters and warm all up; then each page's
  // call followed by a program run, by turns, so that the host's drift hits
  // all alike. Each page's ratio is to the program run just after its call.
  const rounds = callers.map(() => ({ page: [], program: [], ratio: [] }));
  for (let i = 0; i < runs + 2; ++i) {
    for (const [which, call] of callers.entries()) {
      const pageMs = await call();
      const programMs = programRun();
      if (i < 2) continue;
      const times = rounds[which];
      times.page.push(pageMs);
      if (dir) {
        times.program.push(programMs);
        times.ratio.push(pageMs / programMs);
      }
    }
  }
  if (dir) rmSync(dir, { recursive: true, force: true });
  console.log(`${runs} rounds, median (quartiles) in ms:`);
  for (const [which, title] of ['the same File objects', 'new File objects each call'].entries()) {
    const times = rounds[which];
    let line = `  ${title}: page ${spread(times.page)}`;
    if (dir) {
      line += `, program ${spread(times.program)}, page / program: of the medians ` +
        `${(median(times.page) / median(times.program)).toFixed(2)}, of each round ${spread(times.ratio)}`;
    }
    console.log(line);
  }
  if (options.fixtures) await viewerTimes(browser);
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}

// The viewer on the 2048 x 2047-cell level of the browser test's writer.
async function viewerTimes(browser) {
  const dir = mkdtempSync(join(tmpdir(), 'lev2bmp-web-bench-large-'));
  try {
    const wrote = spawnSync(resolve(options.fixtures), [dir], { stdio: 'ignore' });
    if (wrote.status !== 0) throw new Error(`${options.fixtures} failed`);
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 860 });
    await page.goto(`${server.url}index.html`);
    await page.waitForFunction(() => window.lev2bmp && typeof window.lev2bmp.convert === 'function');
    const input = await page.$('#pick-files');
    const start = Date.now();
    await input.uploadFile(...['LARGE01.VW1', 'EGAHEAD.VW1', 'EGALATCH.VW1', 'EGASPRIT.VW1'].map((name) => join(dir, name)));
    await page.waitForFunction(() => document.getElementById('viewport').dataset.drawn === '32768x32752',
      { timeout: 120_000, polling: 'raf' });
    const firstPicture = Date.now() - start;
    await page.click('#zoom button[data-zoom="1"]');
    await page.click('#show-outlines');
    const frames = await page.evaluate(async (count) => {
      const viewport = document.getElementById('viewport');
      const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const box = viewport.getBoundingClientRect();
      viewport.scrollLeft = 10000;
      viewport.scrollTop = 10000;
      await frame();
      const hover = [];
      for (let i = 0; i < count; ++i) {
        viewport.dispatchEvent(new PointerEvent('pointermove', {
          clientX: box.left + 100 + 7 * i, clientY: box.top + 100 + 3 * i, pointerType: 'mouse', bubbles: true,
        }));
        await frame();
        hover.push(Number(viewport.dataset.frameMs));
      }
      const pan = [];
      for (let i = 0; i < count; ++i) {
        const before = viewport.scrollLeft;
        viewport.scrollLeft += 40;
        await frame();
        if (viewport.scrollLeft === before) throw new Error('the view did not move');
        pan.push(Number(viewport.dataset.frameMs));
      }
      return { hover, pan };
    }, runs);
    console.log(`2048 x 2047 cells: first picture ${firstPicture} ms after the files are given; ` +
      `frame at 1:1 with outlines, medians: hover ${median(frames.hover).toFixed(2)} ms, pan ${median(frames.pan).toFixed(2)} ms`);
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
