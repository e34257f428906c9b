// window.lev2bmp: this site's converter for the page and for anyone who embeds
// it. The conversion runs in a worker (worker.js, which loads lev2bmp.js and
// lev2bmp.wasm from beside this script), never on the page's own thread.
(() => {
  'use strict';

  const workerUrl = new URL('worker.js', document.currentScript.src);
  let worker = null;
  let nextId = 1;
  const waiting = new Map();

  function failAll(error) {
    for (const call of waiting.values()) call.reject(error);
    waiting.clear();
  }

  function startWorker() {
    worker = new Worker(workerUrl);
    worker.onmessage = ({ data }) => {
      const call = waiting.get(data.id);
      if (!call) return;
      waiting.delete(data.id);
      if ('failure' in data) call.reject(new Error(data.failure));
      else call.resolve(data.result);
    };
    // A worker that cannot start, or dies, fails every call it holds; the
    // next call starts a new one.
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      worker = null;
      failAll(new Error(event.message || 'the converter could not be started'));
    };
  }

  function ask(message) {
    if (worker === null) startWorker();
    const id = nextId++;
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      worker.postMessage({ id, ...message });
    });
  }

  // Runs the converter on levelName (taken as the command line's text) with
  // files (File objects) as the only files of its folder. Resolves to
  // {bitmapName, bitmap, console, errors, consoleBytes, errorBytes,
  // exitStatus, level, tileLayer, placed}; rejects only when the run cannot be
  // set up (two files of one name, a NUL in the name, the converter not
  // loading).
  function convert(levelName, files) {
    if (typeof levelName !== 'string') {
      return Promise.reject(new TypeError('lev2bmp.convert: levelName must be a string'));
    }
    const list = Array.from(files ?? []);
    if (!list.every((file) => file instanceof Blob && typeof file.name === 'string')) {
      return Promise.reject(new TypeError('lev2bmp.convert: files must be File objects'));
    }
    return ask({ kind: 'convert', levelName, files: list });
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

  window.lev2bmp = Object.freeze({ convert, graphicsFiles, tileCount });
})();
