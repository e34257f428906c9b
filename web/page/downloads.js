// Downloads: a link that offers a Blob under a name, a Blob saved at once, and
// one zip of many pictures. The zip library (fflate.js, beside the page) is
// loaded at the first zip.
import { loadScript } from './scripts.js';

/// Entry names for paths (their folders kept), ".partial" added where asked;
/// names that a case-blind file system would take as one get a number. Pure.
export function zipNames(pictures) {
  const taken = new Set();
  return pictures.map(({ path, partial }) => {
    const mark = partial ? '.partial' : '';
    let base = `${path}${mark}`;
    for (let n = 2; taken.has(base.toLowerCase()); n += 1) base = `${path} (${n})${mark}`;
    taken.add(base.toLowerCase());
    return base;
  });
}

/// Links whose object URLs are released together, when the links are offered anew.
export function createLinks() {
  let urls = [];
  return {
    /// Points link at blob, to be saved as name.
    offer(link, blob, name) {
      const url = URL.createObjectURL(blob);
      urls.push(url);
      link.href = url;
      link.download = name;
    },
    /// Releases every URL offered so far.
    release() {
      for (const url of urls) URL.revokeObjectURL(url);
      urls = [];
    },
  };
}

/// Saves blob as name, as a click on a download link would.
export function saveBlob(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
}

/// A zip (a Blob) of entries {name, bytes, packed}, taken in order: bytes is
/// a Uint8Array or a Blob, or a function giving a promise of one, called
/// when its turn comes; packed entries (a PNG) are stored, the others deflated.
/// onEntry(entry, i) is told before entry i. Rejects when the library cannot be
/// loaded or an entry's bytes cannot be made.
export async function makeZip(entries, onEntry = () => {}) {
  const fflate = await loadScript('fflate.js', 'fflate', 'the zip library');
  const chunks = [];
  await new Promise((ok, fail) => {
    const zip = new fflate.Zip((error, chunk, final) => {
      if (error) fail(error);
      else {
        chunks.push(chunk);
        if (final) ok();
      }
    });
    (async () => {
      for (const [i, entry] of entries.entries()) {
        onEntry(entry, i);
        const given = typeof entry.bytes === 'function' ? await entry.bytes() : entry.bytes;
        const bytes = given instanceof Blob ? new Uint8Array(await given.arrayBuffer()) : given;
        if (entry.packed) {
          const file = new fflate.ZipPassThrough(entry.name);
          zip.add(file);
          file.push(bytes, true);
        } else {
          // Bitmaps shrink a great deal. The deflate worker takes over the
          // buffer it is given, so it gets a copy.
          const file = new fflate.AsyncZipDeflate(entry.name, { level: 6 });
          zip.add(file);
          file.push(bytes.slice(), true);
        }
      }
      zip.end();
    })().catch(fail);
  });
  return new Blob(chunks, { type: 'application/zip' });
}
