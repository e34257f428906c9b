// The view in the page's address: the level, the cell at the middle of the
// view (the cursor's, when there is one) and the zoom live in the hash, as
// #level=PATH&cell=X,Y&zoom=Z, so that a view can be shared and comes back on
// reload once the files are given again. And the "go to a cell" box.

const CellSize = 16;

function parseHash(hash) {
  const fields = new URLSearchParams(hash.replace(/^#/, ''));
  const level = fields.get('level');
  if (!level) return null;
  const cell = /^(\d+),(\d+)$/.exec(fields.get('cell') || '');
  const zoom = fields.get('zoom');
  return {
    level,
    cell: cell ? { c: Number(cell[1]), r: Number(cell[2]) } : null,
    zoom: zoom === 'fit' || zoom === 'whole' ? zoom : Number.isFinite(Number(zoom)) && Number(zoom) > 0 ? Number(zoom) : null,
  };
}

// The cell "X, Y" (or "X Y") names, or null.
export function parseCell(text) {
  const match = /^\s*(\d+)\s*(?:,\s*|\s+)(\d+)\s*$/.exec(text);
  return match ? { c: Number(match[1]), r: Number(match[2]) } : null;
}

export function createViewLink({ viewer, gotoBox, levelKey, select, selectable }) {
  let wanted = parseHash(location.hash);
  let current = null; // the item shown
  let timer = 0;

  function write() {
    timer = 0;
    const key = current && levelKey(current);
    const at = viewer.viewState();
    if (!key || !at) return;
    const cell = at.cursor || { c: Math.floor(at.x / CellSize), r: Math.floor(at.y / CellSize) };
    const zoom = at.fit || String(Math.round(at.scale * 10000) / 10000);
    const fields = new URLSearchParams({ level: key, cell: `${cell.c},${cell.r}`, zoom });
    const hash = `#${fields.toString().replace(/%2C/g, ',').replace(/%2F/g, '/')}`;
    if (hash !== location.hash) history.replaceState(null, '', hash);
  }

  window.addEventListener('hashchange', () => {
    wanted = parseHash(location.hash);
    const item = wanted && selectable().find((level) => levelKey(level) === wanted.level && level.result);
    if (item) select(item);
  });

  if (gotoBox) {
    gotoBox.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      const cell = parseCell(gotoBox.value);
      const ok = cell !== null && viewer.goToCell(cell.c, cell.r);
      gotoBox.setAttribute('aria-invalid', String(!ok));
    });
  }

  return {
    // Whether the address asks for this item's view, now that it is converted.
    pending(item) {
      return wanted !== null && item.result != null && item.result.level != null && levelKey(item) === wanted.level;
    },
    // The view the address asks for, for item of size (pixels); asked once.
    take(item, size) {
      const asked = wanted;
      wanted = null;
      const fit = asked.zoom === 'fit' ? 'width' : asked.zoom === 'whole' ? 'whole' : asked.cell ? null : 'width';
      const cell = asked.cell && asked.cell.c * CellSize < size.width && asked.cell.r * CellSize < size.height
        ? asked.cell : null;
      return {
        width: size.width,
        height: size.height,
        fit,
        scale: typeof asked.zoom === 'number' ? asked.zoom : 1,
        x: cell ? (cell.c + 0.5) * CellSize : 0,
        y: cell ? (cell.r + 0.5) * CellSize : 0,
        cursor: cell,
      };
    },
    shown(item) {
      current = item;
      this.viewMoved();
    },
    viewMoved() {
      if (wanted !== null) return;
      if (!timer) timer = setTimeout(write, 150);
    },
  };
}
