// find_browser.mjs against fake browsers in a scratch folder: each way a
// browser is found, the order of the ways, Ubuntu's stub passed over, and
// what is said when there is none. node --test tests/web/find_browser_test.mjs
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { findBrowser, HowToGetOne } from './find_browser.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'lev2bmp-find-browser-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

// What each kind of fake does when asked --version.
const Scripts = {
  browser: '#!/bin/sh\necho "Chromium 120.0.6099.224 built on Debian"\n',
  stub: '#!/bin/sh\necho "Command \'$0\' requires the chromium snap to be installed." >&2\nexit 1\n',
  silent: '#!/bin/sh\nexit 0\n',
};

let caseNumber = 0;
// A root folder and a PATH folder holding the fakes named, as
// { 'usr/bin/chromium': 'browser', 'path/google-chrome': 'stub', ... };
// 'plain' is a file that is not executable.
function makeCase(fakes) {
  const root = join(scratch, `case-${caseNumber++}`);
  mkdirSync(join(root, 'path'), { recursive: true });
  for (const [place, kind] of Object.entries(fakes)) {
    const path = join(root, place);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, Scripts[kind] ?? Scripts.browser);
    chmodSync(path, kind === 'plain' ? 0o644 : 0o755);
  }
  return root;
}

const cases = [
  { what: 'CHROME first of all', fakes: { 'usr/bin/chromium': 'browser', 'named/chrome': 'browser', 'named/other': 'browser' },
    env: { CHROME: 'named/chrome', CHROMIUM: 'named/other' }, found: 'named/chrome' },
  { what: 'CHROMIUM when CHROME is not set', fakes: { 'usr/bin/chromium': 'browser', 'named/other': 'browser' },
    env: { CHROMIUM: 'named/other' }, found: 'named/other' },
  { what: 'an empty CHROME counts as unset', fakes: { 'usr/bin/chromium': 'browser' },
    env: { CHROME: '' }, found: 'usr/bin/chromium' },
  { what: 'Debian\'s chromium', fakes: { 'usr/bin/chromium': 'browser', 'usr/bin/chromium-browser': 'browser' },
    found: 'usr/bin/chromium' },
  { what: 'a chromium-browser that answers --version', fakes: { 'usr/bin/chromium-browser': 'browser', 'snap/bin/chromium': 'browser' },
    found: 'usr/bin/chromium-browser' },
  { what: 'Ubuntu\'s stub passed over for the snap', fakes: { 'usr/bin/chromium-browser': 'stub', 'snap/bin/chromium': 'browser' },
    found: 'snap/bin/chromium' },
  { what: 'a chromium-browser that names no browser is passed over', fakes: { 'usr/bin/chromium-browser': 'silent', 'path/google-chrome': 'browser' },
    found: 'path/google-chrome' },
  { what: 'the snap', fakes: { 'snap/bin/chromium': 'browser', 'path/google-chrome': 'browser' },
    found: 'snap/bin/chromium' },
  { what: 'a chromium that is no program is passed over', fakes: { 'usr/bin/chromium': 'plain', 'path/chrome-headless-shell': 'browser' },
    found: 'path/chrome-headless-shell' },
  { what: 'google-chrome on the PATH before chrome-headless-shell', fakes: { 'path/chrome-headless-shell': 'browser', 'later/google-chrome': 'browser' },
    path: ['path', 'later'], found: 'later/google-chrome' },
  { what: 'chrome-headless-shell on the PATH', fakes: { 'path/chrome-headless-shell': 'browser' },
    found: 'path/chrome-headless-shell' },
];

for (const c of cases) {
  test(c.what, () => {
    const root = makeCase(c.fakes);
    const env = { PATH: (c.path ?? ['path']).map((folder) => join(root, folder)).join(':') };
    for (const [name, value] of Object.entries(c.env ?? {})) env[name] = value === '' ? '' : join(root, value);
    assert.equal(findBrowser({ env, root }), join(root, c.found));
  });
}

test('none at all: how to get one, npx among the ways', () => {
  const root = makeCase({ 'usr/bin/chromium-browser': 'stub' });
  assert.throws(() => findBrowser({ env: { PATH: join(root, 'path') }, root }), { message: HowToGetOne });
  assert.match(HowToGetOne, /npx @puppeteer\/browsers install chrome-headless-shell@stable/);
  assert.match(HowToGetOne, /CHROME=/);
});

test('a variable that names no program is an error, not passed over', () => {
  const root = makeCase({ 'usr/bin/chromium': 'browser', 'named/plain': 'plain' });
  for (const [variable, value] of [['CHROME', 'named/missing'], ['CHROMIUM', 'named/plain']]) {
    const env = { PATH: join(root, 'path'), [variable]: join(root, value) };
    assert.throws(() => findBrowser({ env, root }), { message: `${variable} names ${join(root, value)}, which is not a program that can be run` });
  }
});

test('as a command: the path on stdout, or the way to get one and status 1', () => {
  const script = join(dirname(fileURLToPath(import.meta.url)), 'find_browser.mjs');
  const root = makeCase({ 'named/chrome': 'browser' });
  const found = spawnSync(process.execPath, [script], { encoding: 'utf8', env: { PATH: '', CHROME: join(root, 'named/chrome') } });
  assert.equal(found.status, 0, found.stderr);
  assert.equal(found.stdout, `${join(root, 'named/chrome')}\n`);
  const missing = spawnSync(process.execPath, [script], { encoding: 'utf8', env: { PATH: '', CHROME: join(root, 'named/none') } });
  assert.equal(missing.status, 1);
  assert.equal(missing.stdout, '');
  assert.equal(missing.stderr, `find_browser: CHROME names ${join(root, 'named/none')}, which is not a program that can be run\n`);
});
