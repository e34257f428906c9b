// The picture of one level in its own scrolling viewport: zoom (buttons, wheel,
// pinch, keys) about a point, drag to pan, a cell cursor for the keyboard, and
// an overlay drawn over the part in view: the grid of cells, the outlines of
// the stamps, the cells that Find matched, the cells that differ from another
// level while the two are compared, the cursor, the cell under the
// pointer and a tile sheet's numbers. Only the part in view is ever drawn, at
// the zoom it is seen at, from the run's plan (view/plan_view.js); the stage
// inside the viewport only gives the scroll bars their range.

const CellSize = 16;
// Zoom steps of + and -: whole multiples above 1:1 keep every pixel the same size.
const ZoomSteps = [1 / 64, 1 / 32, 1 / 16, 1 / 8, 1 / 4, 1 / 2, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32];
const LargestZoom = 32;
// A drag shorter than this is a click or a tap, which shows what is there.
const DragDistance = 4;
// A cell's key, in map order: columns of a map are fewer than CellRow.
const CellRow = 65536;
const CellKey = (c, r) => r * CellRow + c;

export function createViewer(elements, {
  onDescribe = () => {}, onFind = () => {}, onView = () => {}, onFlip = () => {},
} = {}) {
  const { viewport, stage, picture, overlay, readout, zoomButtons, overview } = elements;
  const view = {
    content: null, // {width, height, plan, sheet}
    scale: 1,
    fit: 'width', // 'width', 'whole' or null
    grid: false,
    outlines: false,
    sprites: true,
    find: { kind: 'tile', value: null, cells: [], current: -1 },
    // The cells that differ from the level compared with, as keys (CellKey)
    // in map order, what both versions hold at each, and the one stepped to.
    compare: null, // {keys, texts: Map key -> text, current}
    hover: null, // {x, y}: the image pixel last described
    cursor: null, // {c, r}: the keyboard's cell
    pointer: null, // the pointer's last point in viewport client coordinates
    drawPending: false,
    drawn: '', // what the picture canvas holds, to draw it only when it changes
  };
  let palette32 = new Uint32Array(16);
  let scratch = null; // a canvas for the pixels in view at 1:1, scaled onto the picture

  // ---- geometry ----

  // The viewport's width inside its border with no vertical scroll bar: the
  // width that a picture fitted to it leaves no strip beside.
  function fullWidth() {
    return viewport.offsetWidth - 2 * viewport.clientLeft;
  }

  function widthScale() {
    const width = view.content ? view.content.width : 0;
    return width > 0 ? viewport.clientWidth / width : 1;
  }

  function wholeScale() {
    const content = view.content;
    if (!content || content.width === 0 || content.height === 0) return 1;
    return Math.min(viewport.clientWidth / content.width, viewport.clientHeight / content.height);
  }

  function smallestScale() {
    if (!view.content || view.content.width === 0 || view.content.height === 0) return 1 / 64;
    return Math.min(1 / 32, wholeScale(), widthScale());
  }

  // The viewport takes the height the window has left below its top when the
  // page is at its start, less the readout's line, so that the picture and
  // what is under the pointer are both on the first screen; no more than the
  // whole picture needs at the width's fit. It keeps that height at every
  // zoom, so that the box under the pointer never changes while it zooms.
  function fitHeight() {
    const content = view.content;
    const top = viewport.getBoundingClientRect().top + window.scrollY;
    const available = Math.floor(Math.max(192, window.innerHeight - top - readout.offsetHeight - 16));
    let height = available;
    if (content && content.width > 0) {
      const border = viewport.offsetHeight - viewport.clientHeight;
      const needed = Math.ceil(content.height * (fullWidth() / content.width)) + border;
      height = Math.max(Math.min(available, needed), Math.min(available, 192));
    }
    viewport.style.height = `${height}px`;
    viewport.style.maxHeight = 'none';
  }

  function setStage() {
    const content = view.content;
    stage.style.width = `${content.width * view.scale}px`;
    stage.style.height = `${content.height * view.scale}px`;
  }

  function layout() {
    const content = view.content;
    if (!content) return;
    viewport.style.overflowY = '';
    if (view.fit) {
      // A scroll bar that the fit brings or takes away changes the width to
      // fit; a second look leaves no strip at the right. A height between
      // the two fits would take the bar away and bring it back for ever:
      // there the bar stays, and the picture fits beside it.
      let settled = false;
      for (let i = 0; i < 3 && !settled; i += 1) {
        const before = viewport.clientWidth;
        view.scale = view.fit === 'whole' ? wholeScale() : widthScale();
        setStage();
        settled = viewport.clientWidth === before;
      }
      if (!settled) {
        viewport.style.overflowY = 'scroll';
        view.scale = view.fit === 'whole' ? wholeScale() : widthScale();
        setStage();
      }
    } else {
      setStage();
    }
    for (const button of zoomButtons) {
      const zoom = button.dataset.zoom;
      const pressed = zoom === 'fit' ? view.fit === 'width' : zoom === 'whole' ? view.fit === 'whole'
        : !view.fit && Number(zoom) === view.scale;
      button.setAttribute('aria-pressed', String(pressed));
    }
    scheduleDraw();
  }

  // The image pixel under a point of the window (client coordinates).
  function imageAt(clientX, clientY) {
    const origin = clientOrigin();
    return {
      x: Math.floor((clientX - origin.left + viewport.scrollLeft) / view.scale),
      y: Math.floor((clientY - origin.top + viewport.scrollTop) / view.scale),
    };
  }

  function clientOrigin() {
    const box = viewport.getBoundingClientRect();
    return { left: box.left + viewport.clientLeft, top: box.top + viewport.clientTop };
  }

  // Sets the zoom and keeps the image point under (ax, ay), in viewport client
  // coordinates, where it was.
  function zoomTo(scale, ax = viewport.clientWidth / 2, ay = viewport.clientHeight / 2) {
    if (!view.content) return;
    const next = Math.min(LargestZoom, Math.max(smallestScale(), scale));
    const imageX = (viewport.scrollLeft + ax) / view.scale;
    const imageY = (viewport.scrollTop + ay) / view.scale;
    view.fit = null;
    view.scale = next;
    layout();
    viewport.scrollLeft = imageX * next - ax;
    viewport.scrollTop = imageY * next - ay;
    viewChanged();
  }

  function setZoom(zoom) {
    if (zoom === 'fit' || zoom === 'whole') {
      view.fit = zoom === 'fit' ? 'width' : 'whole';
      layout();
      viewChanged();
    } else {
      zoomTo(Number(zoom));
    }
  }

  function stepZoom(direction) {
    const now = view.scale;
    const steps = direction > 0 ? ZoomSteps.filter((s) => s > now * 1.001)
      : ZoomSteps.filter((s) => s < now / 1.001).reverse();
    zoomTo(steps.length > 0 ? steps[0] : direction > 0 ? LargestZoom : smallestScale());
  }

  // Scrolls so that image pixel (x, y) is at the middle of the view.
  function centreOn(x, y) {
    viewport.scrollLeft = x * view.scale - viewport.clientWidth / 2;
    viewport.scrollTop = y * view.scale - viewport.clientHeight / 2;
    viewChanged();
  }

  // Scrolls as little as brings cell (c, r) wholly into view.
  function bringIntoView(c, r) {
    const s = view.scale;
    const left = c * CellSize * s;
    const top = r * CellSize * s;
    const size = CellSize * s;
    if (left < viewport.scrollLeft) viewport.scrollLeft = left;
    else if (left + size > viewport.scrollLeft + viewport.clientWidth) viewport.scrollLeft = left + size - viewport.clientWidth;
    if (top < viewport.scrollTop) viewport.scrollTop = top;
    else if (top + size > viewport.scrollTop + viewport.clientHeight) viewport.scrollTop = top + size - viewport.clientHeight;
    viewChanged();
  }

  // ---- what is here ----

  function describe(x, y, { announce = false } = {}) {
    const content = view.content;
    if (!content || x < 0 || y < 0 || x >= content.width || y >= content.height) return;
    view.hover = { x, y };
    const column = Math.floor(x / CellSize);
    const row = Math.floor(y / CellSize);
    let text;
    if (content.sheet) {
      const tile = content.sheet.tileAt(column, row);
      text = tile === null ? 'between the tiles' : `tile ${tile}`;
    } else {
      const parts = [`cell ${column}, ${row}`];
      const plan = content.plan;
      if (plan && column < plan.width && row < plan.height) {
        const at = row * plan.width + column;
        parts.push(`tile ${plan.tiles[at]}`, `sprite code ${plan.sprites[at]}`);
        if (content.planesOverlap) parts.push('(read from plane 0)');
      }
      const versions = view.compare && view.compare.texts.get(CellKey(column, row));
      if (versions) parts.push(versions);
      parts.push(`pixel ${x}, ${y}`);
      const stamp = plan && view.sprites ? plan.stampAt(x, y) : null;
      if (stamp) {
        parts.push(`sprite ${stamp.sprite} (code ${stamp.code}) drawn at ${stamp.x}, ${stamp.y}, ` +
          `${stamp.width} × ${stamp.height}`);
      }
      text = parts.join(' · ');
    }
    // Read out to a screen reader only for the cursor, not at every move.
    readout.setAttribute('aria-live', announce ? 'polite' : 'off');
    if (readout.textContent !== text) readout.textContent = text;
    onDescribe(text);
    scheduleDraw();
  }

  // The pixel under a still pointer changes when the view moves under it.
  function redescribe() {
    const point = view.pointer;
    if (!point || !view.content) return;
    const x = Math.floor((viewport.scrollLeft + point.x) / view.scale);
    const y = Math.floor((viewport.scrollTop + point.y) / view.scale);
    if (!view.hover || view.hover.x !== x || view.hover.y !== y) describe(x, y);
  }

  function viewChanged() {
    scheduleDraw();
    onView();
  }

  // ---- the cursor ----

  function setCursor(c, r, { scroll = true } = {}) {
    const content = view.content;
    if (!content) return;
    const columns = Math.ceil(content.width / CellSize);
    const rows = Math.ceil(content.height / CellSize);
    if (columns === 0 || rows === 0) return;
    view.cursor = { c: Math.min(columns - 1, Math.max(0, c)), r: Math.min(rows - 1, Math.max(0, r)) };
    if (scroll) bringIntoView(view.cursor.c, view.cursor.r);
    describe(view.cursor.c * CellSize, view.cursor.r * CellSize, { announce: true });
    viewChanged();
  }

  // Cell (c, r) in the middle of the view, with the cursor on it.
  function goToCell(c, r) {
    if (!view.content) return false;
    const columns = Math.ceil(view.content.width / CellSize);
    const rows = Math.ceil(view.content.height / CellSize);
    if (!(c >= 0 && r >= 0 && c < columns && r < rows)) return false;
    centreOn((c + 0.5) * CellSize, (r + 0.5) * CellSize);
    setCursor(c, r, { scroll: false });
    return true;
  }

  // ---- find ----

  function findCells(kind, value) {
    view.find = { kind, value, cells: [], current: -1 };
    const plan = view.content && view.content.plan;
    if (plan && Number.isInteger(value)) {
      const plane = kind === 'sprite' ? plan.sprites : plan.tiles;
      let count = 0;
      for (let i = 0; i < plane.length; i += 1) if (plane[i] === value) count += 1;
      const cells = new Int32Array(count);
      for (let i = 0, n = 0; n < count; i += 1) if (plane[i] === value) cells[n++] = i;
      view.find.cells = cells;
    }
    scheduleDraw();
    return view.find.cells.length;
  }

  // Moves to the next (+1) or previous (-1) cell that Find matched, and tells
  // what is there. Returns the position among the matches, from 1.
  function stepFind(direction) {
    const { cells } = view.find;
    const plan = view.content && view.content.plan;
    if (cells.length === 0 || !plan) return 0;
    const current = view.find.current;
    view.find.current = current < 0 ? (direction > 0 ? 0 : cells.length - 1)
      : (current + direction + cells.length) % cells.length;
    const cell = cells[view.find.current];
    const c = cell % plan.width;
    const r = Math.floor(cell / plan.width);
    centreOn((c + 0.5) * CellSize, (r + 0.5) * CellSize);
    view.cursor = { c, r };
    describe(c * CellSize, r * CellSize, { announce: true });
    return view.find.current + 1;
  }

  // ---- the cells that differ from another level ----

  // changes: [{x, y, text}] in map order (cells), or null when nothing is compared.
  function setCompare(changes) {
    if (!changes) {
      view.compare = null;
    } else {
      const keys = new Float64Array(changes.length);
      const texts = new Map();
      changes.forEach((change, i) => {
        keys[i] = CellKey(change.x, change.y);
        texts.set(keys[i], change.text);
      });
      view.compare = { keys, texts, current: -1 };
    }
    if (view.hover) describe(view.hover.x, view.hover.y);
    scheduleDraw();
  }

  // Moves the cursor and the view to the next (+1) or previous (-1) changed
  // cell, the first step to the first or the last. Returns the position
  // among the changes, from 1, or 0 when there is none.
  function stepCompare(direction, next) {
    const compare = view.compare;
    if (!compare || compare.keys.length === 0 || !view.content) return 0;
    compare.current = next(compare.keys.length, compare.current, direction);
    const key = compare.keys[compare.current];
    const c = key % CellRow;
    const r = Math.floor(key / CellRow);
    centreOn((c + 0.5) * CellSize, (r + 0.5) * CellSize);
    view.cursor = { c, r };
    describe(c * CellSize, r * CellSize, { announce: true });
    return compare.current + 1;
  }

  // ---- drawing ----

  function scheduleDraw() {
    if (view.drawPending) return;
    view.drawPending = true;
    requestAnimationFrame(drawFrame);
  }

  function fitCanvas(canvas, width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      canvas.style.width = `${width}px`;
      canvas.style.height = `${height}px`;
    }
  }

  function drawFrame() {
    const start = performance.now();
    view.drawPending = false;
    redescribe();
    drawPicture();
    drawOverlay();
    drawOverview();
    if (view.content) viewport.dataset.drawn = viewport.dataset.picture;
    // What the last frame cost, for the benchmark.
    viewport.dataset.frameMs = (performance.now() - start).toFixed(2);
  }

  // The part of the picture in view, one sample a screen pixel below 1:1,
  // the picture's own pixels scaled up without smoothing from 1:1 up.
  function drawPicture() {
    const width = viewport.clientWidth;
    const height = viewport.clientHeight;
    const content = view.content;
    const plan = content && content.plan;
    const s = view.scale;
    const left = viewport.scrollLeft;
    const top = viewport.scrollTop;
    const key = plan ? `${width},${height},${left},${top},${s},${view.sprites}` : '';
    if (key === view.drawn && picture.width === width) return;
    view.drawn = key;
    fitCanvas(picture, width, height);
    const context = picture.getContext('2d');
    context.clearRect(0, 0, width, height);
    if (!plan || content.width === 0 || content.height === 0) return;
    const x0 = Math.max(0, Math.floor(left / s));
    const y0 = Math.max(0, Math.floor(top / s));
    const x1 = Math.min(content.width, Math.ceil((left + width) / s));
    const y1 = Math.min(content.height, Math.ceil((top + height) / s));
    if (x1 <= x0 || y1 <= y0) return;
    if (s >= 1) {
      const xs = range(x0, x1);
      const ys = range(y0, y1);
      const image = renderImage(plan, xs, ys);
      scratch ??= document.createElement('canvas');
      fitCanvas(scratch, Math.max(scratch.width, xs.length), Math.max(scratch.height, ys.length));
      scratch.getContext('2d').putImageData(image, 0, 0);
      context.imageSmoothingEnabled = false;
      context.drawImage(scratch, 0, 0, xs.length, ys.length, x0 * s - left, y0 * s - top, xs.length * s, ys.length * s);
    } else {
      // Screen pixel i shows the picture's pixel under its middle.
      const sx0 = Math.max(0, Math.ceil(-left));
      const sy0 = Math.max(0, Math.ceil(-top));
      const sx1 = Math.min(width, Math.floor(content.width * s - left));
      const sy1 = Math.min(height, Math.floor(content.height * s - top));
      if (sx1 <= sx0 || sy1 <= sy0) return;
      const xs = new Int32Array(sx1 - sx0);
      for (let i = 0; i < xs.length; i += 1) xs[i] = Math.min(content.width - 1, Math.floor((left + sx0 + i + 0.5) / s));
      const ys = new Int32Array(sy1 - sy0);
      for (let j = 0; j < ys.length; j += 1) ys[j] = Math.min(content.height - 1, Math.floor((top + sy0 + j + 0.5) / s));
      context.putImageData(renderImage(plan, xs, ys), sx0, sy0);
    }
  }

  function renderImage(plan, xs, ys) {
    const indexes = new Uint8Array(xs.length * ys.length);
    plan.render(xs, ys, indexes, view.sprites);
    const image = new ImageData(xs.length, ys.length);
    const pixels = new Uint32Array(image.data.buffer);
    for (let i = 0; i < indexes.length; i += 1) pixels[i] = palette32[indexes[i]];
    return image;
  }

  function drawOverlay() {
    const width = viewport.clientWidth;
    const height = viewport.clientHeight;
    const ratio = window.devicePixelRatio || 1;
    if (overlay.width !== Math.round(width * ratio) || overlay.height !== Math.round(height * ratio)) {
      overlay.width = Math.round(width * ratio);
      overlay.height = Math.round(height * ratio);
      overlay.style.width = `${width}px`;
      overlay.style.height = `${height}px`;
    }
    const context = overlay.getContext('2d');
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, width, height);
    const content = view.content;
    if (!content) return;
    const s = view.scale;
    const left = viewport.scrollLeft;
    const top = viewport.scrollTop;
    const screenX = (x) => x * s - left;
    const screenY = (y) => y * s - top;
    // The cells in view.
    const columns = Math.ceil(content.width / CellSize);
    const rows = Math.ceil(content.height / CellSize);
    const firstColumn = Math.max(0, Math.floor(left / s / CellSize));
    const lastColumn = Math.min(columns - 1, Math.floor((left + width) / s / CellSize));
    const firstRow = Math.max(0, Math.floor(top / s / CellSize));
    const lastRow = Math.min(rows - 1, Math.floor((top + height) / s / CellSize));
    const cellOnScreen = CellSize * s;

    if (view.grid && cellOnScreen >= 4) {
      context.beginPath();
      for (let c = firstColumn; c <= lastColumn + 1; c += 1) {
        const x = Math.round(screenX(c * CellSize)) + 0.5;
        context.moveTo(x, Math.max(0, screenY(0)));
        context.lineTo(x, Math.min(height, screenY(content.height)));
      }
      for (let r = firstRow; r <= lastRow + 1; r += 1) {
        const y = Math.round(screenY(r * CellSize)) + 0.5;
        context.moveTo(Math.max(0, screenX(0)), y);
        context.lineTo(Math.min(width, screenX(content.width)), y);
      }
      context.lineWidth = 1;
      context.strokeStyle = 'rgba(255, 255, 255, 0.45)';
      context.stroke();
    }

    // Outlines where a stamp is big enough on screen to be told from its
    // neighbours; the stamps are looked up by the cells in view only.
    const plan = content.plan;
    if (view.outlines && plan && plan.anyStamp && cellOnScreen >= 2) {
      context.lineWidth = 2;
      plan.stampsMeeting(firstColumn, lastColumn, firstRow, lastRow, (stamp) => {
        const x = screenX(stamp.x);
        const y = screenY(stamp.y);
        const w = stamp.width * s;
        const h = stamp.height * s;
        context.strokeStyle = stamp.code === 255 ? '#39ff14' : `hsl(${(stamp.code * 67) % 360} 100% 62%)`;
        context.strokeRect(Math.round(x) + 1, Math.round(y) + 1, Math.max(1, Math.round(w) - 2),
          Math.max(1, Math.round(h) - 2));
      });
    }

    const { cells, current } = view.find;
    if (plan && cells.length > 0) {
      // The matches are in map order: only the rows in view are looked at.
      const from = lowerBound(cells, firstRow * plan.width);
      const to = lowerBound(cells, (lastRow + 1) * plan.width);
      const size = Math.max(cellOnScreen, 3);
      context.fillStyle = 'rgba(255, 222, 0, 0.38)';
      context.strokeStyle = '#ffde00';
      context.lineWidth = 2;
      for (let i = from; i < to; i += 1) {
        const column = cells[i] % plan.width;
        if (column < firstColumn || column > lastColumn) continue;
        const x = screenX(column * CellSize);
        const y = screenY(Math.floor(cells[i] / plan.width) * CellSize);
        context.fillRect(x, y, size, size);
        if (cellOnScreen >= 6) context.strokeRect(x + 1, y + 1, size - 2, size - 2);
      }
      if (current >= 0) {
        const cell = cells[current];
        context.lineWidth = 3;
        context.strokeStyle = '#ff3b30';
        context.strokeRect(screenX((cell % plan.width) * CellSize) - 2,
          screenY(Math.floor(cell / plan.width) * CellSize) - 2, size + 4, size + 4);
      }
    }

    if (view.compare && view.compare.keys.length > 0) {
      const { keys, current } = view.compare;
      const from = lowerBound(keys, CellKey(0, firstRow));
      const to = lowerBound(keys, CellKey(0, lastRow + 1));
      const size = Math.max(cellOnScreen, 3);
      context.fillStyle = 'rgba(255, 0, 200, 0.35)';
      context.strokeStyle = '#ff00c8';
      context.lineWidth = 2;
      for (let i = from; i < to; i += 1) {
        const column = keys[i] % CellRow;
        if (column < firstColumn || column > lastColumn) continue;
        const x = screenX(column * CellSize);
        const y = screenY(Math.floor(keys[i] / CellRow) * CellSize);
        context.fillRect(x, y, size, size);
        if (cellOnScreen >= 6) context.strokeRect(x + 1, y + 1, size - 2, size - 2);
      }
      if (current >= 0) {
        context.lineWidth = 3;
        context.strokeStyle = '#ffffff';
        context.strokeRect(screenX((keys[current] % CellRow) * CellSize) - 2,
          screenY(Math.floor(keys[current] / CellRow) * CellSize) - 2, size + 4, size + 4);
      }
    }

    if (content.sheet) drawSheetNumbers(context, content.sheet, { firstColumn, lastColumn, firstRow, lastRow }, s, screenX, screenY);

    const box = (x, y, light, dark) => {
      const size = Math.max(3, cellOnScreen);
      context.lineWidth = 1;
      context.strokeStyle = dark;
      context.strokeRect(Math.round(x) + 0.5, Math.round(y) + 0.5, Math.round(size) - 1, Math.round(size) - 1);
      context.strokeStyle = light;
      context.strokeRect(Math.round(x) - 0.5, Math.round(y) - 0.5, Math.round(size) + 1, Math.round(size) + 1);
    };
    if (view.hover && cellOnScreen >= 3) {
      box(screenX(Math.floor(view.hover.x / CellSize) * CellSize), screenY(Math.floor(view.hover.y / CellSize) * CellSize), '#fff', '#000');
    }
    if (view.cursor) {
      const x = screenX(view.cursor.c * CellSize);
      const y = screenY(view.cursor.r * CellSize);
      context.lineWidth = 2;
      context.strokeStyle = '#00e5ff';
      const size = Math.max(5, cellOnScreen);
      context.strokeRect(Math.round(x) - 2, Math.round(y) - 2, Math.round(size) + 4, Math.round(size) + 4);
      box(x, y, '#fff', '#000');
    }
  }

  // Each tile's number, in the blank row under it, when it can be read.
  function drawSheetNumbers(context, sheet, inView, s, screenX, screenY) {
    const size = Math.min(14, CellSize * s * 0.62);
    if (size < 7) return;
    context.font = `${size}px ui-monospace, monospace`;
    context.textAlign = 'center';
    context.textBaseline = 'middle';
    context.fillStyle = '#fff';
    for (let row = inView.firstRow - 1; row <= inView.lastRow; row += 1) {
      for (let column = inView.firstColumn - 1; column <= inView.lastColumn + 1; column += 1) {
        const tile = sheet.tileOfCell(column, row);
        if (tile === null) continue;
        context.fillText(String(tile), screenX((column + 0.5) * CellSize), screenY((row + 1.5) * CellSize));
      }
    }
  }

  // ---- the overview: the whole level at its own small scale ----

  let overviewKey = '';
  let overviewImage = null;
  function overviewScale() {
    const content = view.content;
    const side = 180;
    return Math.min(side / content.width, 120 / content.height);
  }

  function drawOverview() {
    if (!overview) return;
    const content = view.content;
    const plan = content && content.plan;
    overview.hidden = !plan || content.width === 0 || content.height === 0;
    if (overview.hidden) return;
    const k = overviewScale();
    const width = Math.max(1, Math.round(content.width * k));
    const height = Math.max(1, Math.round(content.height * k));
    const key = `${content.width},${content.height},${view.sprites},${content.serial}`;
    if (key !== overviewKey) {
      overviewKey = key;
      const xs = new Int32Array(width);
      for (let i = 0; i < width; i += 1) xs[i] = Math.min(content.width - 1, Math.floor((i + 0.5) / k));
      const ys = new Int32Array(height);
      for (let j = 0; j < height; j += 1) ys[j] = Math.min(content.height - 1, Math.floor((j + 0.5) / k));
      overviewImage = renderImage(plan, xs, ys);
    }
    fitCanvas(overview, width, height);
    const context = overview.getContext('2d');
    context.putImageData(overviewImage, 0, 0);
    const s = view.scale;
    context.lineWidth = 2;
    context.strokeStyle = '#ff3b30';
    const x = (viewport.scrollLeft / s) * k;
    const y = (viewport.scrollTop / s) * k;
    const w = Math.max(3, (viewport.clientWidth / s) * k);
    const h = Math.max(3, (viewport.clientHeight / s) * k);
    context.strokeRect(Math.max(1, x), Math.max(1, y), Math.min(width - 2, w), Math.min(height - 2, h));
  }

  if (overview) {
    let dragging = false;
    const moveTo = (event) => {
      const box = overview.getBoundingClientRect();
      const k = overviewScale();
      centreOn((event.clientX - box.left) / k, (event.clientY - box.top) / k);
    };
    overview.addEventListener('pointerdown', (event) => {
      if (!view.content) return;
      dragging = true;
      overview.setPointerCapture(event.pointerId);
      moveTo(event);
    });
    overview.addEventListener('pointermove', (event) => {
      if (dragging) moveTo(event);
    });
    const stop = () => { dragging = false; };
    overview.addEventListener('pointerup', stop);
    overview.addEventListener('pointercancel', stop);
  }

  // ---- input ----

  const pointers = new Map();
  let pinch = null;

  function toClient(event) {
    const origin = clientOrigin();
    return { x: event.clientX - origin.left, y: event.clientY - origin.top };
  }

  viewport.addEventListener('pointerdown', (event) => {
    if (!view.content || (event.pointerType === 'mouse' && event.button !== 0)) return;
    // A press on a scroll bar is the scroll bar's.
    const point = toClient(event);
    if (point.x >= viewport.clientWidth || point.y >= viewport.clientHeight) return;
    viewport.setPointerCapture(event.pointerId);
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY, moved: 0, type: event.pointerType });
    if (pointers.size === 2) {
      // The image point between the two fingers stays between them.
      const [a, b] = [...pointers.values()];
      const origin = clientOrigin();
      pinch = {
        distance: Math.hypot(a.x - b.x, a.y - b.y) || 1,
        scale: view.scale,
        imageX: (viewport.scrollLeft + (a.x + b.x) / 2 - origin.left) / view.scale,
        imageY: (viewport.scrollTop + (a.y + b.y) / 2 - origin.top) / view.scale,
      };
    }
  });

  viewport.addEventListener('pointermove', (event) => {
    const pointer = pointers.get(event.pointerId);
    if (!pointer) {
      if (event.pointerType === 'mouse') {
        view.pointer = toClient(event);
        const { x, y } = imageAt(event.clientX, event.clientY);
        describe(x, y);
      }
      return;
    }
    const dx = event.clientX - pointer.x;
    const dy = event.clientY - pointer.y;
    pointer.x = event.clientX;
    pointer.y = event.clientY;
    pointer.moved += Math.abs(dx) + Math.abs(dy);
    if (pointers.size >= 2 && pinch) {
      const [a, b] = [...pointers.values()];
      const origin = clientOrigin();
      const next = Math.min(LargestZoom, Math.max(smallestScale(),
        pinch.scale * Math.hypot(a.x - b.x, a.y - b.y) / pinch.distance));
      view.fit = null;
      view.scale = next;
      layout();
      viewport.scrollLeft = pinch.imageX * next - ((a.x + b.x) / 2 - origin.left);
      viewport.scrollTop = pinch.imageY * next - ((a.y + b.y) / 2 - origin.top);
      viewChanged();
      return;
    }
    if (pointer.moved < DragDistance) return;
    viewport.classList.add('dragging');
    const beforeTop = viewport.scrollTop;
    viewport.scrollLeft -= dx;
    viewport.scrollTop -= dy;
    // A finger that has moved the level as far as it goes moves the page.
    const leftOver = -dy - (viewport.scrollTop - beforeTop);
    if (pointer.type === 'touch' && Math.abs(leftOver) > 0.5) window.scrollBy(0, leftOver);
    viewChanged();
  });

  viewport.addEventListener('pointerleave', (event) => {
    if (event.pointerType === 'mouse' && pointers.size === 0) view.pointer = null;
  });

  function release(event) {
    const pointer = pointers.get(event.pointerId);
    if (!pointer) return;
    pointers.delete(event.pointerId);
    if (pointers.size < 2) pinch = null;
    if (pointers.size === 0) viewport.classList.remove('dragging');
    if (event.type === 'pointerup' && pointer.moved < DragDistance) {
      const { x, y } = imageAt(event.clientX, event.clientY);
      if (event.pointerType === 'mouse') view.pointer = toClient(event);
      describe(x, y);
    }
  }
  viewport.addEventListener('pointerup', release);
  viewport.addEventListener('pointercancel', release);

  // The wheel and a touchpad's two fingers pan, both ways; with Ctrl (as a
  // touchpad's pinch comes) they zoom about the pointer.
  viewport.addEventListener('wheel', (event) => {
    if (!view.content) return;
    event.preventDefault();
    const unit = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? viewport.clientHeight : 1;
    const point = toClient(event);
    view.pointer = point;
    if (event.ctrlKey || event.metaKey) {
      zoomTo(view.scale * Math.exp(-event.deltaY * unit * 0.002), point.x, point.y);
    } else {
      const dx = event.shiftKey && event.deltaX === 0 ? event.deltaY : event.deltaX;
      const dy = event.shiftKey && event.deltaX === 0 ? 0 : event.deltaY;
      viewport.scrollLeft += dx * unit;
      viewport.scrollTop += dy * unit;
      viewChanged();
    }
  }, { passive: false });

  viewport.addEventListener('keydown', (event) => {
    if (!view.content || event.altKey || event.ctrlKey || event.metaKey) return;
    // Without a cursor yet, the arrows start from the cell in the middle.
    const cursor = view.cursor || {
      c: Math.floor((viewport.scrollLeft + viewport.clientWidth / 2) / view.scale / CellSize),
      r: Math.floor((viewport.scrollTop + viewport.clientHeight / 2) / view.scale / CellSize),
    };
    // Shift moves the cursor by a screen's worth of cells.
    const across = event.shiftKey ? Math.max(1, Math.floor(viewport.clientWidth / (CellSize * view.scale) * 0.9)) : 1;
    const down = event.shiftKey ? Math.max(1, Math.floor(viewport.clientHeight / (CellSize * view.scale) * 0.9)) : 1;
    const plan = view.content.plan;
    switch (event.key) {
      case '+': case '=': stepZoom(1); break;
      case '-': case '_': stepZoom(-1); break;
      case '0': zoomTo(1); break;
      case 'f': case 'F':
        if (!view.compare) return;
        onFlip();
        break;
      case 'ArrowLeft': setCursor(cursor.c - across, cursor.r); break;
      case 'ArrowRight': setCursor(cursor.c + across, cursor.r); break;
      case 'ArrowUp': setCursor(cursor.c, cursor.r - down); break;
      case 'ArrowDown': setCursor(cursor.c, cursor.r + down); break;
      case 'Enter': {
        if (!view.cursor || !plan || view.content.sheet) return;
        const at = view.cursor.r * plan.width + view.cursor.c;
        if (view.cursor.c >= plan.width || view.cursor.r >= plan.height) return;
        if (event.shiftKey) onFind('sprite', plan.sprites[at]);
        else onFind('tile', plan.tiles[at]);
        break;
      }
      default: return;
    }
    event.preventDefault();
    scheduleDraw();
  });

  viewport.addEventListener('scroll', () => viewChanged(), { passive: true });
  new ResizeObserver(() => layout()).observe(viewport);
  window.addEventListener('resize', () => {
    if (view.content) fitHeight();
  });

  function setPalette(bytes) {
    palette32 = new Uint32Array(16);
    const rgba = new Uint8Array(palette32.buffer);
    for (let i = 0; i < 16; i += 1) {
      rgba[4 * i] = bytes[4 * i + 2];
      rgba[4 * i + 1] = bytes[4 * i + 1];
      rgba[4 * i + 2] = bytes[4 * i];
      rgba[4 * i + 3] = 255;
    }
  }

  let serial = 0;

  // ---- what the page calls ----

  const api = {
    // content: {width, height} in pixels, plan (view/plan_view.js's reading
    // of the run, or null), palette (the bitmap's 64 bytes), planesOverlap,
    // sheet (for a tile sheet: tileAt and tileOfCell). at: a view to show
    // (from viewState), or null for the width's fit at the top left.
    open(content, at = null) {
      serial += 1;
      view.content = { plan: null, sheet: null, planesOverlap: false, ...content, serial };
      viewport.dataset.picture = `${content.width}x${content.height}`;
      delete viewport.dataset.drawn;
      if (content.palette) setPalette(content.palette);
      view.hover = null;
      view.cursor = null;
      view.drawn = '';
      readout.setAttribute('aria-live', 'off');
      readout.textContent = content.sheet
        ? 'Point at a tile (or tap it) to see its number.'
        : 'Point at the picture (or tap it) to see the cell, its tile number and its sprite code.';
      const { kind, value } = view.find;
      findCells(kind, value);
      fitHeight();
      if (at) {
        view.fit = at.fit;
        if (!at.fit) view.scale = Math.min(LargestZoom, Math.max(smallestScale(), at.scale));
        layout();
        centreOn(at.x, at.y);
        if (at.cursor) setCursor(at.cursor.c, at.cursor.r, { scroll: false });
      } else {
        view.fit = 'width';
        layout();
        viewport.scrollLeft = 0;
        viewport.scrollTop = 0;
      }
      scheduleDraw();
    },
    close() {
      view.content = null;
      delete viewport.dataset.picture;
      delete viewport.dataset.drawn;
      view.cursor = null;
      view.drawn = '';
      overviewImage = null;
      overviewKey = '';
      // Nothing of the last picture stays, in sight or in memory.
      picture.width = 0;
      picture.height = 0;
      if (scratch) {
        scratch.width = 0;
        scratch.height = 0;
      }
      scheduleDraw();
    },
    // Where the view is: the image point at its middle, the zoom, the cursor.
    viewState() {
      if (!view.content) return null;
      return {
        width: view.content.width,
        height: view.content.height,
        fit: view.fit,
        scale: view.scale,
        x: (viewport.scrollLeft + viewport.clientWidth / 2) / view.scale,
        y: (viewport.scrollTop + viewport.clientHeight / 2) / view.scale,
        cursor: view.cursor ? { ...view.cursor } : null,
      };
    },
    // Moves to a view (from viewState) without opening the picture again.
    showView(at) {
      if (!view.content || !at) return;
      view.fit = at.fit;
      if (!at.fit) view.scale = Math.min(LargestZoom, Math.max(smallestScale(), at.scale));
      layout();
      centreOn(at.x, at.y);
      if (at.cursor) setCursor(at.cursor.c, at.cursor.r, { scroll: false });
      scheduleDraw();
    },
    setZoom,
    setLayer(name, on) {
      view[name] = on;
      scheduleDraw();
    },
    find: findCells,
    stepFind,
    setCompare,
    stepCompare,
    // Whether a comparison's changed cells are shown.
    comparing: () => view.compare !== null,
    describe,
    goToCell,
    // The colours the picture shows at image points [x, y], as [r, g, b],
    // worked out as the view draws them.
    coloursAt(points) {
      const plan = view.content && view.content.plan;
      if (!plan) return [];
      const rgba = new Uint8Array(palette32.buffer);
      return points.map(([x, y]) => {
        const index = plan.colourAt(x, y, view.sprites);
        return [rgba[4 * index], rgba[4 * index + 1], rgba[4 * index + 2]];
      });
    },
  };
  // For a test or an embedding page to see what the view shows.
  viewport.lev2bmpView = Object.freeze({ coloursAt: api.coloursAt, viewState: api.viewState });
  return api;
}

function range(from, to) {
  const values = new Int32Array(Math.max(0, to - from));
  for (let i = 0; i < values.length; i += 1) values[i] = from + i;
  return values;
}

// The first index of sorted whose value is at least value.
function lowerBound(sorted, value) {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (sorted[middle] < value) low = middle + 1;
    else high = middle;
  }
  return low;
}
