// The picture of one level in its own scrolling viewport: zoom (buttons, wheel,
// pinch, keys) about a point, drag to pan, and an overlay drawn over the part
// in view: the grid of cells, the outlines of the stamps, the cells that Find
// matched, the cell under the pointer and a tile sheet's numbers. What lies
// where comes from the run itself (the map's planes and the stamps it placed).

const CellSize = 16;
// Zoom steps of + and -: whole multiples above 1:1 keep every pixel the same size.
const ZoomSteps = [1 / 32, 1 / 16, 1 / 8, 1 / 4, 1 / 2, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32];
const LargestZoom = 32;
// A drag shorter than this is a click or a tap, which shows what is there.
const DragDistance = 4;

export function createViewer(elements, { onDescribe = () => {} } = {}) {
  const { viewport, stage, picture, overlay, readout, zoomButtons } = elements;
  const view = {
    content: null, // {width, height, level, placed, sheet}
    scale: 1,
    fit: true,
    grid: false,
    outlines: false,
    find: { kind: 'tile', value: null, cells: [], current: -1 },
    hover: null, // {x, y}: the image pixel last described
    drawPending: false,
  };

  // ---- geometry ----

  function fitScale() {
    const width = view.content ? view.content.width : 0;
    return width > 0 ? viewport.clientWidth / width : 1;
  }

  function smallestScale() {
    if (!view.content || view.content.width === 0 || view.content.height === 0) return 1 / 32;
    const whole = Math.min(viewport.clientWidth / view.content.width,
      (viewport.clientHeight || viewport.clientWidth) / view.content.height);
    return Math.min(1 / 32, whole, fitScale());
  }

  // The viewport takes the height the window has left below its top when the
  // page is at its start, less the readout's line, so that the picture and
  // what is under the pointer are both on the first screen.
  function fitHeight() {
    const top = viewport.getBoundingClientRect().top + window.scrollY;
    const available = window.innerHeight - top - readout.offsetHeight - 16;
    viewport.style.maxHeight = `${Math.floor(Math.max(192, available))}px`;
  }

  function layout() {
    const content = view.content;
    if (!content) return;
    fitHeight();
    if (view.fit) view.scale = fitScale();
    stage.style.width = `${content.width * view.scale}px`;
    stage.style.height = `${content.height * view.scale}px`;
    for (const button of zoomButtons) {
      const zoom = button.dataset.zoom;
      const pressed = zoom === 'fit' ? view.fit : !view.fit && Number(zoom) === view.scale;
      button.setAttribute('aria-pressed', String(pressed));
    }
    scheduleDraw();
  }

  // The image pixel under a point of the window (client coordinates).
  function imageAt(clientX, clientY) {
    const box = stage.getBoundingClientRect();
    return {
      x: Math.floor((clientX - box.left) / view.scale),
      y: Math.floor((clientY - box.top) / view.scale),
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
    view.fit = false;
    view.scale = next;
    layout();
    viewport.scrollLeft = imageX * next - ax;
    viewport.scrollTop = imageY * next - ay;
    scheduleDraw();
  }

  function setZoom(zoom) {
    if (zoom === 'fit') {
      view.fit = true;
      layout();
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
    scheduleDraw();
  }

  // ---- what is here ----

  function stampAt(x, y) {
    const placed = view.content.placed;
    // The last stamp drawn over a pixel is the one seen there.
    for (let i = placed.length - 1; i >= 0; i -= 1) {
      const s = placed[i];
      if (x >= s.x && x < s.x + s.width && y >= s.y && y < s.y + s.height) return s;
    }
    return null;
  }

  function describe(x, y) {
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
      const level = content.level;
      if (level && column < level.width && row < level.height) {
        const at = row * level.width + column;
        parts.push(`tile ${level.tiles[at]}`, `sprite code ${level.sprites[at]}`);
      }
      parts.push(`pixel ${x}, ${y}`);
      const stamp = stampAt(x, y);
      if (stamp) {
        parts.push(`sprite ${stamp.sprite} (code ${stamp.code}) drawn at ${stamp.x}, ${stamp.y}, ` +
          `${stamp.width} × ${stamp.height}`);
      }
      text = parts.join(' · ');
    }
    readout.textContent = text;
    onDescribe(text);
    scheduleDraw();
  }

  // ---- find ----

  function findCells(kind, value) {
    view.find = { kind, value, cells: [], current: -1 };
    const level = view.content && view.content.level;
    if (level && Number.isInteger(value)) {
      const plane = kind === 'sprite' ? level.sprites : level.tiles;
      const cells = [];
      for (let i = 0; i < plane.length; i += 1) if (plane[i] === value) cells.push(i);
      view.find.cells = cells;
    }
    scheduleDraw();
    return view.find.cells.length;
  }

  // Moves to the next (+1) or previous (-1) cell that Find matched, and tells
  // what is there. Returns the position among the matches, from 1.
  function stepFind(direction) {
    const { cells } = view.find;
    const level = view.content && view.content.level;
    if (cells.length === 0 || !level) return 0;
    const current = view.find.current;
    view.find.current = current < 0 ? (direction > 0 ? 0 : cells.length - 1)
      : (current + direction + cells.length) % cells.length;
    const cell = cells[view.find.current];
    const x = (cell % level.width) * CellSize;
    const y = Math.floor(cell / level.width) * CellSize;
    centreOn(x + CellSize / 2, y + CellSize / 2);
    describe(x, y);
    return view.find.current + 1;
  }

  // ---- the overlay ----

  function scheduleDraw() {
    if (view.drawPending) return;
    view.drawPending = true;
    requestAnimationFrame(drawOverlay);
  }

  function drawOverlay() {
    view.drawPending = false;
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
    // The cells in view, and one more on every side.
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

    if (view.outlines && content.placed.length > 0) {
      context.lineWidth = 2;
      for (const stamp of content.placed) {
        const x = screenX(stamp.x);
        const y = screenY(stamp.y);
        const w = stamp.width * s;
        const h = stamp.height * s;
        if (x > width || y > height || x + w < 0 || y + h < 0) continue;
        context.strokeStyle = stamp.code === 255 ? '#39ff14' : `hsl(${(stamp.code * 67) % 360} 100% 62%)`;
        context.strokeRect(Math.round(x) + 1, Math.round(y) + 1, Math.max(1, Math.round(w) - 2),
          Math.max(1, Math.round(h) - 2));
      }
    }

    const level = content.level;
    const { cells, current } = view.find;
    if (level && cells.length > 0) {
      // The matches are in map order: only the rows in view are looked at.
      const from = lowerBound(cells, firstRow * level.width);
      const to = lowerBound(cells, (lastRow + 1) * level.width);
      const size = Math.max(cellOnScreen, 3);
      context.fillStyle = 'rgba(255, 222, 0, 0.38)';
      context.strokeStyle = '#ffde00';
      context.lineWidth = 2;
      for (let i = from; i < to; i += 1) {
        const column = cells[i] % level.width;
        if (column < firstColumn || column > lastColumn) continue;
        const x = screenX(column * CellSize);
        const y = screenY(Math.floor(cells[i] / level.width) * CellSize);
        context.fillRect(x, y, size, size);
        if (cellOnScreen >= 6) context.strokeRect(x + 1, y + 1, size - 2, size - 2);
      }
      if (current >= 0) {
        const cell = cells[current];
        context.lineWidth = 3;
        context.strokeStyle = '#ff3b30';
        context.strokeRect(screenX((cell % level.width) * CellSize) - 2,
          screenY(Math.floor(cell / level.width) * CellSize) - 2, size + 4, size + 4);
      }
    }

    if (content.sheet) drawSheetNumbers(context, content.sheet, { firstColumn, lastColumn, firstRow, lastRow }, s, screenX, screenY);

    if (view.hover && cellOnScreen >= 3) {
      const x = screenX(Math.floor(view.hover.x / CellSize) * CellSize);
      const y = screenY(Math.floor(view.hover.y / CellSize) * CellSize);
      context.lineWidth = 1;
      context.strokeStyle = '#000';
      context.strokeRect(Math.round(x) + 0.5, Math.round(y) + 0.5, Math.round(cellOnScreen) - 1, Math.round(cellOnScreen) - 1);
      context.strokeStyle = '#fff';
      context.strokeRect(Math.round(x) - 0.5, Math.round(y) - 0.5, Math.round(cellOnScreen) + 1, Math.round(cellOnScreen) + 1);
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
      view.fit = false;
      view.scale = next;
      layout();
      viewport.scrollLeft = pinch.imageX * next - ((a.x + b.x) / 2 - origin.left);
      viewport.scrollTop = pinch.imageY * next - ((a.y + b.y) / 2 - origin.top);
      scheduleDraw();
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
    scheduleDraw();
  });

  function release(event) {
    const pointer = pointers.get(event.pointerId);
    if (!pointer) return;
    pointers.delete(event.pointerId);
    if (pointers.size < 2) pinch = null;
    if (pointers.size === 0) viewport.classList.remove('dragging');
    if (event.type === 'pointerup' && pointer.moved < DragDistance) {
      const { x, y } = imageAt(event.clientX, event.clientY);
      describe(x, y);
    }
  }
  viewport.addEventListener('pointerup', release);
  viewport.addEventListener('pointercancel', release);

  viewport.addEventListener('wheel', (event) => {
    if (!view.content) return;
    event.preventDefault();
    const unit = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? viewport.clientHeight : 1;
    const point = toClient(event);
    zoomTo(view.scale * Math.exp(-event.deltaY * unit * 0.002), point.x, point.y);
  }, { passive: false });

  viewport.addEventListener('keydown', (event) => {
    if (!view.content || event.altKey || event.ctrlKey || event.metaKey) return;
    const step = event.shiftKey ? 0.9 : 0;
    const across = step ? viewport.clientWidth * step : Math.max(CellSize * view.scale, 40);
    const down = step ? viewport.clientHeight * step : Math.max(CellSize * view.scale, 40);
    switch (event.key) {
      case '+': case '=': stepZoom(1); break;
      case '-': case '_': stepZoom(-1); break;
      case '0': zoomTo(1); break;
      case 'ArrowLeft': viewport.scrollLeft -= across; break;
      case 'ArrowRight': viewport.scrollLeft += across; break;
      case 'ArrowUp': viewport.scrollTop -= down; break;
      case 'ArrowDown': viewport.scrollTop += down; break;
      default: return;
    }
    event.preventDefault();
    scheduleDraw();
  });

  viewport.addEventListener('scroll', scheduleDraw, { passive: true });
  new ResizeObserver(() => layout()).observe(viewport);
  window.addEventListener('resize', () => {
    if (view.content) fitHeight();
  });

  // ---- what the page calls ----

  return {
    // content: {width, height} in pixels, level (the run's map, or null),
    // placed (its stamps), sheet (for a tile sheet: tileAt and tileOfCell).
    open(content) {
      view.content = { placed: [], level: null, sheet: null, ...content };
      view.hover = null;
      readout.textContent = content.sheet
        ? 'Point at a tile (or tap it) to see its number.'
        : 'Point at the picture (or tap it) to see the cell, its tile number and its sprite code.';
      const { kind, value } = view.find;
      findCells(kind, value);
      layout();
      viewport.scrollLeft = 0;
      viewport.scrollTop = 0;
    },
    close() {
      view.content = null;
      // Nothing of the last picture stays, in sight or in memory.
      picture.width = 0;
      picture.height = 0;
      scheduleDraw();
    },
    // Draws an image (an ImageBitmap) the size of the content into the picture.
    paint(image) {
      if (picture.width !== image.width || picture.height !== image.height) {
        picture.width = image.width;
        picture.height = image.height;
      }
      const context = picture.getContext('2d');
      context.clearRect(0, 0, picture.width, picture.height);
      context.drawImage(image, 0, 0);
    },
    setZoom,
    setLayer(name, on) {
      view[name] = on;
      scheduleDraw();
    },
    find: findCells,
    stepFind,
    describe,
  };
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
