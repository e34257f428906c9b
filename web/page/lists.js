// The lists beside the picture: the levels and the tile sheets as buttons
// that choose them, each with its state, and the other files with why they
// are not levels. The buttons are the view's: items never hold them.
import { State } from './queue.js';
import { pathOf } from './files.js';

/// A sheet's name in the lists: its latch file's.
export function sheetTitle(sheet) {
  return `${sheet.prefix}EGALATCH.${sheet.suffix}`;
}

/// What an item's line says of it, given message(item) for an ended run.
export function summaryOf(item, message) {
  switch (item.state) {
    case State.Idle: return 'drawn when chosen';
    case State.Waiting: return 'waiting';
    case State.Converting: return 'converting…';
    case State.Done: {
      if (item.kind === 'sheet') return item.layout ? `${item.layout.count} tiles` : 'done';
      const level = item.result.level;
      return level ? `${level.width} × ${level.height} cells` : 'done';
    }
    default: return `${item.state}: ${message(item)}`;
  }
}

/// What the empty level list says: that no file was given, or that none has
/// its graphics files, and for the first file whose graphics were looked for
/// under a prefix ({entry, why, prefixed} of others) which files that made.
export function noLevelsLine(anyFiles, others) {
  if (!anyFiles) return 'None yet.';
  const prefixed = others.find((other) => other.prefixed);
  return `None: no file has its graphics files beside it.${prefixed ? ` ${pathOf(prefixed.entry)}: ${prefixed.why}.` : ''}`;
}

/// The lists in elements {levelList, noLevels, sheets, sheetList, others,
/// otherList, otherCount, picker, pickerBox}: the picker (a <select>, which
/// a narrow screen shows above the picture) holds the same levels and sheets.
/// onChoose(item) is told of a click or a pick, message(item) gives an
/// ended run's message. Never fails.
export function createLists(elements, { onChoose, message }) {
  const buttons = new Map(); // item -> its button
  const document = elements.levelList.ownerDocument;
  const { picker, pickerBox } = elements;
  let picked = new Map(); // key -> item, of the picker's options
  picker.addEventListener('change', () => {
    const item = picked.get(picker.value);
    if (item) onChoose(item);
  });

  function showPicker(levels, sheets, chosen) {
    picked = new Map([...levels, ...sheets].map((item) => [item.key, item]));
    const option = (item, text) => {
      const element = document.createElement('option');
      element.value = item.key;
      element.textContent = text;
      return element;
    };
    const groups = [];
    if (levels.length > 0) {
      const group = document.createElement('optgroup');
      group.label = 'Levels';
      group.append(...levels.map((level) => option(level, pathOf(level.entry))));
      groups.push(group);
    }
    if (sheets.length > 0) {
      const group = document.createElement('optgroup');
      group.label = 'Tile sheets';
      group.append(...sheets.map((sheet) => option(sheet, `Tiles of ${sheet.folder ? `${sheet.folder}/` : ''}${sheetTitle(sheet)}`)));
      groups.push(group);
    }
    // Until something is chosen the picker says so, rather than name a level not shown.
    const none = document.createElement('option');
    none.value = '';
    none.textContent = 'Choose…';
    none.disabled = true;
    picker.replaceChildren(none, ...groups);
    picker.value = chosen ? chosen.key : '';
    pickerBox.hidden = picked.size === 0;
  }

  function update(item) {
    const button = buttons.get(item);
    if (!button) return;
    button.dataset.state = item.state;
    const stateText = button.querySelector('.level-state');
    stateText.textContent = summaryOf(item, message);
    stateText.className = `level-state ${item.state}`;
  }

  function itemButton(item, name, folder, chosen) {
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.key = item.key;
    const nameText = document.createElement('span');
    nameText.className = 'level-name';
    nameText.textContent = name;
    button.append(nameText);
    if (folder) {
      const folderText = document.createElement('span');
      folderText.className = 'level-folder';
      folderText.textContent = folder;
      button.append(folderText);
    }
    const stateText = document.createElement('span');
    stateText.className = 'level-state';
    button.append(stateText);
    button.setAttribute('aria-current', String(item === chosen));
    button.addEventListener('click', () => onChoose(item));
    buttons.set(item, button);
    update(item);
    const entry = document.createElement('li');
    entry.append(button);
    return { entry, button };
  }

  return {
    /// Shows levels, sheets and others ({entry, why}) in place of what was
    /// listed; anyFiles says whether any file was given at all.
    show({ levels, sheets, others, chosen, anyFiles }) {
      buttons.clear();
      elements.levelList.replaceChildren();
      for (const level of levels) {
        const { entry, button } = itemButton(level, level.entry.name, level.entry.folder, chosen);
        button.dataset.level = level.entry.name;
        elements.levelList.append(entry);
      }
      elements.noLevels.hidden = levels.length > 0;
      elements.noLevels.textContent = noLevelsLine(anyFiles, others);

      elements.sheetList.replaceChildren();
      for (const sheet of sheets) {
        const { entry, button } = itemButton(sheet, sheetTitle(sheet), sheet.folder, chosen);
        button.dataset.sheet = sheet.suffix;
        elements.sheetList.append(entry);
      }
      elements.sheets.hidden = sheets.length === 0;

      elements.otherList.replaceChildren();
      for (const { entry, why } of others) {
        const line = document.createElement('li');
        line.dataset.file = entry.name;
        line.textContent = pathOf(entry);
        const reason = document.createElement('span');
        reason.className = 'why';
        reason.textContent = why;
        line.append(reason);
        elements.otherList.append(line);
      }
      elements.otherCount.textContent = String(others.length);
      elements.others.hidden = others.length === 0;
      showPicker(levels, sheets, chosen);
    },
    /// Shows item's state anew, if it is listed.
    update,
    /// Marks the chosen item's button as the current one.
    mark(chosen) {
      for (const [item, button] of buttons) button.setAttribute('aria-current', String(item === chosen));
      picker.value = chosen && picked.has(chosen.key) ? chosen.key : '';
    },
  };
}
