// node bench/web_bench.mjs --site build-web --level DIR [--runs N] [--program LEV2BMP]:
// times the page's converter (window.lev2bmp.convert in headless Chromium, the
// files handed over as the page hands them) on the level that DIR holds
// (LEVEL01.BN1 and its graphics files, as `bench_lev2bmp --write DIR LEVEL`
// writes them), and, given the command-line program, that program on the same
// files, for the ratio of the two. Prints medians in ms.
import { spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';

import { serveFolder } from '../tests/web/serve.mjs';

// The browser test's own copy of the driver.
const require = createRequire(new URL('../tests/web/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

const { values: options } = parseArgs({
  options: {
    site: { type: 'string', default: 'build-web' },
    level: { type: 'string' },
    runs: { type: 'string', default: '21' },
    program: { type: 'string' },
    browser: { type: 'string' },
  },
});
if (!options.level) {
  console.error('usage: web_bench.mjs --site SITE --level DIR [--runs N] [--program LEV2BMP]');
  process.exit(2);
}
const runs = Math.max(1, Number(options.runs));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const names = readdirSync(options.level).filter((name) => !name.endsWith('.BMP'));
const files = names.map((name) => [name, [...readFileSync(join(options.level, name))]]);

const server = await serveFolder(options.site, { lifetimeMs: 600_000 });
const browser = await puppeteer.launch({
  executablePath: options.browser ?? (await import('../tests/web/find_browser.mjs')).findBrowser(),
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});
try {
  const page = await browser.newPage();
  await page.goto(`${server.url}index.html`);
  const times = await page.evaluate(async (given, count) => {
    const inputs = given.map(([name, bytes]) => new File([new Uint8Array(bytes)], name));
    // The first calls load the converter and warm it up.
    for (let i = 0; i < 2; ++i) await window.lev2bmp.convert('LEVEL01.BN1', inputs);
    const taken = [];
    for (let i = 0; i < count; ++i) {
      const start = performance.now();
      const result = await window.lev2bmp.convert('LEVEL01.BN1', inputs);
      taken.push(performance.now() - start);
      if (result.exitStatus !== 0) throw new Error(`exit status ${result.exitStatus}`);
    }
    return taken;
  }, files, runs);
  const page_ms = median(times);
  let line = `page ${page_ms.toFixed(2)} ms`;
  if (options.program) {
    const dir = mkdtempSync(join(tmpdir(), 'lev2bmp-web-bench-'));
    cpSync(options.level, dir, { recursive: true });
    const taken = [];
    for (let i = 0; i < runs + 2; ++i) {
      const start = performance.now();
      const run = spawnSync(resolve(options.program), ['LEVEL01.BN1'], { cwd: dir, stdio: 'ignore' });
      if (i >= 2) taken.push(performance.now() - start);
      if (run.status !== 0) throw new Error(`${options.program} failed`);
    }
    rmSync(dir, { recursive: true, force: true });
    const native = median(taken);
    line += `, program ${native.toFixed(2)} ms, page / program ${(page_ms / native).toFixed(2)}`;
  }
  console.log(`${runs} runs, medians: ${line}`);
} finally {
  await browser.close();
  server.close();
}
