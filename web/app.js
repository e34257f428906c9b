// The page: files in, the levels and graphics sets they allow, every level
// converted in turn by window.lev2bmp (api.js), and the chosen level (or a
// set's tile sheet) shown in the viewer with what the run said of it: its
// size, its console text, its bitmap and a PNG to download, and everything at
// once as one zip.
import { createViewer } from './viewer.js';
import { sheetLayout, sheetLevelBytes } from './tile_sheet.js';
import { readPlan } from './view/plan_view.js';
import { createViewLink } from './view/view_link.js';
import { saveBitmap } from './view/bitmap_save.js';

const $ = (id) => document.getElementById(id);

const state = {
  files: new Map(), // "folder/name" -> {file, folder, name}
  levels: [], // items of kind 'level': {key, entry, inputs, result, failure, state, ...}
  sheets: [], // items of kind 'sheet'
  selected: null,
  generation: 0,
  urls: [],
  shown: 0, // counts the pictures asked for, so that a late one is not drawn
  wholeConsole: false,
  pumping: false,
};

// Largest canvas this page asks a browser for: only a PNG needs one.
const LargestSide = 32767;
const LargestArea = 16384 * 16384;
const GraphicsStems = ['EGAHEAD.', 'EGALATCH.', 'EGASPRIT.'];
const ProgressLine = /^Drawing level\.\.\.size /;

const viewer = createViewer({
  viewport: $('viewport'),
  stage: $('stage'),
  picture: $('picture'),
  overlay: $('overlay'),
  readout: $('cell-info'),
  zoomButtons: [...$('zoom').querySelectorAll('button')],
  overview: $('overview'),
}, {
  onFind: (kind, value) => findFromCursor(kind, value),
  onView: () => viewLink.viewMoved(),
});

// The converter matches names folding only a to z, and so does the page.
function asciiUpper(text) {
  return text.replace(/[a-z]+/g, (letters) => letters.toUpperCase());
}

function pathOf(entry) {
  return entry.folder ? `${entry.folder}/${entry.name}` : entry.name;
}

const utf8 = new TextDecoder();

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

// ---- which files are levels, and which graphics sets ----

// A name a graphics file has: one of the three stems and three characters.
function isGraphicsName(upperName) {
  return GraphicsStems.some((stem) => upperName.startsWith(stem) &&
    Array.from(upperName.slice(stem.length)).length === 3);
}

function sameInputs(a, b) {
  return a.length === b.length && a.every((file, i) => file === b[i]);
}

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
  // A file that a file of its folder (itself too) would read as a graphics
  // file is one, whatever its own name would make of it as a level.
  const wanted = new Map(); // folder -> upper-cased graphics names
  entries.forEach((entry, i) => {
    if (isGraphicsName(asciiUpper(entry.name))) return;
    if (!wanted.has(entry.folder)) wanted.set(entry.folder, new Set());
    for (const name of needed[i]) wanted.get(entry.folder).add(name);
  });

  const oldLevels = new Map(state.levels.map((level) => [level.key, level]));
  const oldSheets = new Map(state.sheets.map((sheet) => [sheet.key, sheet]));
  const previous = state.selected && state.selected.key;
  const levels = [];
  const others = [];
  // The graphics sets, for their tile sheets: a header and a latch file of one folder.
  const sets = new Map(); // "sheet:folder/header name" -> set
  const addSet = (folder, header, latch) => {
    const key = `sheet:${folder}/${header}`;
    if (!sets.has(key)) sets.set(key, { key, folder, header, latch });
  };
  entries.forEach((entry, i) => {
    const upper = asciiUpper(entry.name);
    const names = folders.get(entry.folder);
    if (isGraphicsName(upper) || (wanted.get(entry.folder) || new Set()).has(upper)) {
      others.push({ entry, why: 'a graphics file' });
      if (upper.startsWith('EGAHEAD.') && isGraphicsName(upper)) {
        const suffix = upper.slice('EGAHEAD.'.length);
        if (names.has(`EGALATCH.${suffix}`)) addSet(entry.folder, upper, `EGALATCH.${suffix}`);
      }
      return;
    }
    const graphics = needed[i];
    if (graphics.length === 0) {
      others.push({ entry, why: 'a name shorter than 4 characters: the converter would ask for one' });
      return;
    }
    const missing = graphics.filter((name) => !names.has(name));
    // Without its header or its latch file a level has no tiles to draw; a
    // missing sprite file still leaves the tiles, as on the command line.
    if (missing.includes(graphics[0]) || missing.includes(graphics[1])) {
      // A long name puts its graphics under a prefix: say which files that makes.
      const prefix = Array.from(graphics[0]).slice(0, -'EGAHEAD.XYZ'.length).join('');
      const why = prefix === '' ? `missing ${missing.join(', ')}`
        : `its name gives the prefix ${prefix}: looked for ${graphics.join(', ')}; missing ${missing.join(', ')}`;
      others.push({ entry, why, prefixed: prefix !== '' });
      return;
    }
    // The level file and every case variant of its graphics files: the
    // converter chooses among them by its own rule.
    const inputs = [entry.file, ...graphics.flatMap((name) => names.get(name) || [])];
    const key = `${entry.folder}/${entry.name}`;
    const old = oldLevels.get(key);
    const level = old && old.result !== null && sameInputs(old.inputs, inputs)
      ? { ...old }
      : { key, kind: 'level', entry, inputs, result: null, failure: null, state: 'waiting' };
    levels.push(level);
    addSet(entry.folder, graphics[0], graphics[1]);
  });
  const byPath = (a, b) => (pathOf(a.entry) < pathOf(b.entry) ? -1 : pathOf(a.entry) > pathOf(b.entry) ? 1 : 0);
  levels.sort(byPath);
  others.sort(byPath);

  const sheets = [];
  for (const set of sets.values()) {
    const names = folders.get(set.folder);
    const inputs = [...names.get(set.header), ...names.get(set.latch)];
    const old = oldSheets.get(set.key);
    // The header's name is the prefix, "EGAHEAD." and the suffix of 3 characters.
    const characters = Array.from(set.header);
    const prefix = characters.slice(0, -11).join('');
    const suffix = characters.slice(-3).join('');
    sheets.push(old && old.result !== null && sameInputs(old.inputs, inputs) ? { ...old } : {
      key: set.key, kind: 'sheet', folder: set.folder, prefix, suffix, inputs,
      result: null, failure: null, state: 'idle', layout: null,
    });
  }
  sheets.sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));

  // A result no list holds any more gives its plan's memory back.
  const kept = new Set([...levels, ...sheets].map((item) => item.result));
  for (const item of [...state.levels, ...state.sheets]) {
    if (item.result && !kept.has(item.result) && item.result.release) item.result.release().catch(() => {});
  }
  state.levels = levels;
  state.sheets = sheets;
  $('download-all-status').textContent = '';
  state.selected = [...levels, ...sheets].find((item) => item.key === previous) || null;
  renderLists(others);
  if (state.selected) select(state.selected);
  else {
    $('viewer').hidden = true;
    $('console').hidden = true;
  }
  pump();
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

function messageOf(item) {
  if (item.failure !== null) return `The converter could not run: ${item.failure}`;
  const result = item.result;
  if (result.errorBytes.length > 0) return utf8.decode(result.errorBytes).replace(/\n+$/, '');
  if (result.exitStatus !== 0) return stopMessage(utf8.decode(result.consoleBytes));
  return '';
}

function nextToConvert() {
  const selected = state.selected;
  if (selected && selected.state === 'waiting') return selected;
  return state.levels.find((level) => level.state === 'waiting');
}

async function convertItem(item) {
  if (item.kind === 'level') return window.lev2bmp.convert(item.entry.name, item.inputs);
  // The sheet's run is given the header and the latch file and no sprite file:
  // it draws every tile and stops before any sprite.
  const tileCount = await window.lev2bmp.tileCount(item.inputs[0]);
  item.layout = sheetLayout(tileCount);
  if (item.layout.count === 0) return null;
  const name = `${item.prefix}TILESHT.${item.suffix}`;
  return window.lev2bmp.convert(name, [new File([sheetLevelBytes(item.layout)], name), ...item.inputs]);
}

// Converts what waits, the chosen item first, one at a time; files added
// meanwhile make new lists, which the same loop goes on with.
async function pump() {
  if (state.pumping) return;
  state.pumping = true;
  try {
    for (;;) {
      const item = nextToConvert();
      if (!item) break;
      item.state = 'converting';
      renderItem(item);
      const done = state.levels.filter((level) => level.result !== null || level.failure !== null).length;
      const total = state.levels.length;
      showProgress('working', done, total, item.kind === 'sheet'
        ? `Drawing the tile sheet of ${sheetTitle(item)}`
        : `Converting ${done + 1} of ${total}: ${pathOf(item.entry)}`);
      try {
        item.result = await convertItem(item);
        item.state = item.result === null || item.kind === 'sheet' ? 'done' : stateOfResult(item.result);
      } catch (error) {
        item.failure = error.message;
        item.state = 'error';
      }
      // An item of a list made since is shown by nothing.
      if (!state.levels.includes(item) && !state.sheets.includes(item)) continue;
      renderItem(item);
      if (viewLink.pending(item) || (state.selected === null && item.kind === 'level')) select(item);
      else if (state.selected === item) show(item);
    }
  } finally {
    state.pumping = false;
  }
  showSummary();
}

function hasBitmap(result) {
  return Boolean(result && result.bitmapName !== null && (result.bitmap || result.plan !== null));
}

function offerZip() {
  const levels = state.levels;
  $('download-all').disabled = !levels.some((level) => hasBitmap(level.result));
  $('download-all-line').hidden = levels.length === 0;
}

// What the conversions came to, once every level has had its turn.
function showSummary() {
  const levels = state.levels;
  offerZip();
  if (levels.length === 0) {
    showProgress('idle', 0, 0, '');
    return;
  }
  const count = (name) => levels.filter((level) => level.state === name).length;
  const [complete, stopped, failed] = [count('done'), count('stop'), count('error')];
  let text;
  if (levels.length === 1) {
    text = `Converted 1 level: ${complete ? 'complete' : stopped ? 'it ended with a stop' : 'it ended with an error'}`;
  } else {
    const parts = [complete === levels.length ? 'all complete' : `${complete} complete`];
    if (stopped) parts.push(`${stopped} ended with a stop`);
    if (failed) parts.push(`${failed} with an error`);
    text = `Converted ${levels.length} levels: ${parts.join(', ')}`;
  }
  showProgress('done', levels.length, levels.length, text);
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

function sheetTitle(sheet) {
  return `${sheet.prefix}EGALATCH.${sheet.suffix}`;
}

function summaryOf(item) {
  switch (item.state) {
    case 'idle': return 'drawn when chosen';
    case 'waiting': return 'waiting';
    case 'converting': return 'converting…';
    case 'done': {
      if (item.kind === 'sheet') return item.layout ? `${item.layout.count} tiles` : 'done';
      const level = item.result.level;
      return level ? `${level.width} × ${level.height} cells` : 'done';
    }
    default: return `${item.state}: ${messageOf(item)}`;
  }
}

function renderItem(item) {
  const button = item.button;
  if (!button) return;
  button.dataset.state = item.state;
  const stateText = button.querySelector('.level-state');
  stateText.textContent = summaryOf(item);
  stateText.className = `level-state ${item.state}`;
}

function itemButton(item, name, folder) {
  const button = document.createElement('button');
  button.type = 'button';
  button.dataset.key = item.key;
  const nameText = document.createElement('span');
  nameText.className = 'level-name';
  nameText.textContent = name;
  button.append(nameText);
  if (folder) {
    const folderText = document.createElement('span');
    folderText.className = 'level-folder';
    folderText.textContent = folder;
    button.append(folderText);
  }
  const stateText = document.createElement('span');
  stateText.className = 'level-state';
  button.append(stateText);
  button.setAttribute('aria-current', String(item === state.selected));
  button.addEventListener('click', () => select(item));
  item.button = button;
  renderItem(item);
  const entry = document.createElement('li');
  entry.append(button);
  return entry;
}

function renderLists(others) {
  const list = $('level-list');
  list.replaceChildren();
  for (const level of state.levels) {
    const entry = itemButton(level, level.entry.name, level.entry.folder);
    level.button.dataset.level = level.entry.name;
    list.append(entry);
  }
  $('no-levels').hidden = state.levels.length > 0;
  const prefixed = others.find((other) => other.prefixed);
  $('no-levels').textContent = state.files.size === 0
    ? 'None yet.'
    : `None: no file has its graphics files beside it.${prefixed ? ` ${pathOf(prefixed.entry)}: ${prefixed.why}.` : ''}`;

  const sheetList = $('sheet-list');
  sheetList.replaceChildren();
  for (const sheet of state.sheets) {
    const entry = itemButton(sheet, sheetTitle(sheet), sheet.folder);
    sheet.button.dataset.sheet = sheet.suffix;
    sheetList.append(entry);
  }
  $('sheets').hidden = state.sheets.length === 0;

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
  offerZip();
}

// ---- the chosen item ----

function select(item) {
  if (state.selected && state.selected !== item && !$('picture-area').hidden) {
    state.selected.lastView = viewer.viewState();
  }
  state.selected = item;
  for (const other of [...state.levels, ...state.sheets]) {
    if (other.button) other.button.setAttribute('aria-current', String(other === item));
  }
  // A sheet is drawn once it is chosen; a level chosen before its turn goes next.
  if (item.state === 'idle') item.state = 'waiting';
  renderItem(item);
  show(item);
  pump();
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

// The picture of a bitmap file, decoded by the browser.
function decodeBitmap(bytes) {
  return createImageBitmap(new Blob([bytes], { type: 'image/bmp' }),
    { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
}

function drawable(width, height) {
  return width > 0 && height > 0 && width <= LargestSide && height <= LargestSide &&
    width * height <= LargestArea;
}

// A PNG of the whole bitmap, made once for a result, for a bitmap whose bytes
// came with it.
function pngOf(result) {
  result.png ??= (async () => {
    const image = await decodeBitmap(result.bitmap);
    const canvas = new OffscreenCanvas(image.width, image.height);
    canvas.getContext('2d').drawImage(image, 0, 0);
    image.close();
    return canvas.convertToBlob({ type: 'image/png' });
  })();
  return result.png;
}

function sizeOf(item) {
  const level = item.result && item.result.level;
  return level ? { width: 16 * level.width, height: 16 * level.height } : null;
}

// The view a level opens at: its own last one, or the one shown now when the
// two levels have the same size, so that versions can be flipped at one spot.
function viewFor(item, size) {
  const now = state.viewBefore;
  if (viewLink.pending(item)) return viewLink.take(item, size);
  if (now && now.width === size.width && now.height === size.height) return now;
  const last = item.lastView;
  return last && last.width === size.width && last.height === size.height ? last : null;
}

function showPicture(item) {
  const result = item.result;
  const size = sizeOf(item);
  $('picture-area').hidden = false;
  result.reading ??= readPlan(result.level, result.view);
  const at = viewFor(item, size);
  viewer.setLayer('sprites', item.kind === 'level' && $('show-sprites').checked);
  viewer.open({
    width: size.width,
    height: size.height,
    plan: result.reading,
    palette: result.view.palette,
    planesOverlap: item.kind === 'level' && result.level.planesOverlap,
    sheet: item.kind === 'sheet' ? item.layout : null,
  }, at);
  const isLevel = item.kind === 'level';
  $('show-sprites').disabled = !isLevel || !result.view.tilePassEnded;
  $('show-outlines').disabled = !isLevel;
  $('find-kind').querySelector('option[value=sprite]').disabled = !isLevel;
  if (!isLevel && $('find-kind').value === 'sprite') {
    // The tile sheet has no sprite codes; the kind asked for comes back with the next level.
    state.findKind ??= 'sprite';
    $('find-kind').value = 'tile';
  } else if (isLevel && state.findKind) {
    $('find-kind').value = state.findKind;
    state.findKind = null;
  }
  updateFind();
}

function show(item) {
  // The view shown last, for a level of the same size to open at; taken
  // while the picture is still in sight.
  if (!$('picture-area').hidden) state.viewBefore = viewer.viewState() || state.viewBefore;
  releaseUrls();
  const token = ++state.shown;
  const viewerBox = $('viewer');
  viewerBox.hidden = false;
  viewerBox.dataset.kind = item.kind;
  viewerBox.dataset.level = item.kind === 'level' ? item.entry.name : item.suffix;
  viewerBox.dataset.state = item.state;
  viewLink.shown(item);
  $('level-title').textContent = item.kind === 'level' ? pathOf(item.entry)
    : `Tiles of ${item.folder ? `${item.folder}/` : ''}${sheetTitle(item)}`;
  $('level-size').textContent = '';
  $('picture-area').hidden = true;
  $('partial').hidden = true;
  $('downloads').hidden = true;
  showConsole(null);
  viewer.close();
  if (item.result === null && item.failure === null) {
    showMessage(item.state === 'done' ? 'The set has no tiles to draw.' : 'Converting…', 'note');
    return;
  }
  if (item.failure !== null) {
    showMessage(messageOf(item), 'error');
    return;
  }
  const result = item.result;
  // A sheet's run is the page's own, not a level's: its console is not shown.
  if (item.kind === 'level') showConsole(result.consoleBytes);
  if (item.kind === 'sheet') {
    showMessage(result.tileLayer ? '' : messageOf(item), 'error');
    if (!result.tileLayer) return;
    const { count } = item.layout;
    $('level-size').textContent = `${count} tile${count === 1 ? '' : 's'}, 0 to ${count - 1}, ` +
      'as the converter draws them';
    showPicture(item);
    return;
  }

  showMessage(messageOf(item), 'error');
  if (!hasBitmap(result)) return;
  const bmp = $('download-bmp');
  const name = result.bitmapName.split('/').pop();
  if (result.bitmap) {
    bmp.onclick = null;
    offerDownload(bmp, new Blob([result.bitmap], { type: 'image/bmp' }), name);
  } else {
    // Drawn band by band from the plan only when asked for.
    bmp.href = '#';
    bmp.download = name;
    bmp.onclick = (event) => {
      event.preventDefault();
      saveBitmap(result, name, $('download-status')).catch(() => {});
    };
  }
  bmp.textContent = result.exitStatus === 0 ? `BMP (${name})` : `BMP (${name}, partial)`;
  const png = $('download-png');
  png.hidden = true;
  $('downloads').hidden = false;

  const size = sizeOf(item);
  if (size === null) return;
  $('level-size').textContent = `${size.width / 16} × ${size.height / 16} cells, ` +
    `${size.width} × ${size.height} pixels` +
    (result.level.planesOverlap ? '; plane 1 starts inside plane 0: its sprite codes are read from tile numbers' : '');
  if (size.width === 0 || size.height === 0) {
    if (result.exitStatus === 0) showMessage('The level\'s map has no cells: there is nothing to draw.', 'note');
    return;
  }
  if (result.bitmap && drawable(size.width, size.height)) {
    // Made only when asked for: the picture whole in a canvas costs 4 bytes a pixel.
    const pngName = `${name.replace(/\.BMP$/i, '')}.png`;
    png.href = '#';
    png.download = pngName;
    png.hidden = false;
    png.onclick = (event) => {
      if (png.href.startsWith('blob:')) return;
      event.preventDefault();
      pngOf(result).then((blob) => {
        if (token !== state.shown) return;
        offerDownload(png, blob, pngName);
        png.click();
      }, (error) => showMessage(`The PNG could not be made: ${error.message}`, 'error'));
    };
  }
  // Once the tile pass has ended the picture holds every tile, and it is
  // shown with the run's message; a run that stopped before leaves a partial
  // bitmap that is shown only when asked for.
  if (result.exitStatus === 0 || result.view.tilePassEnded) {
    showPicture(item);
  } else {
    $('partial').hidden = false;
    $('show-partial').onclick = () => {
      $('partial').hidden = true;
      if (token === state.shown) showPicture(item);
    };
  }
}

// ---- the console ----

// The console text, with each run of progress lines folded to its last line
// unless every line is asked for.
function showConsole(bytes) {
  const box = $('console-text');
  const toggle = $('console-whole');
  box.replaceChildren();
  toggle.hidden = true;
  $('console').hidden = bytes === null;
  if (bytes === null) return;
  const text = utf8.decode(bytes);
  const lines = text.split('\n');
  const folds = [];
  for (let i = 0; i < lines.length;) {
    let end = i;
    while (end < lines.length && ProgressLine.test(lines[end])) end += 1;
    if (end - i > 1) folds.push([i, end]);
    i = end > i ? end : i + 1;
  }
  toggle.hidden = folds.length === 0;
  toggle.setAttribute('aria-pressed', String(state.wholeConsole));
  toggle.textContent = state.wholeConsole ? 'Fold the progress lines' : 'Show every line';
  if (folds.length === 0 || state.wholeConsole) {
    box.textContent = text;
    return;
  }
  let from = 0;
  for (const [start, end] of folds) {
    box.append(lines.slice(from, start).map((line) => `${line}\n`).join(''));
    const fold = document.createElement('button');
    fold.type = 'button';
    fold.className = 'fold';
    fold.textContent = `${end - start} progress lines`;
    fold.title = 'Show every line';
    fold.addEventListener('click', () => setWholeConsole(true));
    box.append(fold, `${lines[end - 1]}${end < lines.length ? '\n' : ''}`);
    from = end;
  }
  box.append(lines.slice(from).join('\n'));
}

function setWholeConsole(whole) {
  state.wholeConsole = whole;
  const item = state.selected;
  if (item && item.kind === 'level' && item.result) showConsole(item.result.consoleBytes);
}

// ---- find ----

function updateFind() {
  const text = $('find-value').value.trim();
  const kind = $('find-kind').value;
  const what = kind === 'sprite' ? 'sprite code' : 'tile';
  const count = $('find-count');
  if (text === '' || !/^-?\d+$/.test(text)) {
    viewer.find(kind, null);
    count.textContent = '';
    return;
  }
  const value = Number(text);
  const found = viewer.find(kind, value);
  count.textContent = found === 0 ? `no cell holds ${what} ${value}`
    : `${found} cell${found === 1 ? '' : 's'} hold${found === 1 ? 's' : ''} ${what} ${value}`;
  count.dataset.count = String(found);
}

// Enter on the cursor: every cell with its tile number, or its sprite code.
function findFromCursor(kind, value) {
  state.findKind = null;
  $('find-kind').value = kind;
  $('find-value').value = String(value);
  updateFind();
}

function stepFind(direction) {
  const position = viewer.stepFind(direction);
  const found = Number($('find-count').dataset.count || 0);
  if (position > 0) {
    const base = $('find-count').textContent.replace(/^\d+ of /, '');
    $('find-count').textContent = `${position} of ${base}`;
  } else if (found === 0) {
    updateFind();
  }
}

// ---- everything at once ----

let zipLibrary = null;
function loadZipLibrary() {
  zipLibrary ??= new Promise((ok, fail) => {
    const script = document.createElement('script');
    script.src = 'fflate.js';
    script.onload = () => ok(window.fflate);
    script.onerror = () => {
      zipLibrary = null;
      fail(new Error('the zip library could not be loaded'));
    };
    document.head.append(script);
  });
  return zipLibrary;
}

// Entry names after the level files, in their folders; a partial picture
// says so. Names that a case-blind file system would take as one get a number.
function zipNames(levels) {
  const taken = new Set();
  return levels.map((level) => {
    const partial = level.result.exitStatus === 0 ? '' : '.partial';
    let base = `${pathOf(level.entry)}${partial}`;
    for (let n = 2; taken.has(base.toLowerCase()); n += 1) base = `${pathOf(level.entry)} (${n})${partial}`;
    taken.add(base.toLowerCase());
    return base;
  });
}

async function downloadAll() {
  const button = $('download-all');
  const status = $('download-all-status');
  button.disabled = true;
  try {
    const fflate = await loadZipLibrary();
    const levels = state.levels.filter((level) => hasBitmap(level.result));
    const names = zipNames(levels);
    const chunks = [];
    const finished = new Promise((ok, fail) => {
      const zip = new fflate.Zip((error, chunk, final) => {
        if (error) fail(error);
        else {
          chunks.push(chunk);
          if (final) ok();
        }
      });
      (async () => {
        let withoutPng = 0;
        for (const [i, level] of levels.entries()) {
          status.textContent = `Packing ${i + 1} of ${levels.length}: ${pathOf(level.entry)}`;
          // Bitmaps shrink a great deal; PNGs are packed already. The deflate
          // worker takes over the buffer it is given, so it gets a copy.
          const bmp = new fflate.AsyncZipDeflate(`${names[i]}.bmp`, { level: 6 });
          zip.add(bmp);
          // Band by band from the plan; the last push says it is the end.
          const reader = level.result.bitmapStream().getReader();
          let held = null;
          for (;;) {
            const { value, done } = await reader.read();
            if (done) break;
            if (held) bmp.push(held.slice(), false);
            held = value;
          }
          bmp.push(held ? held.slice() : new Uint8Array(0), true);
          const size = sizeOf(level);
          if (size && level.result.bitmap && drawable(size.width, size.height)) {
            const png = new fflate.ZipPassThrough(`${names[i]}.png`);
            zip.add(png);
            png.push(new Uint8Array(await (await pngOf(level.result)).arrayBuffer()), true);
          } else {
            withoutPng += 1;
          }
        }
        zip.end();
        return withoutPng;
      })().then((withoutPng) => {
        status.dataset.withoutPng = String(withoutPng);
      }, fail);
    });
    await finished;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob(chunks, { type: 'application/zip' }));
    link.download = 'lev2bmp-levels.zip';
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
    const left = Number(status.dataset.withoutPng || 0);
    status.textContent = `${levels.length} level${levels.length === 1 ? '' : 's'} in lev2bmp-levels.zip` +
      (left > 0 ? `; ${left} too large for a PNG, as BMP only` : '');
  } catch (error) {
    status.textContent = `The zip could not be made: ${error.message || error}`;
  } finally {
    button.disabled = false;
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
  // Enter or Space on the zone itself picks files, as a click on "Pick files" does.
  zone.addEventListener('keydown', (event) => {
    if (event.target !== zone || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    $('pick-files').click();
  });
  // A file dropped beside the zone must not replace the page.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => event.preventDefault());

  for (const button of $('zoom').querySelectorAll('button')) {
    button.addEventListener('click', () => viewer.setZoom(button.dataset.zoom));
  }
  $('show-sprites').addEventListener('change', (event) => viewer.setLayer('sprites', event.target.checked));
  $('show-grid').addEventListener('change', (event) => viewer.setLayer('grid', event.target.checked));
  $('show-outlines').addEventListener('change', (event) => viewer.setLayer('outlines', event.target.checked));
  $('find-value').addEventListener('input', updateFind);
  $('find-kind').addEventListener('change', () => {
    state.findKind = null;
    updateFind();
  });
  $('find').addEventListener('submit', (event) => {
    event.preventDefault();
    stepFind(1);
  });
  $('find-previous').addEventListener('click', () => stepFind(-1));
  $('console-whole').addEventListener('click', () => setWholeConsole(!state.wholeConsole));
  $('download-all').addEventListener('click', downloadAll);

  if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol)) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
}

const viewLink = createViewLink({
  viewer,
  gotoBox: $('goto'),
  levelKey: (item) => (item.kind === 'level' ? pathOf(item.entry) : null),
  selectable: () => state.levels,
  select: (item) => select(item),
});

wire();
