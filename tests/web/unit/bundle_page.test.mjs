// tools/bundle_page.mjs: modules joined into one classic script behave as
// the modules did, and a form it cannot join is refused, never joined wrong.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const tool = join(dirname(fileURLToPath(import.meta.url)), '../../../tools/bundle_page.mjs');

// Writes the modules ({path: text}) into a folder of their own and joins
// them from main.js; gives the tool's exit status, its error and the script.
function bundle(modules) {
  const folder = mkdtempSync(join(tmpdir(), 'lev2bmp-bundle-'));
  try {
    for (const [path, text] of Object.entries(modules)) {
      mkdirSync(dirname(join(folder, path)), { recursive: true });
      writeFileSync(join(folder, path), text);
    }
    const run = spawnSync(process.execPath, [tool, join(folder, 'main.js'), join(folder, 'out.js')], { encoding: 'utf8' });
    return { status: run.status, error: run.stderr, script: run.status === 0 ? readFileSync(join(folder, 'out.js'), 'utf8') : null };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// Runs a classic script; what it leaves in `window.seen`.
function runScript(script) {
  const window = { seen: [] };
  vm.runInNewContext(script, { window });
  return window.seen;
}

test('every import and export form the page may use, in the order of the imports', () => {
  const { status, error, script } = bundle({
    'main.js': [
      "import { twice, Base as Renamed } from './lib/maths.js';",
      "import * as words from './words.js';",
      "import greet, { name } from './greet.js';",
      "import shout from './shout.js';",
      "import './side.js';",
      'window.seen.push(twice(21), new Renamed().kind, words.hello, words.other, greet(name), shout("hi"));',
    ].join('\n'),
    'lib/maths.js': [
      'window.seen.push("maths");',
      'export function twice(x) { return 2 * x; }',
      'export class Base { get kind() { return "base"; } }',
    ].join('\n'),
    'words.js': "const hello = 'hello';\nconst inner = 'other';\nexport { hello, inner as other };\n",
    'greet.js': "export const name = 'page';\nexport default function greet(who) { return `hi ${who}`; }\n",
    'shout.js': 'export default (text) => text.toUpperCase();\n',
    'side.js': 'window.seen.push("side");\n',
  });
  assert.equal(status, 0, error);
  assert.deepEqual(runScript(script), ['maths', 'side', 42, 'base', 'hello', 'other', 'hi page', 'HI']);
  assert.doesNotMatch(script, /^\s*(import|export)\b/m);
});

test('a module imported twice runs once', () => {
  const { script } = bundle({
    'main.js': "import { a } from './a.js';\nimport { b } from './b.js';\nwindow.seen.push(a, b);\n",
    'a.js': "import { c } from './c.js';\nexport const a = c + 1;\n",
    'b.js': "import { c } from './c.js';\nexport const b = c + 2;\n",
    'c.js': "window.seen.push('c');\nexport const c = 10;\n",
  });
  assert.deepEqual(runScript(script), ['c', 11, 12]);
});

test('what cannot be joined is refused with its file and line', () => {
  const Cases = [
    [{ 'main.js': "import { x } from 'package';\n" }, /main\.js:1: "package" is not a file of the page/],
    [{ 'main.js': "\nexport { x } from './x.js';\n", 'x.js': 'export const x = 1;\n' }, /main\.js:2: cannot join this export/],
    [{ 'main.js': "import { a } from './a.js';\n", 'a.js': "import { b } from './main.js';\nexport const a = 1;\n" },
      /modules that import each other/],
    [{ 'main.js': "import { a } from '../outside.js';\n", '../outside.js': 'export const a = 1;\n' },
      /a module outside the page's folder/],
  ];
  for (const [modules, why] of Cases) {
    const { status, error } = bundle(modules);
    assert.equal(status, 1);
    assert.match(error, why);
  }
});
