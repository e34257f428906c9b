// The page opened from disk (a file: URL), where a browser fetches nothing:
// not the worker's script, not the converter's .wasm, not a module. The page
// is one classic script already; here the worker that api.js starts is made
// from disk_worker.js (the worker, the converter and its module's bytes in
// one script, loaded by a <script> tag) through a blob URL.
import { loadScript } from './scripts.js';

/// Whether the page was opened from disk.
export function isOnDisk(location = window.location) {
  return location.protocol === 'file:';
}

/// What to do where the converter cannot start: said on the page itself.
export const DiskAdvice = 'This browser does not start the converter in a page opened from disk. ' +
  'Serve this folder instead, for example with "python3 -m http.server 8000" in it, and open ' +
  'http://127.0.0.1:8000/ (README.txt says more).';

let prepared = null;

/// Resolves once a page opened from disk can start its worker (at once from
/// a server); rejects when disk_worker.js cannot be loaded.
export function prepareWorker() {
  prepared ??= (async () => {
    if (!isOnDisk()) return;
    const source = await loadScript('disk_worker.js', 'Lev2bmpDiskWorker', 'the converter for a page opened from disk');
    const blobUrl = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const siteWorker = new URL('worker.js', document.baseURI).href;
    const SiteWorker = window.Worker;
    window.Worker = class extends SiteWorker {
      constructor(url, options) {
        super(String(url) === siteWorker ? blobUrl : url, options);
      }
    };
  })();
  prepared.catch(() => { prepared = null; });
  return prepared;
}
