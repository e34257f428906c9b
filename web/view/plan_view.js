// What the run planned, read for the viewer: the colour index of any pixel of
// the picture and the stamp seen there, from the map's two planes, the decoded
// tiles and the sprite turns the converter handed over (worker.js). Nothing is
// drawn here that the converter did not plan; the picture is never made whole,
// only the pixels asked for are worked out.

const CellSize = 16;
const TileBytes = 128;

// level: {width, height, tiles, sprites} (cells; the planes as Int16Arrays);
// view: {tileSlot, tiles, turns (seven numbers a turn), keep, ink}.
export function readPlan(level, view) {
  const width = level.width;
  const height = level.height;
  const { tileSlot, tiles: tileBytes, keep, ink } = view;
  const tilePlane = level.tiles;
  const spritePlane = level.sprites;
  const turnCount = view.turns.length / 7;
  const turns = [];
  // The turn of each code (plane 1 holds signed words), -1 for none.
  const turnOfCode = new Int32Array(65536).fill(-1);
  let reachLeft = 0; // cells a stamp reaches right of its own, at most
  let reachDown = 0;
  for (let t = 0; t < turnCount; t += 1) {
    const f = view.turns.subarray(7 * t, 7 * t + 7);
    const turn = { code: f[0], sprite: f[1], w: f[2], h: f[3], last: f[4], offset: f[5], marker: f[6] === 1 };
    turns.push(turn);
    if (turn.last < 0) continue;
    turnOfCode[(turn.code + 32768) & 0xffff] = t;
    reachLeft = Math.max(reachLeft, Math.ceil((8 * turn.w) / CellSize) - 1);
    reachDown = Math.max(reachDown, Math.ceil(turn.h / CellSize) - 1);
  }
  const anyStamp = turns.some((turn) => turn.last >= 0);

  // The turn whose stamp has its top-left pixel on cell index `cell`, or -1.
  function stampOfCell(cell) {
    const t = turnOfCode[(spritePlane[cell] + 32768) & 0xffff];
    return t >= 0 && cell <= turns[t].last ? t : -1;
  }

  function tileColour(x, y) {
    const number = tilePlane[(y >> 4) * width + (x >> 4)];
    const slot = number >= 0 && number < tileSlot.length ? tileSlot[number] : -1;
    if (slot < 0) return 0;
    const byte = tileBytes[slot * TileBytes + (y & 15) * 8 + ((x & 15) >> 1)];
    return (x & 1) === 0 ? byte >> 4 : byte & 15;
  }

  // The stamps that cover pixel (x, y), in drawing order: turn by turn, and
  // in map order within a turn. Pairs [turn, cell] go into found.
  function stampsOver(x, y, found) {
    found.length = 0;
    const r = y >> 4;
    const c = x >> 4;
    for (let rr = r; rr >= 0 && rr >= r - reachDown; rr -= 1) {
      const dy = y - CellSize * rr;
      for (let cc = c; cc >= 0 && cc >= c - reachLeft; cc -= 1) {
        const cell = rr * width + cc;
        const t = stampOfCell(cell);
        if (t < 0) continue;
        const turn = turns[t];
        if (x - CellSize * cc >= 8 * turn.w || dy >= turn.h) continue;
        found.push(t, cell);
      }
    }
    if (found.length > 2) {
      const pairs = [];
      for (let i = 0; i < found.length; i += 2) pairs.push([found[i], found[i + 1]]);
      pairs.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
      found.length = 0;
      for (const [t, cell] of pairs) found.push(t, cell);
    }
    return found;
  }

  // The stamp's keep and ink nibbles at pixel (x, y), packed as keep << 4 | ink.
  function stampNibbles(t, cell, x, y) {
    const turn = turns[t];
    const dx = x - CellSize * (cell % width);
    const dy = y - CellSize * Math.floor(cell / width);
    const at = turn.offset + dy * 4 * turn.w + (dx >> 1);
    const shift = (dx & 1) === 0 ? 4 : 0;
    return (((keep[at] >> shift) & 15) << 4) | ((ink[at] >> shift) & 15);
  }

  const scratch = [];
  function colourAt(x, y, withSprites = true) {
    let colour = tileColour(x, y);
    if (!withSprites || !anyStamp) return colour;
    stampsOver(x, y, scratch);
    for (let i = 0; i < scratch.length; i += 2) {
      const n = stampNibbles(scratch[i], scratch[i + 1], x, y);
      colour = (colour & (n >> 4)) | (n & 15);
    }
    return colour;
  }

  function stampInfo(t, cell) {
    const turn = turns[t];
    const x = CellSize * (cell % width);
    const y = CellSize * Math.floor(cell / width);
    return {
      code: turn.code, sprite: turn.sprite, x, y,
      width: Math.min(8 * turn.w, CellSize * width - x),
      height: Math.min(turn.h, CellSize * height - y),
    };
  }

  // The last stamp that draws pixel (x, y), where its own pixel is not
  // see-through; null where none does.
  function stampAt(x, y) {
    if (!anyStamp) return null;
    stampsOver(x, y, scratch);
    for (let i = scratch.length - 2; i >= 0; i -= 2) {
      if (stampNibbles(scratch[i], scratch[i + 1], x, y) !== 0xf0) return stampInfo(scratch[i], scratch[i + 1]);
    }
    return null;
  }

  // The stamps with their top-left pixel in cell columns c0..c1 and rows
  // r0..r1, in drawing order: keys turn * 2^24 + cell (a level has fewer
  // than 2^24 cells, and a list fewer than 64 codes).
  function stampKeysIn(c0, c1, r0, r1) {
    const keys = [];
    for (let r = Math.max(0, r0); r <= r1; r += 1) {
      for (let c = Math.max(0, c0); c <= c1; c += 1) {
        const cell = r * width + c;
        const t = stampOfCell(cell);
        if (t >= 0) keys.push(t * 16777216 + cell);
      }
    }
    return Float64Array.from(keys).sort();
  }

  // Colour indexes of the pixels at columns xs and rows ys (ascending image
  // coordinates inside the picture) into out, xs.length a row. The tiles are
  // read a sample at a time; the stamps either stamp by stamp over the
  // samples they cover, where the cells that can reach the view are fewer
  // than the samples, or a sample at a time by the cells that can reach it.
  function render(xs, ys, out, withSprites) {
    const columns = xs.length;
    for (let j = 0; j < ys.length; j += 1) {
      const y = ys[j];
      const rowBase = (y >> 4) * width;
      const inTile = (y & 15) * 8;
      const at = j * columns;
      for (let i = 0; i < columns; i += 1) {
        const x = xs[i];
        const number = tilePlane[rowBase + (x >> 4)];
        const slot = number >= 0 && number < tileSlot.length ? tileSlot[number] : -1;
        let colour = 0;
        if (slot >= 0) {
          const byte = tileBytes[slot * TileBytes + inTile + ((x & 15) >> 1)];
          colour = (x & 1) === 0 ? byte >> 4 : byte & 15;
        }
        out[at + i] = colour;
      }
    }
    if (!withSprites || !anyStamp || columns === 0 || ys.length === 0) return;
    const c0 = (xs[0] >> 4) - reachLeft;
    const c1 = xs[columns - 1] >> 4;
    const r0 = (ys[0] >> 4) - reachDown;
    const r1 = ys[ys.length - 1] >> 4;
    if ((c1 - c0 + 1) * (r1 - r0 + 1) <= columns * ys.length) {
      for (const key of stampKeysIn(c0, c1, r0, r1)) {
        const t = Math.floor(key / 16777216);
        const cell = key - t * 16777216;
        const turn = turns[t];
        const left = CellSize * (cell % width);
        const top = CellSize * Math.floor(cell / width);
        const i0 = lowerBound(xs, left);
        const i1 = lowerBound(xs, left + 8 * turn.w);
        const j0 = lowerBound(ys, top);
        const j1 = lowerBound(ys, top + turn.h);
        const stampRow = 4 * turn.w;
        for (let j = j0; j < j1; j += 1) {
          const row = turn.offset + (ys[j] - top) * stampRow;
          const at = j * columns;
          for (let i = i0; i < i1; i += 1) {
            const dx = xs[i] - left;
            const shift = (dx & 1) === 0 ? 4 : 0;
            const k = keep[row + (dx >> 1)];
            out[at + i] = (out[at + i] & ((k >> shift) & 15)) | ((ink[row + (dx >> 1)] >> shift) & 15);
          }
        }
      }
      return;
    }
    for (let j = 0; j < ys.length; j += 1) {
      const y = ys[j];
      const at = j * columns;
      for (let i = 0; i < columns; i += 1) {
        const x = xs[i];
        stampsOver(x, y, scratch);
        let colour = out[at + i];
        for (let k = 0; k < scratch.length; k += 2) {
          const n = stampNibbles(scratch[k], scratch[k + 1], x, y);
          colour = (colour & (n >> 4)) | (n & 15);
        }
        out[at + i] = colour;
      }
    }
  }

  // Calls visit(stamp) for every stamp whose box meets cell columns c0..c1
  // and rows r0..r1, in drawing order.
  function stampsMeeting(c0, c1, r0, r1, visit) {
    if (!anyStamp) return;
    const list = [];
    for (let r = Math.max(0, r0 - reachDown); r <= r1; r += 1) {
      for (let c = Math.max(0, c0 - reachLeft); c <= c1; c += 1) {
        const cell = r * width + c;
        const t = stampOfCell(cell);
        if (t < 0) continue;
        const turn = turns[t];
        if (c + Math.ceil((8 * turn.w) / CellSize) - 1 < c0 || r + Math.ceil(turn.h / CellSize) - 1 < r0) continue;
        list.push([t, cell]);
      }
    }
    list.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    for (const [t, cell] of list) visit(stampInfo(t, cell));
  }

  return {
    width, height, tiles: tilePlane, sprites: spritePlane, turns, anyStamp,
    colourAt, stampAt, render, stampsMeeting,
  };
}

// The first index of the ascending values whose value is at least value.
function lowerBound(values, value) {
  let low = 0;
  let high = values.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (values[middle] < value) low = middle + 1;
    else high = middle;
  }
  return low;
}
