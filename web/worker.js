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

// The plans the page holds, by numbers of the worker's own, each with the
// module that holds it. A module that failed is replaced by a new one, which
// numbers its plans from 1 again: a number the old one gave must not name
// the new one's plan of that number.
const plans = new Map();
let nextPlan = 1;

function keepPlan(module, id) {
  const number = nextPlan++;
  plans.set(number, { module, id });
  return number;
}

// The module's own number for plan, refused for one released, or held by a
// module that has since failed.
function planIn(module, plan) {
  const held = plans.get(plan);
  if (held === undefined) throw new Error('the result has been released');
  if (held.module !== module) throw new Error('the converter that made the result has stopped');
  return held.id;
}

// The module may abort on a fault of its own; it cannot be trusted again, and
// the next call loads a new one, without the plans of this one.
function callModule(call) {
  try {
    return call();
  } catch (error) {
    converter = null;
    for (const held of plans.values()) held.module = null;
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

// The bytes of the files the last conversion was given, by the page's key
// for each File (api.js), as promises: a level of the same folder converted
// next reads its graphics files from here. Only the last conversion's files
// are kept, which its run held anyway; the runs only read them (the work file
// is made anew and the bitmap is not opened), so the bytes stay the file's.
// The page checks that a kept file can still be read as it was.
let lastFiles = new Map();

// The bytes of files (promises), every one not kept from the last
// conversion read, all at once; with readAnew, every one read. The file
// named as the level is not kept: the next level of a folder is another.
function readAll(levelName, files, keys, readAnew) {
  const held = readAnew ? new Map() : lastFiles;
  lastFiles = new Map();
  return files.map((file, i) => {
    const key = keys[i];
    const bytes = held.get(key) ?? bytesOf(file);
    if (file.name !== levelName) lastFiles.set(key, bytes);
    // A file that could not be read is read anew the next time.
    bytes.catch(() => {
      if (lastFiles.get(key) === bytes) lastFiles.delete(key);
    });
    return bytes;
  });
}

// Memory made ready on a second thread. Copying a result's arrays out of
// the module into fresh memory costs mostly the first touch of each page of
// it; a helper worker allocates and touches the memory for the next result
// while the run goes, and hands it over. Where no helper can be started,
// every call gets null and the arrays are made as they are copied.
let helper = null;
const helperWaiting = [];

function helperMain() {
  self.onmessage = ({ data: size }) => {
    const buffer = new ArrayBuffer(size);
    const bytes = new Uint8Array(buffer);
    for (let at = 0; at < size; at += 4096) bytes[at] = 0;
    self.postMessage(buffer, [buffer]);
  };
}

// Starts the helper, once. Its start takes a few ms of a thread and about
// 13 ms to its first answer: it is started at the second conversion, which
// does not wait for it, and serves from the third on. A single conversion
// (one large level shown) never starts it.
function startHelper() {
  if (helper === null) {
    try {
      helper = new Worker(URL.createObjectURL(new Blob([`(${helperMain})();`], { type: 'text/javascript' })));
      helper.onmessage = ({ data }) => helperWaiting.shift()?.(data);
      helper.onerror = (event) => {
        event.preventDefault();
        helper.terminate();
        helper = false;
        for (const done of helperWaiting.splice(0)) done(null);
      };
    } catch {
      helper = false;
    }
  }
}

// Memory of size bytes, touched, or null where there is no helper.
function readyMemory(size) {
  if (helper === false) return Promise.resolve(null);
  return new Promise((done) => {
    helperWaiting.push(done);
    helper.postMessage(size);
  });
}

// The bytes the last result's arrays took, and so about what the next one's
// take: the levels of a folder are much alike.
let lastTotal = 0;
// No memory is made ready for more: a run that hands over this much takes
// far longer than copying it out, and memory made for a level that turns
// out smaller would be that much held for nothing until it is collected.
const LargestReadied = 32 * 1024 * 1024;

const ArrayTypes = { Uint8Array, Int16Array, Int32Array };

// Replaces each {at, length, type} that the module left in run (Convert in
// web_main.cc) with a copy of that array, all of them in memory, when it is
// of about the size they need, and gives the module's copies back.
function copyOut(module, run, memory) {
  const places = [];
  const visit = (holder, name) => {
    const place = holder?.[name];
    if (place && !ArrayBuffer.isView(place) && typeof place.at === 'number') places.push({ holder, name, place });
  };
  // The tile layer before the bitmap: the two may be the same bytes in the
  // module, the bitmap's once the sprites are stamped on them.
  for (const name of ['console', 'errors', 'tileLayer', 'bitmap']) visit(run, name);
  visit(run.level, 'tiles');
  visit(run.level, 'sprites');
  visit(run.view, 'tiles');
  let total = 0;
  for (const entry of places) {
    entry.offset = total;
    total += Math.ceil((entry.place.length * ArrayTypes[entry.place.type].BYTES_PER_ELEMENT) / 8) * 8;
  }
  lastTotal = total;
  // Never much more than the arrays need: the page keeps the whole buffer
  // while it keeps any of them.
  const buffer = memory !== null && memory.byteLength >= total && memory.byteLength <= total + total / 4 + 65536
    ? memory : null;
  for (const { holder, name, place, offset } of places) {
    const Type = ArrayTypes[place.type];
    const array = buffer === null ? new Type(place.length) : new Type(buffer, offset, place.length);
    if (name === 'bitmap' && run.stampSprites) module.stampSprites(run.held);
    array.set(new Type(module.HEAPU8.buffer, place.at, place.length));
    holder[name] = array;
  }
  module.dropHeld(run.held);
}

// The run of call id, once its files are read; the page hears when it starts.
async function convert(id, module, levelName, files, reads) {
  const inputs = await Promise.all(files.map(async (file, i) => ({ name: file.name, bytes: await reads[i] })));
  self.postMessage({ id, started: true });
  let memory = Promise.resolve(null);
  if (lastTotal > 0 && lastTotal <= LargestReadied) {
    if (helper === null) startHelper();
    else memory = readyMemory(Math.ceil((lastTotal * 1.125) / 65536) * 65536);
  }
  const run = callModule(() => module.convert(levelName, inputs));
  if (run.failure !== undefined) throw new Error(run.failure);
  copyOut(module, run, await memory);
  return {
    bitmapName: run.bitmapName,
    bitmap: run.bitmap,
    bitmapLength: run.bitmapLength,
    plan: run.plan === null ? null : keepPlan(module, run.plan),
    consoleBytes: run.console,
    errorBytes: run.errors,
    exitStatus: run.exitStatus,
    level: run.level,
    view: run.view,
    tileLayer: run.tileLayer,
    placed: run.placed ? stampsOf(run.placed) : run.plan === null ? [] : null,
  };
}

const ChangeKinds = ['tile', 'code', 'pixels'];

// The module's comparison, its numbers made objects: a change as {x, y,
// kind, old, new} (null numbers for pixels), a rectangle as {x, y, width,
// height}; the size and the rectangles only when the sizes differ.
function comparisonOf(compared) {
  if (compared.failure !== undefined) throw new Error(compared.failure);
  const fields = compared.changes;
  const changes = new Array(fields.length / 5);
  for (let i = 0, at = 0; i < changes.length; i += 1, at += 5) {
    const kind = ChangeKinds[fields[at + 2]];
    const pixels = kind === 'pixels';
    changes[i] = {
      x: fields[at], y: fields[at + 1], kind, old: pixels ? null : fields[at + 3], new: pixels ? null : fields[at + 4],
    };
  }
  const result = { width: compared.width, height: compared.height, changes, text: compared.text };
  if (compared.size !== null) {
    const areas = (numbers) => Array.from({ length: numbers.length / 4 }, (_, i) => ({
      x: numbers[4 * i], y: numbers[4 * i + 1], width: numbers[4 * i + 2], height: numbers[4 * i + 3],
    }));
    const [oldWidth, oldHeight, newWidth, newHeight] = compared.size;
    result.size = { old: { width: oldWidth, height: oldHeight }, new: { width: newWidth, height: newHeight } };
    result.onlyOld = areas(compared.onlyOld);
    result.onlyNew = areas(compared.onlyNew);
  }
  return result;
}

// What the worker hands over rather than copies; arrays may share a buffer.
function buffersOf(result) {
  const arrays = [result.bitmap, result.tileLayer, result.consoleBytes, result.errorBytes];
  if (result.level) arrays.push(result.level.tiles, result.level.sprites);
  if (result.view) {
    const { view } = result;
    arrays.push(view.tileSlot, view.tiles, view.turns, view.keep, view.ink, view.palette);
  }
  return [...new Set(arrays.filter(Boolean).map((array) => array.buffer))];
}

self.onmessage = async ({ data }) => {
  // A conversion's files are read while the converter loads.
  const reads = data.kind === 'convert' ? readAll(data.levelName, data.files, data.keys, data.readAnew) : null;
  if (reads !== null) {
    for (const read of reads) read.catch(() => {});
  }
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
      const plan = planIn(module, data.plan);
      const bytes = callModule(() => module.bitmapHeader(plan));
      self.postMessage({ id: data.id, result: bytes }, [bytes.buffer]);
      return;
    }
    if (data.kind === 'cellRows') {
      const plan = planIn(module, data.plan);
      const bytes = callModule(() => module.cellRows(plan, data.first, data.end));
      self.postMessage({ id: data.id, result: bytes }, [bytes.buffer]);
      return;
    }
    if (data.kind === 'compare') {
      const [oldPlan, newPlan] = [planIn(module, data.old), planIn(module, data.new)];
      const result = comparisonOf(callModule(() => module.compare(oldPlan, newPlan)));
      self.postMessage({ id: data.id, result }, [result.text.buffer]);
      return;
    }
    if (data.kind === 'release') {
      const held = plans.get(data.plan);
      plans.delete(data.plan);
      if (held !== undefined && held.module === module) callModule(() => module.release(held.id));
      self.postMessage({ id: data.id, result: null });
      return;
    }
    const result = await convert(data.id, module, data.levelName, data.files, reads);
    self.postMessage({ id: data.id, result }, buffersOf(result));
  } catch (error) {
    self.postMessage({ id: data.id, failure: String((error && error.message) || error) });
  }
};
