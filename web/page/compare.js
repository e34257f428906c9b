// What a comparison of two levels (lev2bmp.compare's result) comes to in the
// page: each changed cell once, in map order, under the first kind it differs
// in; the line that counts them by kind; stepping from one to the next; and
// what the two versions hold at a cell.

// The kinds in the order a cell is counted under, with the words the page uses.
const Kinds = [
  { kind: 'tile', words: 'tile' },
  { kind: 'code', words: 'sprite code' },
  { kind: 'pixels', words: 'pixels only' },
];

/// The changed cells of compared ({width, changes}), once each, in map order:
/// [{x, y, kind, changes: [the cell's changes, in that order]}]; the first kind a cell's
/// changes name, in the order tile, sprite code, pixels, is the cell's kind.
/// Changes outside the cells both levels have are left out.
export function changedCells(compared) {
  const { width, height } = compared;
  const byCell = new Map();
  for (const change of compared.changes) {
    if (!(change.x >= 0 && change.y >= 0 && change.x < width && change.y < height)) continue;
    const at = change.y * width + change.x;
    if (!byCell.has(at)) byCell.set(at, []);
    byCell.get(at).push(change);
  }
  const rank = (kind) => {
    const i = Kinds.findIndex((entry) => entry.kind === kind);
    return i < 0 ? Kinds.length : i;
  };
  return [...byCell.entries()].sort(([a], [b]) => a - b).map(([at, changes]) => {
    changes.sort((a, b) => rank(a.kind) - rank(b.kind));
    return { x: at % width, y: Math.floor(at / width), kind: changes[0].kind, changes };
  });
}

/// The line that says how the two levels differ: "12 cells differ: 7 tile,
/// 4 sprite code, 1 pixels only" (kinds with no cell left out), "The levels
/// draw the same." when no cell differs and the sizes agree, and before it
/// the sizes when they differ.
export function diffLine(compared) {
  const cells = changedCells(compared);
  const parts = [];
  if (compared.size) {
    const { old: a, new: b } = compared.size;
    parts.push(`The sizes differ: ${a.width} × ${a.height} cells, now ${b.width} × ${b.height}.`);
  }
  if (cells.length === 0) {
    parts.push(compared.size ? 'The cells both have draw the same.' : 'The levels draw the same.');
    return parts.join(' ');
  }
  const counts = Kinds.map(({ kind, words }) => ({ words, count: cells.filter((cell) => cell.kind === kind).length }))
    .filter(({ count }) => count > 0)
    .map(({ words, count }) => `${count} ${words}`);
  const total = cells.length;
  parts.push(`${total} cell${total === 1 ? '' : 's'} ${total === 1 ? 'differs' : 'differ'}: ${counts.join(', ')}`);
  return parts.join(' ');
}

/// The position among count changes that a step in direction (+1 or -1)
/// goes to from current (-1 before the first step): the first or the last
/// at the first step, round at either end; -1 when there is none.
export function stepChange(count, current, direction) {
  if (count <= 0) return -1;
  if (current < 0 || current >= count) return direction > 0 ? 0 : count - 1;
  return (current + direction + count) % count;
}

/// What both versions hold at a changed cell, for the readout: "tile 5 -> 9",
/// "sprite code 3 -> 0", "pixels differ"; '' for a cell that is the same.
export function versionsText(cell) {
  if (!cell) return '';
  return cell.changes.map((change) => {
    if (change.kind === 'tile') return `tile ${change.old} -> ${change.new}`;
    if (change.kind === 'code') return `sprite code ${change.old} -> ${change.new}`;
    return 'pixels differ';
  }).join(' · ');
}
