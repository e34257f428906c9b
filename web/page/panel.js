// The chosen item's panel: a level's title, size, message, picture (through
// the viewer, from the run's plan), downloads and console text, or a tile
// sheet's picture; and Find over what is shown. A level opens at its own last
// view, or at the view shown before when the two have the same size, or at
// the one the page's address asks for. A PNG asked for is offered only while
// its level is still the one shown.
import { readPlan } from '../view/plan_view.js';
import { saveBitmap } from '../view/bitmap_save.js';
import { showConsoleText } from './console_fold.js';
import { createLinks } from './downloads.js';
import { pathOf } from './files.js';
import { sheetTitle } from './lists.js';
import { createLatest, State } from './queue.js';

// Largest canvas this page asks a browser for: only a PNG needs one.
const LargestSide = 32767;
const LargestArea = 16384 * 16384;

const utf8 = new TextDecoder();

/// What a stop leaves at the end of the console: its message, then "? ".
export function stopMessage(consoleText) {
  let text = consoleText.endsWith('? ') ? consoleText.slice(0, -2) : consoleText;
  text = text.replace(/\n+$/, '');
  return text.slice(text.lastIndexOf('\n') + 1);
}

/// The message of an ended item: its failure, its error line or its stop; '' for none.
export function messageOf(item) {
  if (item.failure !== null) return `The converter could not run: ${item.failure}`;
  const result = item.result;
  if (result.errorBytes.length > 0) return utf8.decode(result.errorBytes).replace(/\n+$/, '');
  if (result.exitStatus !== 0) return stopMessage(utf8.decode(result.consoleBytes));
  return '';
}

/// Whether a run's result offers a bitmap: its bytes, or a plan to draw it from.
export function hasBitmap(result) {
  return Boolean(result && result.bitmapName !== null && (result.bitmap || result.plan !== null));
}

/// The level's size line: cells and pixels of a level ({width, height,
/// planesOverlap}, in cells), and where plane 1 starts inside plane 0, what
/// that does to the sprite codes.
export function sizeLine(level) {
  return `${level.width} × ${level.height} cells, ${16 * level.width} × ${16 * level.height} pixels` +
    (level.planesOverlap ? '; plane 1 starts inside plane 0: its sprite codes are read from tile numbers' : '');
}

/// The view an item of size (pixels) opens at, of views ({width, height, ...}
/// as the viewer gives them, or null): the one the address asks for, else the
/// one shown before when it has the same size (so that versions of a level
/// can be flipped at one spot), else the item's own last one of that size;
/// null for the width's fit at the top left.
export function viewFor(size, { asked = null, before = null, last = null }) {
  if (asked) return asked;
  const fits = (at) => at && at.width === size.width && at.height === size.height;
  if (fits(before)) return before;
  return fits(last) ? last : null;
}

/// Whether a browser draws a canvas of width x height.
export function drawable(width, height) {
  return width > 0 && height > 0 && width <= LargestSide && height <= LargestSide &&
    width * height <= LargestArea;
}

/// The picture's size in pixels, or null before the run read its map.
export function sizeOf(item) {
  const level = item.result && item.result.level;
  return level ? { width: 16 * level.width, height: 16 * level.height } : null;
}

// The picture of a bitmap file, decoded by the browser.
function decodeBitmap(bytes) {
  return createImageBitmap(new Blob([bytes], { type: 'image/bmp' }),
    { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
}

/// A PNG (a Blob promise) of a result's whole bitmap, made once for it, for a
/// bitmap whose bytes came with it (a canvas of the whole picture costs 4
/// bytes a pixel). Rejects when the browser cannot decode or encode it.
export function pngOf(result) {
  result.png ??= (async () => {
    const image = await decodeBitmap(result.bitmap);
    const canvas = new OffscreenCanvas(image.width, image.height);
    canvas.getContext('2d').drawImage(image, 0, 0);
    image.close();
    return canvas.convertToBlob({ type: 'image/png' });
  })();
  return result.png;
}

/// The panel over the page's elements ($ finds one by id), the viewer and
/// the view link (view/view_link.js) that the page's address speaks through.
export function createPanel($, viewer, viewLink) {
  const latest = createLatest();
  const links = createLinks();
  let wholeConsole = false;
  let current = null;
  let viewBefore = null; // the view shown last, for a level of its size to open at
  let findKind = null; // the kind Find was asked for, while a tile sheet has none of it

  function showMessage(text, kind) {
    const box = $('message');
    box.hidden = text === '';
    box.textContent = text;
    box.className = kind;
  }

  function showConsole(bytes) {
    $('console').hidden = bytes === null;
    if (bytes === null) {
      $('console-text').replaceChildren();
      $('console-whole').hidden = true;
      return;
    }
    showConsoleText($('console-text'), $('console-whole'), utf8.decode(bytes), wholeConsole,
      () => setWholeConsole(true));
  }

  function setWholeConsole(whole) {
    wholeConsole = whole;
    if (current && current.kind === 'level' && current.result) showConsole(current.result.consoleBytes);
  }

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

  function showPicture(item) {
    const result = item.result;
    const size = sizeOf(item);
    const isLevel = item.kind === 'level';
    $('picture-area').hidden = false;
    result.reading ??= readPlan(result.level, result.view);
    const asked = viewLink.pending(item) ? viewLink.take(item, size) : null;
    const at = viewFor(size, { asked, before: viewBefore, last: item.lastView });
    viewer.setLayer('sprites', isLevel && $('show-sprites').checked);
    viewer.open({
      width: size.width,
      height: size.height,
      plan: result.reading,
      palette: result.view.palette,
      planesOverlap: isLevel && result.level.planesOverlap,
      sheet: isLevel ? null : item.layout,
    }, at);
    $('show-sprites').disabled = !isLevel || !result.view.tilePassEnded;
    $('show-outlines').disabled = !isLevel;
    $('find-kind').querySelector('option[value=sprite]').disabled = !isLevel;
    if (!isLevel && $('find-kind').value === 'sprite') {
      // A tile sheet has no sprite codes: the kind asked for comes back with the next level.
      findKind ??= 'sprite';
      $('find-kind').value = 'tile';
    } else if (isLevel && findKind) {
      $('find-kind').value = findKind;
      findKind = null;
    }
    updateFind();
  }

  function showSheet(item) {
    const result = item.result;
    showMessage(result.tileLayer ? '' : messageOf(item), 'error');
    if (!result.tileLayer) return;
    const { count } = item.layout;
    $('level-size').textContent = `${count} tile${count === 1 ? '' : 's'}, 0 to ${count - 1}, ` +
      'as the converter draws them';
    showPicture(item);
  }

  function offerBitmap(result, name) {
    const bmp = $('download-bmp');
    if (result.bitmap) {
      bmp.onclick = null;
      links.offer(bmp, new Blob([result.bitmap], { type: 'image/bmp' }), name);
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
  }

  function offerPng(result, name, ticket) {
    const png = $('download-png');
    const pngName = `${name.replace(/\.BMP$/i, '')}.png`;
    png.href = '#';
    png.download = pngName;
    png.hidden = false;
    png.onclick = (event) => {
      if (png.href.startsWith('blob:')) return;
      event.preventDefault();
      pngOf(result).then((blob) => {
        if (!latest.holds(ticket)) return;
        links.offer(png, blob, pngName);
        png.click();
      }, (error) => showMessage(`The PNG could not be made: ${error.message}`, 'error'));
    };
  }

  function showLevel(item, ticket) {
    const result = item.result;
    showMessage(messageOf(item), 'error');
    if (!hasBitmap(result)) return;
    const name = result.bitmapName.split('/').pop();
    offerBitmap(result, name);
    $('download-png').hidden = true;
    $('download-png').onclick = null;
    $('downloads').hidden = false;

    const size = sizeOf(item);
    if (size === null) return;
    $('level-size').textContent = sizeLine(result.level);
    if (size.width === 0 || size.height === 0) {
      // The run says so itself, in its own words, and its bitmap holds no picture.
      if (result.exitStatus === 0) {
        showMessage(messageOf(item) || 'The level\'s map has no cells: there is nothing to draw.', 'note');
      }
      return;
    }
    if (result.bitmap && drawable(size.width, size.height)) offerPng(result, name, ticket);
    // Once the tile pass has ended the picture holds every tile, and it is
    // shown with the run's message; a run that stopped before leaves a partial
    // bitmap that is shown only when asked for.
    if (result.exitStatus === 0 || result.view.tilePassEnded) {
      showPicture(item);
    } else {
      $('partial').hidden = false;
      $('show-partial').onclick = () => {
        $('partial').hidden = true;
        if (latest.holds(ticket)) showPicture(item);
      };
    }
  }

  return {
    /// Shows item (a level or a sheet) as it stands.
    show(item) {
      // The view in sight is kept for the item it belongs to, and for a level
      // of the same size to open at.
      if (!$('picture-area').hidden) {
        const now = viewer.viewState();
        if (current && current !== item && now) current.lastView = now;
        viewBefore = now || viewBefore;
      }
      links.release();
      const ticket = latest.take();
      current = item;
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
        showMessage(item.state === State.Done ? 'The set has no tiles to draw.' : 'Converting…', 'note');
        return;
      }
      if (item.failure !== null) {
        showMessage(messageOf(item), 'error');
        return;
      }
      // A sheet's run is the page's own, not a level's: its console is not shown.
      if (item.kind === 'sheet') {
        showSheet(item);
        return;
      }
      showConsole(item.result.consoleBytes);
      showLevel(item, ticket);
    },
    /// Hides the panel and the console: nothing is chosen.
    hide() {
      latest.take();
      current = null;
      $('viewer').hidden = true;
      $('console').hidden = true;
      viewer.close();
    },
    /// Shows the level's sprites, or its tiles alone.
    showSprites(on) {
      viewer.setLayer('sprites', on);
    },
    /// Enter on the cursor: every cell with its tile number, or its sprite code.
    findFromCursor(kind, value) {
      findKind = null;
      $('find-kind').value = kind;
      $('find-value').value = String(value);
      updateFind();
    },
    /// The kind of Find chosen by the user: kept from now on.
    findKindChosen() {
      findKind = null;
      updateFind();
    },
    /// The console text whole, or folded.
    toggleWholeConsole: () => setWholeConsole(!wholeConsole),
    updateFind,
    stepFind,
  };
}
