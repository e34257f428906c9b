// Headless Chromium as every browser script here starts it: the browser named,
// or the one find_browser.mjs finds; a profile of its own, which the caller
// removes; and the flags that keep it off this machine's closed network (and,
// for root only, without its sandbox, without which it will not start). Also
// the time limit each browser test ends itself by.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

import { findBrowser } from './find_browser.mjs';

/// Starts the browser; resolves to {browser, profile}. Rejects when no
/// browser is found or it does not start.
export async function launchBrowser(executablePath) {
  const profile = mkdtempSync(join(tmpdir(), 'lev2bmp-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: executablePath ?? findBrowser(),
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
  return { browser, profile };
}

/// Ends the process with status 1, saying so on standard error, if it is
/// still running timeLimitMs from now; keeps nothing else alive.
export function endIfNotFinished(what, timeLimitMs) {
  const watchdog = setTimeout(() => {
    console.error(`${what}: not finished after ${timeLimitMs / 1000} s`);
    process.exit(1);
  }, timeLimitMs);
  watchdog.unref();
}
