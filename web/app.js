// The page: files in, the levels and graphics sets they allow (page/files.js),
// every level converted in turn by window.lev2bmp (api.js) through the queue
// (page/queue.js), and the chosen level or tile sheet shown in the panel
// (page/panel.js) beside the lists (page/lists.js); everything at once as one
// zip (page/downloads.js); the level shown compared with another
// (page/comparison.js). The level, cell and zoom shown live in the page's
// address (view/view_link.js).
import { createViewer } from './viewer.js';
import { sheetLayout, sheetLevelBytes } from './tile_sheet.js';
import { createViewLink } from './view/view_link.js';
import { drawable, hasBitmap, messageOf, pngOf, sizeOf, createPanel } from './page/panel.js';
import { folderOfPath, pathOf, sortFiles } from './page/files.js';
import { createLatest, createQueue, isSettled, State, summaryLine } from './page/queue.js';
import { createLists, sheetTitle } from './page/lists.js';
import { makeZip, saveBlob, zipNames } from './page/downloads.js';
import { DiskAdvice, isOnDisk, prepareWorker } from './page/disk.js';
import { loadScript } from './page/scripts.js';
import { createComparison } from './page/comparison.js';

const $ = (id) => document.getElementById(id);

const files = new Map(); // "folder/name" -> {file, folder, name}

const viewer = createViewer({
  viewport: $('viewport'),
  stage: $('stage'),
  picture: $('picture'),
  overlay: $('overlay'),
  readout: $('cell-info'),
  zoomButtons: [...$('zoom').querySelectorAll('button')],
  overview: $('overview'),
}, {
  onFind: (kind, value) => panel.findFromCursor(kind, value),
  onView: () => {
    viewLink.viewMoved();
    comparison.viewMoved();
  },
  onFlip: () => comparison.flip(),
});
const viewLink = createViewLink({
  viewer,
  gotoBox: $('goto'),
  levelKey: (item) => (item.kind === 'level' ? pathOf(item.entry) : null),
  selectable: () => queue.levels(),
  select: (item) => choose(item),
});
const panel = createPanel($, viewer, viewLink);
const comparison = createComparison($, viewer, {
  levels: () => queue.levels(),
  shown: () => queue.chosen(),
  makeSide: ({ onView }) => createViewer({
    viewport: $('side-viewport'),
    stage: $('side-stage'),
    picture: $('side-picture'),
    overlay: $('side-overlay'),
    readout: $('side-info'),
    zoomButtons: [],
    overview: null,
  }, { onView }),
});

function showItem(item) {
  panel.show(item);
  comparison.shown(item);
}

// A result that no list holds any more gives its plan's memory back.
function releaseResult(result) {
  if (result && result.release) result.release().catch(() => {});
}

async function convertItem(item) {
  if (item.kind === 'level') {
    const result = await window.lev2bmp.convert(item.entry.name, item.inputs);
    if (!queue.items().includes(item)) releaseResult(result);
    return result;
  }
  // The sheet's run is given the header and the latch file and no sprite file:
  // it draws every tile and stops before any sprite.
  const tileCount = await window.lev2bmp.tileCount(item.inputs[0]);
  item.layout = sheetLayout(tileCount);
  if (item.layout.count === 0) return null;
  const name = `${item.prefix}TILESHT.${item.suffix}`;
  const result = await window.lev2bmp.convert(name, [new File([await sheetLevelBytes(item.layout)], name),
    ...item.inputs]);
  if (!queue.items().includes(item)) releaseResult(result);
  return result;
}

function showProgress(phase, done, total, text) {
  const box = $('progress');
  box.dataset.state = phase;
  box.hidden = phase === 'idle';
  $('progress-bar').max = Math.max(total, 1);
  $('progress-bar').value = done;
  $('progress-text').textContent = text;
}

function offerZip() {
  const levels = queue.levels();
  $('download-all').disabled = !levels.some((level) => hasBitmap(level.result));
  $('download-all-line').hidden = levels.length === 0;
}

const queue = createQueue({
  convert: convertItem,
  onChange(item) {
    lists.update(item);
    if (item.state === State.Converting) {
      const levels = queue.levels();
      const done = levels.filter(isSettled).length;
      showProgress('working', done, levels.length, item.kind === 'sheet'
        ? `Drawing the tile sheet of ${sheetTitle(item)}`
        : `Converting ${done + 1} of ${levels.length}: ${pathOf(item.entry)}`);
      return;
    }
    if (!isSettled(item)) return;
    // A level the address names is shown once converted, as is the first level.
    if (viewLink.pending(item) || (queue.chosen() === null && item.kind === 'level')) choose(item);
    else if (queue.chosen() === item) showItem(item);
    else comparison.offer();
  },
  // What the conversions came to, once every level has had its turn.
  onIdle() {
    const levels = queue.levels();
    offerZip();
    if (levels.length === 0) showProgress('idle', 0, 0, '');
    else showProgress('done', levels.length, levels.length, summaryLine(levels));
  },
});

const lists = createLists({
  levelList: $('level-list'),
  noLevels: $('no-levels'),
  sheets: $('sheets'),
  sheetList: $('sheet-list'),
  others: $('others'),
  otherList: $('other-list'),
  otherCount: $('other-count'),
  picker: $('level-picker'),
  pickerBox: $('picker'),
}, { onChoose: choose, message: messageOf });

function choose(item) {
  queue.choose(item);
  lists.mark(item);
  lists.update(item);
  showItem(item);
}

// ---- the files given ----

const listed = createLatest();

// The lists made anew from every file given; the converter says which
// graphics files each name asks for.
async function refresh() {
  const ticket = listed.take();
  const entries = [...files.values()];
  let needed;
  try {
    await prepareWorker();
    needed = await window.lev2bmp.graphicsFiles(entries.map((entry) => entry.name));
  } catch (error) {
    showProgress('error', 0, 0, `The converter could not be loaded: ${error.message}` +
      (isOnDisk() ? `. ${DiskAdvice}` : ''));
    return;
  }
  if (!listed.holds(ticket)) return;
  const sorted = sortFiles(entries, needed);
  $('download-all-status').textContent = '';
  const before = queue.items();
  const items = queue.replace([
    ...sorted.levels.map((level) => ({ ...level, kind: 'level' })),
    ...sorted.sets.map((set) => ({ ...set, kind: 'sheet', layout: null })),
  ]);
  const kept = new Set(items.map((item) => item.result));
  for (const item of before) if (!kept.has(item.result)) releaseResult(item.result);
  const chosen = queue.chosen();
  lists.show({
    levels: items.filter((item) => item.kind === 'level'),
    sheets: items.filter((item) => item.kind === 'sheet'),
    others: sorted.others,
    chosen,
    anyFiles: files.size > 0,
  });
  offerZip();
  if (chosen) showItem(chosen);
  else {
    panel.hide();
    comparison.hidden();
  }
}

function addFiles(entries) {
  for (const { file, folder } of entries) files.set(`${folder}/${file.name}`, { file, folder, name: file.name });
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

// The project's own sample set, carried in samples.js, in a folder of its own.
async function loadSamples() {
  const status = $('samples-status');
  try {
    const samples = await loadScript('samples.js', 'Lev2bmpSamples', 'the sample set');
    status.textContent = '';
    addFiles(samples.map(({ name, base64 }) => ({
      file: new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name),
      folder: 'samples',
    })));
  } catch (error) {
    status.textContent = `The samples could not be loaded: ${error.message}`;
  }
}

// ---- everything at once ----

async function downloadAll() {
  const button = $('download-all');
  const status = $('download-all-status');
  button.disabled = true;
  try {
    const levels = queue.levels().filter((level) => hasBitmap(level.result));
    const names = zipNames(levels.map((level) => ({ path: pathOf(level.entry), partial: level.result.exitStatus !== 0 })));
    const entries = [];
    let withoutPng = 0;
    levels.forEach((level, i) => {
      // Band by band from the plan, when its turn comes.
      entries.push({ name: `${names[i]}.bmp`, bytes: () => level.result.bitmapStream(), level, i });
      const size = sizeOf(level);
      if (size && level.result.bitmap && drawable(size.width, size.height)) {
        entries.push({
          name: `${names[i]}.png`, packed: true,
          bytes: () => pngOf(level.result),
        });
      } else {
        withoutPng += 1;
      }
    });
    const zip = await makeZip(entries, (entry) => {
      if (entry.level) status.textContent = `Packing ${entry.i + 1} of ${levels.length}: ${pathOf(entry.level.entry)}`;
    });
    saveBlob(zip, 'lev2bmp-levels.zip');
    status.textContent = `${levels.length} level${levels.length === 1 ? '' : 's'} in lev2bmp-levels.zip` +
      (withoutPng > 0 ? `; ${withoutPng} too large for a PNG, as BMP only` : '');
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
  $('load-samples').addEventListener('click', loadSamples);
  $('clear').addEventListener('click', () => {
    files.clear();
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
  $('show-sprites').addEventListener('change', (event) => panel.showSprites(event.target.checked));
  $('show-grid').addEventListener('change', (event) => viewer.setLayer('grid', event.target.checked));
  $('show-outlines').addEventListener('change', (event) => viewer.setLayer('outlines', event.target.checked));
  $('find-value').addEventListener('input', panel.updateFind);
  $('find-kind').addEventListener('change', panel.findKindChosen);
  $('find').addEventListener('submit', (event) => {
    event.preventDefault();
    // While a comparison is on, the arrows step through its changes.
    if (comparison.on()) comparison.step(1);
    else panel.stepFind(1);
  });
  $('find-previous').addEventListener('click', () => {
    if (comparison.on()) comparison.step(-1);
    else panel.stepFind(-1);
  });
  $('compare').addEventListener('change', (event) => comparison.choose(event.target.value));
  $('flip').addEventListener('click', () => comparison.flip());
  $('side-by-side').addEventListener('change', (event) => comparison.sideBySide(event.target.checked));
  $('console-whole').addEventListener('click', panel.toggleWholeConsole);
  $('download-all').addEventListener('click', downloadAll);

  if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol)) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
}

wire();
