// window.lev2bmp: this site's converter for the page and for anyone who embeds
// it. The conversion runs in a worker (worker.js, which loads lev2bmp.js and
// lev2bmp.wasm from beside this script), never on the page's own thread.
(() => {
  'use strict';

  const workerUrl = new URL('worker.js', document.currentScript.src);
  let worker = null;
  let nextId = 1;
  const waiting = new Map();
  // Each worker's plans are numbered by its own converter: a result belongs
  // to the worker it came from, and the plans that worker still holds.
  let generation = 0;
  const livePlans = new Set();
  // The keys (keyOf) of the files the worker was given last, whose bytes it
  // keeps (all but the one named as the level); none kept by a worker not
  // yet started.
  let lastKeys = new Set();
  // For each result of convert(): the worker's lifetime it came from, and
  // whether its plan has been released.
  const resultStates = new WeakMap();

  function failAll(error) {
    for (const call of waiting.values()) call.reject(error);
    waiting.clear();
  }

  function stopWorker() {
    worker.terminate();
    worker = null;
    livePlans.clear();
    lastKeys = new Set();
  }

  // A worker that has held no plan and had no call for this long goes.
  const IdleWorkerMs = 1000;
  let lastCall = 0;
  function stopIfIdle() {
    if (worker !== null && livePlans.size === 0 && waiting.size === 0 && performance.now() - lastCall >= IdleWorkerMs - 1) {
      stopWorker();
    }
  }

  function startWorker() {
    worker = new Worker(workerUrl);
    generation += 1;
    worker.onmessage = ({ data }) => {
      const call = waiting.get(data.id);
      if (!call) return;
      if ('started' in data) {
        call.onStart?.();
        return;
      }
      waiting.delete(data.id);
      if ('failure' in data) call.reject(new Error(data.failure));
      else call.resolve(data.result);
    };
    // A worker that cannot start, or dies, fails every call it holds; the
    // next call starts a new one.
    worker.onerror = (event) => {
      event.preventDefault();
      stopWorker();
      failAll(new Error(event.message || 'the converter could not be started'));
    };
  }

  // onStart, if given, is called when a conversion has its files and its
  // run starts.
  function ask(message, onStart) {
    if (worker === null) startWorker();
    lastCall = performance.now();
    const id = nextId++;
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject, onStart });
      worker.postMessage({ id, ...message });
    });
  }

  // The bitmap's bytes drawn from the run's plan, a band of cell rows at a
  // time in file order, each band about this long.
  const BandBytes = 8 * 1024 * 1024;

  // Calls chunk(bytes) with the bitmap's bytes in file order: the header
  // and palette, then the bands from the bottom row up, each drawn in the
  // worker only when the one before has been taken.
  async function eachBitmapChunk(result, chunk) {
    if (result.bitmap) {
      await chunk(result.bitmap);
      return;
    }
    const { plan } = result;
    await chunk(await ask({ kind: 'bitmapHeader', plan }));
    const { width, height } = result.level;
    const rows = Math.max(1, Math.floor(BandBytes / Math.max(1, 128 * width)));
    for (let end = height; end > 0;) {
      const first = Math.max(0, end - rows);
      await chunk(await ask({ kind: 'cellRows', plan, first, end }));
      end = first;
    }
  }

  // One character per byte: the output exactly, whatever bytes it holds.
  function byteString(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return text;
  }

  // A run's result, with the console's text made when it is first read, the
  // bitmap offered on request and a way to give its plan's memory back.
  function withBitmap(result) {
    for (const [name, bytes] of [['console', 'consoleBytes'], ['errors', 'errorBytes']]) {
      let text = null;
      Object.defineProperty(result, name, {
        enumerable: true,
        get: () => (text ??= byteString(result[bytes])),
      });
    }
    const offered = result.bitmapName !== null && (result.bitmap !== null || result.plan !== null);
    const from = generation;
    if (result.plan !== null) livePlans.add(result.plan);
    const state = { from, released: false };
    resultStates.set(result, state);
    const check = () => {
      if (!offered) throw new Error('the run left no bitmap');
      if (result.bitmap) return;
      if (state.released) throw new Error('the result has been released');
      if (from !== generation) throw new Error('the converter that made the result has stopped');
    };
    return Object.assign(result, {
      // The bitmap as a Blob, built from its bands.
      async bitmapBlob() {
        check();
        const parts = [];
        await eachBitmapChunk(result, async (bytes) => { parts.push(bytes); });
        return new Blob(parts, { type: 'image/bmp' });
      },
      // The bitmap as a stream of its bytes, each band drawn when read.
      bitmapStream() {
        check();
        const chunks = [];
        let done = false;
        let failure = null;
        let wake = null;
        const producer = eachBitmapChunk(result, (bytes) => new Promise((taken) => {
          chunks.push({ bytes, taken });
          if (wake) wake();
        })).then(() => { done = true; }, (error) => { failure = error; }).finally(() => { if (wake) wake(); });
        void producer;
        return new ReadableStream({
          async pull(controller) {
            while (chunks.length === 0 && !done && !failure) await new Promise((ok) => { wake = ok; });
            wake = null;
            if (chunks.length > 0) {
              const { bytes, taken } = chunks.shift();
              controller.enqueue(bytes);
              taken();
            } else if (failure) controller.error(failure);
            else controller.close();
          },
        });
      },
      // Gives back the memory the worker holds for the result's plan. Once
      // it holds none and has nothing to do, the worker itself goes, since
      // the memory its converter grew to cannot be given back otherwise.
      async release() {
        if (state.released || result.plan === null) return;
        state.released = true;
        if (from !== generation || worker === null) return;
        livePlans.delete(result.plan);
        await ask({ kind: 'release', plan: result.plan });
        if (livePlans.size === 0) setTimeout(stopIfIdle, IdleWorkerMs);
      },
    });
  }

  // A number for each File given, the same every time it is given again: the
  // worker keeps the bytes of the files of its last conversion by these, so
  // that the levels of one folder, converted one after another, read their
  // graphics files once.
  const fileKeys = new WeakMap();
  let nextFileKey = 1;
  function keyOf(file) {
    let key = fileKeys.get(file);
    if (key === undefined) {
      key = nextFileKey++;
      fileKeys.set(file, key);
    }
    return key;
  }

  // Whether file can still be read as it was when it was given. The browser
  // refuses to read a File whose file on disk has changed since it was
  // picked; its first piece is enough to learn that. Read here, while the
  // worker is busy with the run (not before: the browser reads files one
  // after another, and the run waits for the files it has not kept), and
  // through a stream: a slice would be a new Blob, which costs a call to the
  // browser that waits for its answer.
  async function stillReadable(file) {
    try {
      if (file.size > 0) {
        const reader = file.stream().getReader();
        await reader.read();
        reader.cancel().catch(() => {});
      }
      return true;
    } catch {
      return false;
    }
  }

  async function convertFiles(levelName, list) {
    const keys = list.map(keyOf);
    const kept = list.filter((file, i) => lastKeys.has(keys[i]));
    lastKeys = new Set(keys.filter((key, i) => list[i].name !== levelName));
    let checks = Promise.resolve([]);
    const result = await ask({ kind: 'convert', levelName, files: list, keys }, () => {
      checks = Promise.all(kept.map(stillReadable));
    });
    if ((await checks).every(Boolean)) return result;
    // A kept file has changed since it was read: the run is made again on
    // files read anew, which fails where it would have without kept bytes.
    if (result.plan !== null) await ask({ kind: 'release', plan: result.plan });
    // The worker keeps the files of the calls in the order they are posted.
    lastKeys = new Set(keys.filter((key, i) => list[i].name !== levelName));
    return ask({ kind: 'convert', levelName, files: list, keys, readAnew: true });
  }

  // Runs the converter on levelName (taken as the command line's text) with
  // files (File objects) as the only files of its folder. Resolves to
  // {bitmapName, bitmap, bitmapLength, console, errors, consoleBytes,
  // errorBytes, exitStatus, level, view, tileLayer, placed, bitmapBlob(),
  // bitmapStream(), release()}: bitmap, tileLayer and placed only for a bitmap
  // of at most 64 MiB, null above, where bitmapBlob and bitmapStream draw it
  // from the run's plan; rejects only when the run cannot be set up (two
  // files of one name, a NUL in the name, the converter not loading).
  function convert(levelName, files) {
    if (typeof levelName !== 'string') {
      return Promise.reject(new TypeError('lev2bmp.convert: levelName must be a string'));
    }
    const list = Array.from(files ?? []);
    if (!list.every((file) => file instanceof Blob && typeof file.name === 'string')) {
      return Promise.reject(new TypeError('lev2bmp.convert: files must be File objects'));
    }
    return convertFiles(levelName, list).then(withBitmap);
  }

  // Why two results cannot be compared, or null when they can: both must come
  // from convert() in the worker's present lifetime (its plan numbers are
  // its own), with their plans still held.
  function cannotCompare(a, b) {
    const states = [a, b].map((result) => resultStates.get(result));
    if (states.includes(undefined)) return new TypeError('lev2bmp.compare: both must be results of convert()');
    for (const [which, result] of [['old', a], ['new', b]]) {
      if (result.plan === null) return new Error(`lev2bmp.compare: the ${which} level's run ended before it read the level`);
    }
    if (states[0].from !== states[1].from) {
      return new Error('lev2bmp.compare: the two results come from different lifetimes of the converter\'s worker; convert both again');
    }
    for (const [which, state] of [['old', states[0]], ['new', states[1]]]) {
      if (state.released) return new Error(`lev2bmp.compare: the ${which} result has been released`);
    }
    if (states[0].from !== generation || worker === null) {
      return new Error('lev2bmp.compare: the converter that made the results has stopped; convert both again');
    }
    return null;
  }

  // Compares level a (the old) with level b (the new), two results of
  // convert() whose plans are still held, cell by cell as lev2bmp-diff does.
  // Resolves to {width, height, changes, text} and, when the sizes differ,
  // {size: {old: {width, height}, new: {width, height}}, onlyOld, onlyNew}:
  // width and height of the cells both have; changes {x, y, kind, old, new}
  // in map order, kind "tile", "code" or "pixels" (old and new null for
  // pixels); onlyOld and onlyNew the rectangles {x, y, width, height} of
  // cells only one level has; text the list as lev2bmp-diff prints it.
  function compare(a, b) {
    const refusal = cannotCompare(a, b);
    if (refusal !== null) return Promise.reject(refusal);
    return ask({ kind: 'compare', old: a.plan, new: b.plan }).then((compared) => {
      compared.text = byteString(compared.text);
      return compared;
    });
  }

  // For each level name, the three graphics files' names the converter looks
  // for beside it (an empty array for a name it would ask for instead).
  function graphicsFiles(levelNames) {
    return ask({ kind: 'graphicsFiles', levelNames: Array.from(levelNames, String) });
  }

  // The last tile number that a graphics header file (a Blob) gives: the tile
  // pass draws the tiles 0 to it, and none when it is below 0.
  function tileCount(headerFile) {
    if (!(headerFile instanceof Blob)) {
      return Promise.reject(new TypeError('lev2bmp.tileCount: the header must be a File or Blob'));
    }
    return ask({ kind: 'tileCount', file: headerFile });
  }

  window.lev2bmp = Object.freeze({ convert, compare, graphicsFiles, tileCount });
})();
