// Which of the files given are levels, which are graphics files and which
// are neither (with why), and which graphics sets they make, for their tile
// sheets. Pure: the names a level's graphics files must have come from the
// converter itself (window.lev2bmp.graphicsFiles), given here as `needed`.

const GraphicsStems = ['EGAHEAD.', 'EGALATCH.', 'EGASPRIT.'];
const HeaderStem = 'EGAHEAD.';
const LatchStem = 'EGALATCH.';

/// Upper case as the converter folds names: a to z only; never fails.
export function asciiUpper(text) {
  return text.replace(/[a-z]+/g, (letters) => letters.toUpperCase());
}

/// "folder/name", or the name alone for a file of no folder.
export function pathOf(entry) {
  return entry.folder ? `${entry.folder}/${entry.name}` : entry.name;
}

/// The folder part of a relative path ("a/b/LEVEL01.XYZ" gives "a/b"); "" for none.
export function folderOfPath(path) {
  const parts = path.split('/').filter((part) => part !== '');
  parts.pop();
  return parts.join('/');
}

/// Whether an upper-cased name has a graphics file's form: a stem and three characters.
export function isGraphicsName(upperName) {
  return GraphicsStems.some((stem) => upperName.startsWith(stem) &&
    Array.from(upperName.slice(stem.length)).length === 3);
}

/// Whether two lists hold the same files in the same order.
export function sameInputs(a, b) {
  return a.length === b.length && a.every((file, i) => file === b[i]);
}

/// Why a level with these graphics names (the converter's answer for it) is
/// not one, given the names not found beside it: {why, prefixed}, where a
/// long name that puts its graphics under a prefix says which files that
/// makes. Never fails.
export function whyMissing(graphics, missing) {
  const prefix = Array.from(graphics[0]).slice(0, -(HeaderStem.length + 3)).join('');
  if (prefix === '') return { why: `missing ${missing.join(', ')}`, prefixed: false };
  return {
    why: `its name gives the prefix ${prefix}: looked for ${graphics.join(', ')}; missing ${missing.join(', ')}`,
    prefixed: true,
  };
}

function byPath(a, b) {
  const [x, y] = [pathOf(a.entry), pathOf(b.entry)];
  return x < y ? -1 : x > y ? 1 : 0;
}

/// Sorts entries ({file, folder, name}) given needed[i], the graphics names the
/// converter looks for beside entry i, into {levels, others, sets}: a level
/// ({key, entry, inputs}) has its header and latch file in its folder; others
/// ({entry, why, prefixed}) say why not (prefixed: its graphics were looked
/// for under a prefix); a set ({key, folder, header, latch, prefix,
/// suffix, inputs}) is a header and latch file of one folder. Each list in
/// path order; throws nothing.
export function sortFiles(entries, needed) {
  const folders = new Map(); // folder -> upper-cased name -> files
  for (const entry of entries) {
    if (!folders.has(entry.folder)) folders.set(entry.folder, new Map());
    const names = folders.get(entry.folder);
    const upper = asciiUpper(entry.name);
    if (!names.has(upper)) names.set(upper, []);
    names.get(upper).push(entry.file);
  }
  // A file that a file of its folder (itself too) would read as a graphics
  // file is one, whatever its own name would make of it as a level.
  const wanted = new Map(); // folder -> upper-cased graphics names
  entries.forEach((entry, i) => {
    if (isGraphicsName(asciiUpper(entry.name))) return;
    if (!wanted.has(entry.folder)) wanted.set(entry.folder, new Set());
    for (const name of needed[i]) wanted.get(entry.folder).add(name);
  });

  const levels = [];
  const others = [];
  const sets = new Map(); // key -> set
  const addSet = (folder, header, latch) => {
    const key = `sheet:${folder}/${header}`;
    if (sets.has(key)) return;
    const names = folders.get(folder);
    // The header's name is the prefix, "EGAHEAD." and the suffix of 3 characters.
    const characters = Array.from(header);
    sets.set(key, {
      key, folder, header, latch,
      prefix: characters.slice(0, -(HeaderStem.length + 3)).join(''),
      suffix: characters.slice(-3).join(''),
      inputs: [...names.get(header), ...names.get(latch)],
    });
  };
  entries.forEach((entry, i) => {
    const upper = asciiUpper(entry.name);
    const names = folders.get(entry.folder);
    if (isGraphicsName(upper) || (wanted.get(entry.folder) || new Set()).has(upper)) {
      others.push({ entry, why: 'a graphics file' });
      if (upper.startsWith(HeaderStem) && isGraphicsName(upper)) {
        const latch = `${LatchStem}${upper.slice(HeaderStem.length)}`;
        if (names.has(latch)) addSet(entry.folder, upper, latch);
      }
      return;
    }
    const graphics = needed[i];
    if (graphics.length === 0) {
      others.push({ entry, why: 'a name shorter than 4 characters: the converter would ask for one' });
      return;
    }
    const missing = graphics.filter((name) => !names.has(name));
    // Without its header or its latch file a level has no tiles to draw; a
    // missing sprite file still leaves the tiles, as on the command line.
    if (missing.includes(graphics[0]) || missing.includes(graphics[1])) {
      others.push({ entry, ...whyMissing(graphics, missing) });
      return;
    }
    // The level file and every case variant of its graphics files: the
    // converter chooses among them by its own rule.
    const inputs = [entry.file, ...graphics.flatMap((name) => names.get(name) || [])];
    levels.push({ key: `${entry.folder}/${entry.name}`, entry, inputs });
    addSet(entry.folder, graphics[0], graphics[1]);
  });
  levels.sort(byPath);
  others.sort(byPath);
  const sheets = [...sets.values()].sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  return { levels, others, sets: sheets };
}
