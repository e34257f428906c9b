// Classic scripts that carry files inside them, for a page opened from disk,
// where nothing can be fetched but a <script> tag still loads:
//
// node tools/embed_site.mjs samples DIR OUTPUT.js
//     every file of DIR, as window.Lev2bmpSamples: [{name, base64}], in name order
// node tools/embed_site.mjs worker WORKER.js CONVERTER.js MODULE.wasm OUTPUT.js
//     the page's worker as one script, window.Lev2bmpDiskWorker: the
//     converter's script, then a stand-in for its factory that hands it the
//     module's bytes (so that it fetches nothing), then the worker, whose
//     importScripts of the converter is answered by what came before.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';

const [kind, ...args] = process.argv.slice(2);
const banner = '// Made by tools/embed_site.mjs at build time: edit its sources, not this.\n';

if (kind === 'samples' && args.length === 2) {
  const [dir, output] = args;
  const files = readdirSync(dir).sort().map((name) => ({ name, base64: readFileSync(join(dir, name)).toString('base64') }));
  writeFileSync(output, `${banner}window.Lev2bmpSamples = ${JSON.stringify(files, null, 1)};\n`);
} else if (kind === 'worker' && args.length === 4) {
  const [worker, converter, wasm, output] = args;
  const converterName = basename(converter);
  const source = [
    readFileSync(converter, 'utf8'),
    `(() => {
  const bytes = Uint8Array.from(atob(${JSON.stringify(readFileSync(wasm).toString('base64'))}), (c) => c.charCodeAt(0));
  const factory = createLev2bmp;
  createLev2bmp = (options = {}) => factory({ ...options, wasmBinary: bytes });
  const load = self.importScripts.bind(self);
  self.importScripts = (...urls) => load(...urls.filter((url) => url !== ${JSON.stringify(converterName)}));
})();`,
    readFileSync(worker, 'utf8'),
  ].join('\n');
  writeFileSync(output, `${banner}window.Lev2bmpDiskWorker = ${JSON.stringify(source)};\n`);
} else {
  console.error('usage: node tools/embed_site.mjs samples DIR OUTPUT.js\n' +
    '       node tools/embed_site.mjs worker WORKER.js CONVERTER.js MODULE.wasm OUTPUT.js');
  process.exit(2);
}
