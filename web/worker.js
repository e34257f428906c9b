// The page's worker: holds one instance of the converter (lev2bmp.js and its
// .wasm), with the plans of the runs the page still shows, and answers
// api.js's calls one message at a time.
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

// The module's six fields a stamp, as one object a stamp.
function stampsOf(fields) {
  const placed = new Array(fields.length / 6);
  for (let i = 0, at = 0; i < placed.length; i += 1, at += 6) {
    placed[i] = {
      code: fields[at], sprite: fields[at + 1], x: fields[at + 2], y: fields[at + 3],
      width: fields[at + 4], height: fields[at + 5],
    };
  }
  return placed;
}

// The module may abort on a fault of its own; it cannot be trusted again, and
// the next call loads a new one.
function callModule(call) {
  try {
    return call();
  } catch (error) {
    converter = null;
    throw error;
  }
}

// A file's bytes, read straight into one array of its size: a reader that
// fills the caller's memory is quicker than arrayBuffer(), which gathers the
// bytes and copies them once more. Where that reader fails, arrayBuffer()
// tries again and gives its own error.
async function bytesOf(file) {
  try {
    const reader = file.stream().getReader({ mode: 'byob' });
    let bytes = new Uint8Array(file.size);
    let at = 0;
    while (at < bytes.length) {
      const { done, value } = await reader.read(new Uint8Array(bytes.buffer, at));
      if (done) break;
      at += value.length;
      bytes = new Uint8Array(value.buffer);
    }
    reader.releaseLock();
    return bytes.subarray(0, at);
  } catch {
    return new Uint8Array(await file.arrayBuffer());
  }
}

async function convert(module, levelName, files) {
  const inputs = await Promise.all(files.map(async (file) => ({ name: file.name, bytes: await bytesOf(file) })));
  const run = callModule(() => module.convert(levelName, inputs));
  if (run.failure !== undefined) throw new Error(run.failure);
  return {
    bitmapName: run.bitmapName,
    bitmap: run.bitmap,
    bitmapLength: run.bitmapLength,
    plan: run.plan,
    consoleBytes: run.console,
    errorBytes: run.errors,
    exitStatus: run.exitStatus,
    level: run.level,
    view: run.view,
    tileLayer: run.tileLayer,
    placed: run.placed ? stampsOf(run.placed) : run.plan === null ? [] : null,
  };
}

// What the worker hands over rather than copies.
function buffersOf(result) {
  const arrays = [result.bitmap, result.tileLayer, result.consoleBytes, result.errorBytes];
  if (result.level) arrays.push(result.level.tiles, result.level.sprites);
  if (result.view) {
    const { view } = result;
    arrays.push(view.tileSlot, view.tiles, view.turns, view.keep, view.ink, view.palette);
  }
  return arrays.filter(Boolean).map((array) => array.buffer);
}

self.onmessage = async ({ data }) => {
  try {
    const module = await loadConverter();
    if (data.kind === 'graphicsFiles') {
      self.postMessage({ id: data.id, result: data.levelNames.map((name) => module.graphicsFiles(name)) });
      return;
    }
    if (data.kind === 'tileCount') {
      const header = new Uint8Array(await data.file.arrayBuffer());
      self.postMessage({ id: data.id, result: callModule(() => module.tileCount(header)) });
      return;
    }
    if (data.kind === 'bitmapHeader') {
      const bytes = callModule(() => module.bitmapHeader(data.plan));
      self.postMessage({ id: data.id, result: bytes }, [bytes.buffer]);
      return;
    }
    if (data.kind === 'cellRows') {
      const bytes = callModule(() => module.cellRows(data.plan, data.first, data.end));
      self.postMessage({ id: data.id, result: bytes }, [bytes.buffer]);
      return;
    }
    if (data.kind === 'release') {
      callModule(() => module.release(data.plan));
      self.postMessage({ id: data.id, result: null });
      return;
    }
    const result = await convert(module, data.levelName, data.files);
    self.postMessage({ id: data.id, result }, buffersOf(result));
  } catch (error) {
    self.postMessage({ id: data.id, failure: String((error && error.message) || error) });
  }
};
