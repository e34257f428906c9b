// The level shown compared with another converted level: the choice of the
// other (#compare), the count of the cells that differ (#diff-info), the
// changed cells marked over the picture and stepped through by Find's arrows,
// both versions in the readout, the other version flipped in at the same cell
// and zoom (#flip, or f on the picture), and the list of changes as
// lev2bmp-diff prints it (#download-diff); and the other version beside the
// first (#side-by-side) in a second viewer of its own, locked to the same
// cell and zoom.
import { readPlan } from '../view/plan_view.js';
import { changedCells, diffLine, stepChange, versionsText } from './compare.js';
import { createLinks } from './downloads.js';
import { pathOf } from './files.js';
import { createLatest } from './queue.js';

// Whether a level's run has a plan that compare() and the viewer can use.
const comparable = (level) => Boolean(level.result && level.result.plan !== null && level.result.level
  && level.result.view);

/// The comparison over the page's elements ($ finds one by id) and the
/// viewer; levels() gives the converted levels, shown() the item in the panel.
/// makeSide() makes the second viewer, once, the first time it is wanted.
export function createComparison($, viewer, { levels, shown, makeSide = null }) {
  const latest = createLatest();
  const links = createLinks();
  let comparison = null; // {item, other, compared, cells, flipped}
  let pending = null; // {item, other} while compare() works
  let side = null; // the second viewer, made on first use
  let sideOn = false;

  const contentOf = (level) => {
    const result = level.result;
    result.reading ??= readPlan(result.level, result.view);
    return {
      width: 16 * result.level.width,
      height: 16 * result.level.height,
      plan: result.reading,
      palette: result.view.palette,
      planesOverlap: result.level.planesOverlap,
    };
  };

  // Whether two views show the same point, zoom and cursor, to end the echo
  // of one viewer's move coming back from the other.
  const sameView = (a, b) => a && b && a.fit === b.fit && Math.abs(a.scale - b.scale) < 1e-9
    && Math.abs(a.x - b.x) < 0.5 && Math.abs(a.y - b.y) < 0.5
    && JSON.stringify(a.cursor) === JSON.stringify(b.cursor);

  let following = false;
  function follow(from, to) {
    if (!sideOn || !side || following) return;
    const at = from.viewState();
    if (!at || sameView(at, to.viewState())) return;
    // The other's moves while it follows are this one's, not new ones.
    following = true;
    try {
      to.showView(at);
    } finally {
      following = false;
    }
  }

  function endSide() {
    sideOn = false;
    $('side-by-side').checked = false;
    $('side-frame').hidden = true;
    $('views').classList.remove('side-by-side');
    if (side) {
      side.setCompare(null);
      side.close();
    }
  }

  function startSide() {
    if (!comparison || !makeSide) return;
    side ??= makeSide({ onView: () => follow(side, viewer) });
    sideOn = true;
    $('views').classList.add('side-by-side');
    $('side-frame').hidden = false;
    const level = comparison.flipped ? comparison.item : comparison.other;
    following = true;
    try {
      side.open(contentOf(level), viewer.viewState());
    } finally {
      following = false;
    }
    side.setCompare(comparison.cells.map((cell) => ({ x: cell.x, y: cell.y, text: versionsText(cell) })));
    $('side-frame').dataset.level = pathOf(level.entry);
    follow(viewer, side);
  }

  function end() {
    latest.take();
    pending = null;
    links.release();
    endSide();
    $('side-by-side').disabled = true;
    comparison = null;
    viewer.setCompare(null);
    $('diff-info').textContent = '';
    $('diff-step').textContent = '';
    $('flip').disabled = true;
    $('flip').setAttribute('aria-pressed', 'false');
    $('flip').textContent = 'Flip';
    $('download-diff').hidden = true;
    delete $('viewer').dataset.flipped;
  }

  // The choice of the other level: every other level with a plan, "none" first.
  function offer() {
    const item = shown();
    const ongoing = comparison || pending;
    if (ongoing && !levels().includes(ongoing.other)) end();
    const select = $('compare');
    const others = item && item.kind === 'level' && comparable(item)
      ? levels().filter((level) => level !== item && comparable(level)) : [];
    $('compare-box').hidden = others.length === 0;
    const now = comparison || pending;
    const chosen = now && now.item === item ? pathOf(now.other.entry) : '';
    const options = [['', 'none'], ...others.map((level) => [pathOf(level.entry), pathOf(level.entry)])];
    const same = select.options.length === options.length
      && options.every(([value], i) => select.options[i].value === value);
    if (!same) {
      select.replaceChildren(...options.map(([value, text]) => new Option(text, value)));
    }
    select.value = options.some(([value]) => value === chosen) ? chosen : '';
  }

  async function compareWith(key) {
    end();
    const ticket = latest.take();
    const item = shown();
    const other = levels().find((level) => pathOf(level.entry) === key);
    if (!item || !other || !key) return;
    pending = { item, other };
    $('diff-info').textContent = 'Comparing…';
    let compared;
    try {
      compared = await window.lev2bmp.compare(item.result, other.result);
    } catch (error) {
      if (latest.holds(ticket)) {
        pending = null;
        $('diff-info').textContent = `The levels could not be compared: ${error.message}`;
      }
      return;
    }
    if (!latest.holds(ticket) || shown() !== item) return;
    pending = null;
    const cells = changedCells(compared);
    comparison = { item, other, compared, cells, flipped: false };
    $('diff-info').textContent = diffLine(compared);
    $('diff-info').dataset.cells = String(cells.length);
    viewer.setCompare(cells.map((cell) => ({ x: cell.x, y: cell.y, text: versionsText(cell) })));
    $('flip').disabled = false;
    $('side-by-side').disabled = false;
    const name = (level) => level.entry.name;
    links.offer($('download-diff'), new Blob([Uint8Array.from(compared.text, (c) => c.charCodeAt(0))],
      { type: 'text/plain' }), `${name(item)}-${name(other)}.diff.txt`);
    $('download-diff').hidden = false;
  }

  // The level not in sight now, at the same cell and zoom.
  function flip() {
    if (!comparison) return;
    const at = viewer.viewState();
    comparison.flipped = !comparison.flipped;
    const level = comparison.flipped ? comparison.other : comparison.item;
    viewer.open(contentOf(level), at);
    if (sideOn) startSide();
    $('flip').setAttribute('aria-pressed', String(comparison.flipped));
    $('flip').textContent = comparison.flipped ? `Flip (showing ${pathOf(level.entry)})` : 'Flip';
    if (comparison.flipped) $('viewer').dataset.flipped = pathOf(level.entry);
    else delete $('viewer').dataset.flipped;
  }

  return {
    /// After the panel showed item: a comparison of another level ends, and
    /// the choice of levels is offered anew.
    shown(item) {
      const ongoing = comparison || pending;
      if (ongoing && ongoing.item !== item) end();
      else if (comparison && comparison.flipped) {
        // The panel drew the item's own picture again.
        comparison.flipped = false;
        $('flip').setAttribute('aria-pressed', 'false');
        $('flip').textContent = 'Flip';
        delete $('viewer').dataset.flipped;
      }
      offer();
    },
    /// The panel shows nothing.
    hidden() {
      end();
      $('compare-box').hidden = true;
    },
    /// The levels converted changed: the choice is offered anew.
    offer,
    /// The other level chosen by its key (its path), '' for none.
    choose: (key) => compareWith(key).catch(() => {}),
    /// Whether Find's arrows step through the changes.
    on: () => comparison !== null,
    /// Moves to the next (+1) or previous (-1) changed cell.
    step(direction) {
      if (!comparison) return;
      const position = viewer.stepCompare(direction, stepChange);
      const total = comparison.cells.length;
      $('diff-step').textContent = position > 0 ? `change ${position} of ${total}` : '';
    },
    flip,
    /// Turns the second viewport on or off.
    sideBySide(on) {
      if (on && comparison) startSide();
      else endSide();
    },
    /// The first viewer moved: the second follows.
    viewMoved: () => follow(viewer, side),
  };
}
