// Saving a bitmap that is drawn band by band from the run's plan: straight
// into a file the user picks where the browser can write one as a stream
// (the File System Access API), so that the page never holds the whole file;
// otherwise as a Blob built from the bands, which the browser may keep on disk.

import { saveBlob } from '../page/downloads.js';

export async function saveBitmap(result, name, status) {
  const say = (text) => { if (status) status.textContent = text; };
  try {
    if (typeof window.showSaveFilePicker === 'function') {
      let handle;
      try {
        handle = await window.showSaveFilePicker({
          suggestedName: name,
          types: [{ description: 'Windows bitmap', accept: { 'image/bmp': ['.bmp'] } }],
        });
      } catch (error) {
        if (error && error.name === 'AbortError') return;
        handle = null;
      }
      if (handle) {
        say(`Saving ${name}…`);
        await result.bitmapStream().pipeTo(await handle.createWritable());
        say(`Saved ${name}`);
        return;
      }
    }
    say(`Drawing ${name}…`);
    saveBlob(await result.bitmapBlob(), name);
    say('');
  } catch (error) {
    say(`The bitmap could not be saved: ${error.message || error}`);
    throw error;
  }
}
