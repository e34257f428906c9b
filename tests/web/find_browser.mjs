// Where the page's test and benchmark find a Chromium or Chrome to drive: the
// one named in the environment, else the first of the usual places that holds
// a browser. Debian installs /usr/bin/chromium; Ubuntu's apt gives
// /usr/bin/chromium-browser, which without its snap is only a stub that says
// to install the snap, so that one counts only when `--version` answers.
//
// node tests/web/find_browser.mjs prints the browser's path, or says how to
// get one and exits with status 1. tools/ensure-deps.sh looks in the same
// places, in the same order.
import { spawnSync } from 'node:child_process';
import { accessSync, constants, statSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { pathToFileURL } from 'node:url';

// The environment's names for a browser, in the order they are asked.
export const BrowserVariables = ['CHROME', 'CHROMIUM'];
// Absolute places, then names looked up on the PATH.
export const BrowserPlaces = ['/usr/bin/chromium', '/usr/bin/chromium-browser', '/snap/bin/chromium'];
export const BrowserCommands = ['google-chrome', 'chrome-headless-shell'];
// The places that may be a stub rather than a browser.
const MaybeStubs = new Set(['/usr/bin/chromium-browser']);

export const HowToGetOne =
  'no Chromium or Chrome found (looked for $CHROME, $CHROMIUM, ' +
  `${BrowserPlaces.join(', ')}, and ${BrowserCommands.join(' and ')} on the PATH). ` +
  'Install one (Debian: apt-get install chromium; Ubuntu: snap install chromium), ' +
  'or, on a machine with a network, fetch one with ' +
  '`npx @puppeteer/browsers install chrome-headless-shell@stable` ' +
  'and name it: CHROME=/path/to/chrome-headless-shell';

function isExecutableFile(path) {
  try {
    accessSync(path, constants.X_OK);
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

// A browser answers --version with a line of its name and version; the stub
// fails or says nothing of the kind.
function answersVersion(path) {
  const run = spawnSync(path, ['--version'], { encoding: 'utf8', timeout: 20_000 });
  return run.status === 0 && /\b(Chromium|Chrome)\b.*\d/.test(run.stdout);
}

/// The path of the browser to drive. `env` is the environment to read (the
/// process's own by default) and `root` a folder that stands in for / in the
/// absolute places (for tests). Throws an Error that says how to get one when
/// there is none, or when a variable names a file that is no program.
export function findBrowser({ env = process.env, root = '' } = {}) {
  for (const variable of BrowserVariables) {
    const named = env[variable];
    if (named === undefined || named === '') continue;
    if (!isExecutableFile(named)) {
      throw new Error(`${variable} names ${named}, which is not a program that can be run`);
    }
    return named;
  }
  for (const place of BrowserPlaces) {
    const path = root + place;
    if (isExecutableFile(path) && (!MaybeStubs.has(place) || answersVersion(path))) return path;
  }
  const folders = (env.PATH ?? '').split(delimiter).filter((folder) => folder !== '');
  for (const command of BrowserCommands) {
    for (const folder of folders) {
      const path = join(folder, command);
      if (isExecutableFile(path)) return path;
    }
  }
  throw new Error(HowToGetOne);
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  try {
    console.log(findBrowser());
  } catch (error) {
    console.error(`find_browser: ${error.message}`);
    process.exit(1);
  }
}
