// The level shown compared with another converted level: the choice of the
// other (#compare), the count of the cells that differ (#diff-info), the
// changed cells marked over the picture and stepped through by Find's arrows,
// both versions in the readout, the other version flipped in at the same cell
// and zoom (#flip, or f on the picture), and the list of changes as
// lev2bmp-diff prints it (#download-diff).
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
export function createComparison($, viewer, { levels, shown }) {
  const latest = createLatest();
  const links = createLinks();
  let comparison = null; // {item, other, compared, cells, flipped}
  let pending = null; // {item, other} while compare() works

  function end() {
    latest.take();
    pending = null;
    links.release();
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
    const result = level.result;
    result.reading ??= readPlan(result.level, result.view);
    viewer.open({
      width: 16 * result.level.width,
      height: 16 * result.level.height,
      plan: result.reading,
      palette: result.view.palette,
      planesOverlap: result.level.planesOverlap,
    }, at);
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
  };
}
