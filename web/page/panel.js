// The chosen item's panel: a level's title, size, message, picture (through
// the viewer), downloads and console text, or a tile sheet's picture; and
// Find over what is shown. A picture asked for is drawn only while it is
// still the latest one asked for.
import { showConsoleText } from './console_fold.js';
import { createLinks } from './downloads.js';
import { pathOf } from './files.js';
import { sheetTitle } from './lists.js';
import { createLatest, State } from './queue.js';

// Largest canvas this page asks a browser for.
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

/// A PNG (a Blob promise) of a result's whole bitmap, made once for it.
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

/// The panel over the page's elements ($ finds one by id) and the viewer.
export function createPanel($, viewer) {
  const latest = createLatest();
  const links = createLinks();
  let wholeConsole = false;
  let current = null;
  let currentTicket = 0;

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

  // Draws bytes (the bitmap or the tile layer) into the viewer, unless another
  // picture was asked for meanwhile.
  async function paint(bytes, ticket) {
    const image = await decodeBitmap(bytes);
    if (latest.holds(ticket)) viewer.paint(image);
    image.close();
  }

  function pictureBytes(item) {
    const result = item.result;
    if (item.kind === 'sheet') return result.tileLayer || result.bitmap;
    return $('show-sprites').checked || !result.tileLayer ? result.bitmap : result.tileLayer;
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

  function showPicture(item, ticket) {
    const result = item.result;
    const size = sizeOf(item);
    $('picture-area').hidden = false;
    viewer.open({
      width: size.width,
      height: size.height,
      level: result.level,
      placed: item.kind === 'sheet' ? [] : result.placed,
      sheet: item.kind === 'sheet' ? item.layout : null,
    });
    const isLevel = item.kind === 'level';
    $('show-sprites').disabled = !isLevel || !result.tileLayer;
    $('show-outlines').disabled = !isLevel;
    $('find-kind').querySelector('option[value=sprite]').disabled = !isLevel;
    if (!isLevel) $('find-kind').value = 'tile';
    updateFind();
    paint(pictureBytes(item), ticket).catch((error) => {
      if (latest.holds(ticket)) showMessage(`The bitmap cannot be shown: ${error.message}`, 'error');
    });
  }

  function showSheet(item, ticket) {
    const result = item.result;
    showMessage(result.tileLayer ? '' : messageOf(item), 'error');
    if (!result.tileLayer) return;
    const { count } = item.layout;
    $('level-size').textContent = `${count} tile${count === 1 ? '' : 's'}, 0 to ${count - 1}, ` +
      'as the converter draws them';
    const size = sizeOf(item);
    if (drawable(size.width, size.height)) showPicture(item, ticket);
  }

  function showLevel(item, ticket) {
    const result = item.result;
    showMessage(messageOf(item), 'error');
    if (result.bitmap === null) return;
    const bmp = $('download-bmp');
    const name = result.bitmapName.split('/').pop();
    links.offer(bmp, new Blob([result.bitmap], { type: 'image/bmp' }), name);
    bmp.textContent = result.exitStatus === 0 ? `BMP (${name})` : `BMP (${name}, partial)`;
    const png = $('download-png');
    png.hidden = true;
    $('downloads').hidden = false;

    const size = sizeOf(item);
    if (size === null) return;
    $('level-size').textContent = `${size.width / 16} × ${size.height / 16} cells, ` +
      `${size.width} × ${size.height} pixels`;
    if (size.width === 0 || size.height === 0) {
      if (result.exitStatus === 0) showMessage('The level\'s map has no cells: there is nothing to draw.', 'note');
      return;
    }
    if (!drawable(size.width, size.height)) {
      if (result.exitStatus === 0) {
        showMessage('The picture is too large for the browser to draw; the BMP can still be downloaded.', 'note');
      }
      return;
    }
    const pngName = `${name.replace(/\.BMP$/i, '')}.png`;
    pngOf(result).then((blob) => {
      if (!latest.holds(ticket)) return;
      links.offer(png, blob, pngName);
      png.hidden = false;
    }, () => {});
    // Once the tile pass has ended the picture holds every tile, and it is
    // shown with the run's message; a run that stopped before leaves a partial
    // bitmap that is shown only when asked for.
    if (result.exitStatus === 0 || result.tileLayer) {
      showPicture(item, ticket);
    } else {
      $('partial').hidden = false;
      $('show-partial').onclick = () => {
        $('partial').hidden = true;
        showPicture(item, ticket);
      };
    }
  }

  return {
    /// Shows item (a level or a sheet) as it stands.
    show(item) {
      links.release();
      const ticket = latest.take();
      current = item;
      currentTicket = ticket;
      const viewerBox = $('viewer');
      viewerBox.hidden = false;
      viewerBox.dataset.kind = item.kind;
      viewerBox.dataset.level = item.kind === 'level' ? item.entry.name : item.suffix;
      viewerBox.dataset.state = item.state;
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
        showSheet(item, ticket);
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
    },
    /// Draws the shown item's picture again, with or without its sprites.
    repaint() {
      if (current && current.result) paint(pictureBytes(current), currentTicket).catch(() => {});
    },
    /// The console text whole, or folded.
    toggleWholeConsole: () => setWholeConsole(!wholeConsole),
    updateFind,
    stepFind,
  };
}
