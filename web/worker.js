// The page's worker: holds one instance of the converter (lev2bmp.js and its
// .wasm) and answers api.js's calls one message at a time.
'use strict';

importScripts('lev2bmp.js');

let converter = null;

function loadConverter() {
  if (converter === null) {
    converter = createLev2bmp().catch((error) => {
      converter = null;
      throw error;
    });
  }
  return converter;
}

// One character per byte: the output exactly, whatever bytes it holds.
function byteString(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return text;
}

async function convert(module, levelName, files) {
  const inputs = await Promise.all(files.map(async (file) => ({
    name: file.name,
    bytes: new Uint8Array(await file.arrayBuffer()),
  })));
  let run;
  try {
    run = module.convert(levelName, inputs);
  } catch (error) {
    // The module aborted and cannot be trusted again: the next call loads a new one.
    converter = null;
    throw error;
  }
  if (run.failure !== undefined) throw new Error(run.failure);
  return {
    bitmapName: run.bitmapName,
    bitmap: run.bitmap,
    console: byteString(run.console),
    errors: byteString(run.errors),
    exitStatus: run.exitStatus,
  };
}

self.onmessage = async ({ data }) => {
  try {
    const module = await loadConverter();
    if (data.kind === 'graphicsFiles') {
      self.postMessage({ id: data.id, result: data.levelNames.map((name) => module.graphicsFiles(name)) });
      return;
    }
    const result = await convert(module, data.levelName, data.files);
    self.postMessage({ id: data.id, result }, result.bitmap ? [result.bitmap.buffer] : []);
  } catch (error) {
    self.postMessage({ id: data.id, failure: String((error && error.message) || error) });
  }
};
