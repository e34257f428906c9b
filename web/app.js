// The page: files in, the levels they allow, every level converted in turn by
// window.lev2bmp (api.js), and the chosen one shown with its size, its console
// text and its bitmap and a PNG to download.
'use strict';

const $ = (id) => document.getElementById(id);

const state = {
  files: new Map(), // "folder/name" -> {file, folder, name}
  levels: [], // {key, entry, inputs, result, failure, state}
  selected: null,
  generation: 0,
  zoom: 'fit',
  urls: [],
};

// The converter matches names folding only a to z, and so does the page.
function asciiUpper(text) {
  return text.replace(/[a-z]+/g, (letters) => letters.toUpperCase());
}

// The text of what the converter printed (one character per byte).
function textOfBytes(byteString) {
  return new TextDecoder().decode(Uint8Array.from(byteString, (c) => c.charCodeAt(0)));
}

function pathOf(entry) {
  return entry.folder ? `${entry.folder}/${entry.name}` : entry.name;
}

// ---- the files given ----

function folderOfPath(path) {
  const parts = path.split('/').filter((part) => part !== '');
  parts.pop();
  return parts.join('/');
}

function addFiles(entries) {
  for (const { file, folder } of entries) {
    state.files.set(`${folder}/${file.name}`, { file, folder, name: file.name });
  }
  refresh();
}

function filesOfInput(input) {
  const entries = Array.from(input.files, (file) => ({
    file,
    folder: folderOfPath(file.webkitRelativePath || ''),
  }));
  input.value = '';
  return entries;
}

async function filesOfDrop(dataTransfer) {
  // The entries must be taken before the first await, while the drop lasts.
  const roots = Array.from(dataTransfer.items, (item) => item.webkitGetAsEntry && item.webkitGetAsEntry())
    .filter(Boolean);
  if (roots.length === 0) return Array.from(dataTransfer.files, (file) => ({ file, folder: '' }));
  const found = [];
  async function walk(entry, folder) {
    if (entry.isFile) {
      found.push({ file: await new Promise((ok, fail) => entry.file(ok, fail)), folder });
    } else if (entry.isDirectory) {
      const inner = folder ? `${folder}/${entry.name}` : entry.name;
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
        if (batch.length === 0) break;
        for (const child of batch) await walk(child, inner);
      }
    }
  }
  for (const root of roots) await walk(root, '');
  return found;
}

// ---- which files are levels ----

async function refresh() {
  const generation = ++state.generation;
  const entries = [...state.files.values()];
  let needed;
  try {
    needed = await window.lev2bmp.graphicsFiles(entries.map((entry) => entry.name));
  } catch (error) {
    showProgress('error', 0, 0, `The converter could not be loaded: ${error.message}`);
    return;
  }
  if (generation !== state.generation) return;

  const folders = new Map(); // folder -> upper-cased name -> files
  for (const entry of entries) {
    if (!folders.has(entry.folder)) folders.set(entry.folder, new Map());
    const names = folders.get(entry.folder);
    const upper = asciiUpper(entry.name);
    if (!names.has(upper)) names.set(upper, []);
    names.get(upper).push(entry.file);
  }

  const previous = state.selected && state.selected.key;
  const levels = [];
  const others = [];
  entries.forEach((entry, i) => {
    const graphics = needed[i];
    if (graphics.length === 0) {
      others.push({ entry, why: 'a name shorter than 4 characters: the converter would ask for one' });
      return;
    }
    if (graphics.includes(asciiUpper(entry.name))) {
      others.push({ entry, why: 'a graphics file' });
      return;
    }
    const names = folders.get(entry.folder);
    const missing = graphics.filter((name) => !names.has(name));
    if (missing.length > 0) {
      others.push({ entry, why: `missing ${missing.join(', ')}` });
      return;
    }
    // The level file and every case variant of its graphics files: the
    // converter chooses among them by its own rule.
    const inputs = [entry.file, ...graphics.flatMap((name) => names.get(name))];
    levels.push({ key: `${entry.folder}/${entry.name}`, entry, inputs, result: null, failure: null, state: 'waiting' });
  });
  const byPath = (a, b) => (pathOf(a.entry) < pathOf(b.entry) ? -1 : pathOf(a.entry) > pathOf(b.entry) ? 1 : 0);
  levels.sort(byPath);
  others.sort(byPath);

  state.levels = levels;
  state.selected = levels.find((level) => level.key === previous) || null;
  renderLists(others);
  if (state.selected) show(state.selected);
  else $('viewer').hidden = true;
  convertAll(generation);
}

// ---- converting ----

function stateOfResult(result) {
  if (result.exitStatus === 0) return 'done';
  return result.errors.length > 0 ? 'error' : 'stop';
}

// What a stop leaves at the end of the console: its message, then "? ".
function stopMessage(consoleText) {
  let text = consoleText.endsWith('? ') ? consoleText.slice(0, -2) : consoleText;
  text = text.replace(/\n+$/, '');
  return text.slice(text.lastIndexOf('\n') + 1);
}

function messageOf(level) {
  if (level.failure !== null) return `The converter could not run: ${level.failure}`;
  const result = level.result;
  if (result.errors.length > 0) return textOfBytes(result.errors).replace(/\n+$/, '');
  if (result.exitStatus !== 0) return stopMessage(textOfBytes(result.console));
  return '';
}

function nextToConvert() {
  if (state.selected && state.selected.state === 'waiting') return state.selected;
  return state.levels.find((level) => level.state === 'waiting');
}

async function convertAll(generation) {
  const levels = state.levels;
  let done = 0;
  for (;;) {
    const level = nextToConvert();
    if (!level) break;
    level.state = 'converting';
    renderLevel(level);
    showProgress('working', done, levels.length, `Converting ${done + 1} of ${levels.length}: ${pathOf(level.entry)}`);
    try {
      level.result = await window.lev2bmp.convert(level.entry.name, level.inputs);
      level.state = stateOfResult(level.result);
    } catch (error) {
      level.failure = error.message;
      level.state = 'error';
    }
    if (generation !== state.generation) return;
    done += 1;
    renderLevel(level);
    if (state.selected === null) select(level);
    else if (state.selected === level) show(level);
  }
  if (levels.length === 0) {
    showProgress('idle', 0, 0, '');
    return;
  }
  const failed = levels.filter((level) => level.state !== 'done').length;
  showProgress('done', levels.length, levels.length,
    `Converted ${levels.length} level${levels.length === 1 ? '' : 's'}` +
    (failed > 0 ? `; ${failed} ended with a stop or an error` : ''));
}

function showProgress(phase, done, total, text) {
  const box = $('progress');
  box.dataset.state = phase;
  box.hidden = phase === 'idle';
  $('progress-bar').max = Math.max(total, 1);
  $('progress-bar').value = done;
  $('progress-text').textContent = text;
}

// ---- the lists ----

function sizeOfHeader(bitmap) {
  if (!bitmap || bitmap.length < 26) return null;
  const view = new DataView(bitmap.buffer, bitmap.byteOffset, bitmap.byteLength);
  return { width: view.getInt32(18, true), height: Math.abs(view.getInt32(22, true)) };
}

function summaryOf(level) {
  switch (level.state) {
    case 'waiting': return 'waiting';
    case 'converting': return 'converting…';
    case 'done': {
      const size = sizeOfHeader(level.result.bitmap);
      return size ? `${size.width / 16} × ${size.height / 16} cells` : 'done';
    }
    default: return `${level.state}: ${messageOf(level)}`;
  }
}

function renderLevel(level) {
  const button = level.button;
  button.dataset.state = level.state;
  const stateText = button.querySelector('.level-state');
  stateText.textContent = summaryOf(level);
  stateText.className = `level-state ${level.state}`;
}

function renderLists(others) {
  const list = $('level-list');
  list.replaceChildren();
  for (const level of state.levels) {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.level = level.entry.name;
    button.dataset.key = level.key;
    const name = document.createElement('span');
    name.className = 'level-name';
    name.textContent = level.entry.name;
    button.append(name);
    if (level.entry.folder) {
      const folder = document.createElement('span');
      folder.className = 'level-folder';
      folder.textContent = level.entry.folder;
      button.append(folder);
    }
    const stateText = document.createElement('span');
    stateText.className = 'level-state';
    button.append(stateText);
    button.setAttribute('aria-current', String(level === state.selected));
    button.addEventListener('click', () => select(level));
    level.button = button;
    renderLevel(level);
    item.append(button);
    list.append(item);
  }
  $('no-levels').hidden = state.levels.length > 0;
  $('no-levels').textContent = state.files.size === 0
    ? 'None yet.'
    : 'None: no file has its three graphics files beside it.';

  const otherList = $('other-list');
  otherList.replaceChildren();
  for (const { entry, why } of others) {
    const item = document.createElement('li');
    item.dataset.file = entry.name;
    item.textContent = pathOf(entry);
    const reason = document.createElement('span');
    reason.className = 'why';
    reason.textContent = why;
    item.append(reason);
    otherList.append(item);
  }
  $('other-count').textContent = String(others.length);
  $('others').hidden = others.length === 0;
}

// ---- the chosen level ----

function select(level) {
  state.selected = level;
  for (const other of state.levels) other.button.setAttribute('aria-current', String(other === level));
  // A level chosen before its turn is converted next (nextToConvert).
  show(level);
}

// The pixels of a 4-bit bitmap, through its own colour table.
function decodeBitmap(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 54 || bytes[0] !== 0x42 || bytes[1] !== 0x4d) throw new Error('not a bitmap');
  const pixelOffset = view.getUint32(10, true);
  const headerSize = view.getUint32(14, true);
  const width = view.getInt32(18, true);
  const rawHeight = view.getInt32(22, true);
  const bitCount = view.getUint16(28, true);
  if (bitCount !== 4 || width < 0) throw new Error('not a 4-bit bitmap');
  const height = Math.abs(rawHeight);
  const colours = [];
  for (let i = 0; i < 16; i += 1) {
    const at = 14 + headerSize + 4 * i;
    colours.push(at + 2 < bytes.length ? [bytes[at + 2], bytes[at + 1], bytes[at]] : [0, 0, 0]);
  }
  const rowBytes = Math.floor((width * 4 + 31) / 32) * 4;
  return { width, height, pixelOffset, rowBytes, bottomUp: rawHeight > 0, colours, bytes };
}

// Largest canvas this page asks a browser for.
const LargestSide = 32767;
const LargestArea = 16384 * 16384;

function drawPicture(picture) {
  const canvas = $('picture');
  canvas.width = picture.width;
  canvas.height = picture.height;
  const context = canvas.getContext('2d');
  const image = context.createImageData(picture.width, picture.height);
  const out = image.data;
  const { bytes, colours } = picture;
  for (let y = 0; y < picture.height; y += 1) {
    const row = picture.pixelOffset + (picture.bottomUp ? picture.height - 1 - y : y) * picture.rowBytes;
    for (let x = 0; x < picture.width; x += 1) {
      const at = row + (x >> 1);
      const byte = at < bytes.length ? bytes[at] : 0;
      const colour = colours[(x & 1) === 0 ? byte >> 4 : byte & 15];
      const o = 4 * (y * picture.width + x);
      out[o] = colour[0];
      out[o + 1] = colour[1];
      out[o + 2] = colour[2];
      out[o + 3] = 255;
    }
  }
  context.putImageData(image, 0, 0);
  applyZoom();
}

function applyZoom() {
  const canvas = $('picture');
  canvas.classList.toggle('fit', state.zoom === 'fit');
  canvas.style.width = state.zoom === 'fit' ? '' : `${canvas.width * Number(state.zoom)}px`;
  for (const button of $('zoom').querySelectorAll('button')) {
    button.setAttribute('aria-pressed', String(button.dataset.zoom === state.zoom));
  }
}

function releaseUrls() {
  for (const url of state.urls) URL.revokeObjectURL(url);
  state.urls = [];
}

function offerDownload(link, blob, name) {
  const url = URL.createObjectURL(blob);
  state.urls.push(url);
  link.href = url;
  link.download = name;
}

function showMessage(text, kind) {
  const box = $('message');
  box.hidden = text === '';
  box.textContent = text;
  box.className = kind;
}

function showPictureWithPng(picture, level) {
  drawPicture(picture);
  $('picture-area').hidden = false;
  const pngName = level.result.bitmapName.split('/').pop().replace(/\.BMP$/i, '') + '.png';
  const png = $('download-png');
  png.hidden = true;
  $('picture').toBlob((blob) => {
    if (state.selected !== level || blob === null) return;
    offerDownload(png, blob, pngName);
    png.hidden = false;
  }, 'image/png');
}

function show(level) {
  releaseUrls();
  const viewer = $('viewer');
  viewer.hidden = false;
  viewer.dataset.level = level.entry.name;
  viewer.dataset.state = level.state;
  $('level-title').textContent = pathOf(level.entry);
  $('level-size').textContent = '';
  $('picture-area').hidden = true;
  $('partial').hidden = true;
  $('downloads').hidden = true;
  $('console-text').textContent = '';
  if (level.result === null && level.failure === null) {
    showMessage('Converting…', 'note');
    return;
  }
  showMessage(messageOf(level), 'error');
  if (level.failure !== null) return;

  const result = level.result;
  $('console-text').textContent = textOfBytes(result.console);
  if (result.bitmap === null) return;

  const bmp = $('download-bmp');
  const name = result.bitmapName.split('/').pop();
  offerDownload(bmp, new Blob([result.bitmap], { type: 'image/bmp' }), name);
  bmp.textContent = result.exitStatus === 0 ? `BMP (${name})` : `BMP (${name}, partial)`;
  $('download-png').hidden = true;
  $('downloads').hidden = false;

  let picture;
  try {
    picture = decodeBitmap(result.bitmap);
  } catch (error) {
    showMessage(`The bitmap cannot be shown: ${error.message}`, 'error');
    return;
  }
  $('level-size').textContent = `${picture.width / 16} × ${picture.height / 16} cells, ` +
    `${picture.width} × ${picture.height} pixels`;
  if (picture.width === 0 || picture.height === 0) {
    if (result.exitStatus === 0) showMessage('The level\'s map has no cells: there is nothing to draw.', 'note');
    return;
  }
  if (picture.width > LargestSide || picture.height > LargestSide ||
      picture.width * picture.height > LargestArea) {
    if (result.exitStatus === 0) {
      showMessage('The picture is too large for the browser to draw; the BMP can still be downloaded.', 'note');
    }
    return;
  }
  if (result.exitStatus === 0) {
    showPictureWithPng(picture, level);
  } else {
    $('partial').hidden = false;
    $('show-partial').onclick = () => {
      $('partial').hidden = true;
      showPictureWithPng(picture, level);
    };
  }
}

// ---- wiring ----

function wire() {
  $('pick-files').addEventListener('change', (event) => addFiles(filesOfInput(event.target)));
  $('pick-folder').addEventListener('change', (event) => addFiles(filesOfInput(event.target)));
  $('clear').addEventListener('click', () => {
    state.files.clear();
    refresh();
  });
  const zone = $('drop-zone');
  zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', async (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    addFiles(await filesOfDrop(event.dataTransfer));
  });
  // A file dropped beside the zone must not replace the page.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => event.preventDefault());
  for (const button of $('zoom').querySelectorAll('button')) {
    button.addEventListener('click', () => {
      state.zoom = button.dataset.zoom;
      applyZoom();
    });
  }
  if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol)) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
}

wire();
