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

/// Pushes bytes (a Uint8Array, or a ReadableStream of them, read a chunk at a
/// time) into file (a zip entry with push(chunk, final)), each chunk as a copy
/// (the deflate worker takes over the buffer it is given); the last push,
/// empty for no bytes at all, says it is the end. Rejects as the stream does.
export async function pushAll(file, bytes) {
  if (!(bytes instanceof ReadableStream)) {
    file.push(bytes.slice(), true);
    return;
  }
  const reader = bytes.getReader();
  let held = null;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    if (held) file.push(held.slice(), false);
    held = value;
  }
  file.push(held ? held.slice() : new Uint8Array(0), true);
}

/// A zip (a Blob) of entries {name, bytes, packed}, taken in order: bytes is
/// a Uint8Array, a Blob or a ReadableStream of Uint8Arrays, or a function
/// giving one or a promise of one, called when its turn comes; packed entries
/// (a PNG) are stored, the others deflated, a stream chunk by chunk, so that
/// a bitmap drawn band by band is never whole in memory. onEntry(entry, i) is
/// told before entry i. Rejects when the library cannot be loaded or an
/// entry's bytes cannot be made.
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
        // Bitmaps shrink a great deal; a PNG is packed already.
        const file = entry.packed ? new fflate.ZipPassThrough(entry.name)
          : new fflate.AsyncZipDeflate(entry.name, { level: 6 });
        zip.add(file);
        await pushAll(file, bytes);
      }
      zip.end();
    })().catch(fail);
  });
  return new Blob(chunks, { type: 'application/zip' });
}
