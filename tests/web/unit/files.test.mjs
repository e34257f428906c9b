// Which files are levels: the page's sorting of the files given, with the
// graphics names the converter would look for given as it answers them.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { asciiUpper, folderOfPath, isGraphicsName, pathOf, sortFiles, whyMissing } from '../../../web/page/files.js';

// What graphicsFiles answers for a name, as the command line's rules give it:
// the level's last three characters, and for a name longer than 11
// characters its prefix. (The browser test checks the converter's own answers.)
function needs(name) {
  const upper = Array.from(asciiUpper(name));
  if (upper.length < 4) return [];
  const suffix = upper.slice(-3).join('');
  const prefix = upper.length > 11 ? upper.slice(0, upper.length - 11).join('') : '';
  return ['EGAHEAD.', 'EGALATCH.', 'EGASPRIT.'].map((stem) => `${prefix}${stem}${suffix}`);
}

// Entries for "folder/name" paths; each file is its path, so that inputs read plainly.
function given(...paths) {
  return paths.map((path) => ({ file: path, folder: folderOfPath(path), name: path.split('/').pop() }));
}

function sorted(...paths) {
  const entries = given(...paths);
  const { levels, others, sets } = sortFiles(entries, entries.map((entry) => needs(entry.name)));
  return {
    levels: levels.map((level) => [level.key, level.inputs]),
    others: others.map(({ entry, why }) => `${pathOf(entry)}: ${why}`),
    sets: sets.map((set) => [set.key, set.prefix, set.suffix, set.inputs]),
  };
}

test('a whole set is one level, its graphics files others, and one tile sheet', () => {
  assert.deepEqual(sorted('LEVEL01.SM1', 'EGAHEAD.SM1', 'EGALATCH.SM1', 'EGASPRIT.SM1'), {
    levels: [['/LEVEL01.SM1', ['LEVEL01.SM1', 'EGAHEAD.SM1', 'EGALATCH.SM1', 'EGASPRIT.SM1']]],
    others: ['EGAHEAD.SM1: a graphics file', 'EGALATCH.SM1: a graphics file', 'EGASPRIT.SM1: a graphics file'],
    sets: [['sheet:/EGAHEAD.SM1', '', 'SM1', ['EGAHEAD.SM1', 'EGALATCH.SM1']]],
  });
});

test('each case of the files is a level of its own', () => {
  const Cases = [
    {
      title: 'lower case names are found by their upper case',
      paths: ['level02.sm2', 'egahead.sm2', 'egalatch.sm2'],
      levels: [['/level02.sm2', ['level02.sm2', 'egahead.sm2', 'egalatch.sm2']]],
    },
    {
      title: 'without its sprite file a level still has its tiles',
      paths: ['LEVEL01.SM1', 'EGAHEAD.SM1', 'EGALATCH.SM1'],
      levels: [['/LEVEL01.SM1', ['LEVEL01.SM1', 'EGAHEAD.SM1', 'EGALATCH.SM1']]],
    },
    {
      title: 'every case variant goes in, for the converter to choose',
      paths: ['LEVEL01.SM1', 'EGAHEAD.SM1', 'EGALATCH.SM1', 'egasprit.sm1', 'EgaSprit.SM1'],
      levels: [['/LEVEL01.SM1', ['LEVEL01.SM1', 'EGAHEAD.SM1', 'EGALATCH.SM1', 'egasprit.sm1', 'EgaSprit.SM1']]],
    },
    {
      title: 'the graphics files of another folder do not count',
      paths: ['a/LEVEL01.SM1', 'b/EGAHEAD.SM1', 'b/EGALATCH.SM1'],
      levels: [],
    },
    {
      title: 'a long name looks for its prefix',
      paths: ['MAPSLEVEL01.SM1', 'MAPSEGAHEAD.SM1', 'MAPSEGALATCH.SM1'],
      levels: [['/MAPSLEVEL01.SM1', ['MAPSLEVEL01.SM1', 'MAPSEGAHEAD.SM1', 'MAPSEGALATCH.SM1']]],
    },
  ];
  for (const { title, paths, levels } of Cases) assert.deepEqual(sorted(...paths).levels, levels, title);
});

test('what is not a level says why', () => {
  const { others } = sorted('README.TXT', 'ab', 'LEVEL05.SM5', 'EGAHEAD.SM5', 'LEVEL06.SM6', 'EGALATCH.SM6',
    'EGASPRIT.SM7');
  assert.deepEqual(others, [
    'EGAHEAD.SM5: a graphics file',
    'EGALATCH.SM6: a graphics file',
    'EGASPRIT.SM7: a graphics file',
    'LEVEL05.SM5: missing EGALATCH.SM5, EGASPRIT.SM5',
    'LEVEL06.SM6: missing EGAHEAD.SM6, EGASPRIT.SM6',
    'README.TXT: missing EGAHEAD.TXT, EGALATCH.TXT, EGASPRIT.TXT',
    'ab: a name shorter than 4 characters: the converter would ask for one',
  ]);
});

test('a file that another file of its folder reads as a graphics file is one', () => {
  // MAPSEGAHEAD.SM1 has no graphics file's form of its own, but the long
  // level name asks for it.
  const { levels, others } = sorted('MAPSLEVEL01.SM1', 'MAPSEGAHEAD.SM1', 'MAPSEGALATCH.SM1');
  assert.equal(levels.length, 1);
  assert.deepEqual(others, ['MAPSEGAHEAD.SM1: a graphics file', 'MAPSEGALATCH.SM1: a graphics file']);
});

test('a header and latch file without a level still make a tile sheet, and sets are in order', () => {
  const { levels, sets } = sorted('game/EGALATCH.SM2', 'game/EGAHEAD.SM2', 'EGAHEAD.SM1', 'EGALATCH.SM1',
    'EGAHEAD.SM3');
  assert.deepEqual(levels, []);
  assert.deepEqual(sets, [
    ['sheet:/EGAHEAD.SM1', '', 'SM1', ['EGAHEAD.SM1', 'EGALATCH.SM1']],
    ['sheet:game/EGAHEAD.SM2', '', 'SM2', ['game/EGAHEAD.SM2', 'game/EGALATCH.SM2']],
  ]);
});

test('levels and others come in path order', () => {
  const { levels } = sorted('b/LEVEL01.SM1', 'b/EGAHEAD.SM1', 'b/EGALATCH.SM1', 'a/LEVEL02.SM1', 'a/LEVEL01.SM1',
    'a/EGAHEAD.SM1', 'a/EGALATCH.SM1');
  assert.deepEqual(levels.map(([key]) => key), ['a/LEVEL01.SM1', 'a/LEVEL02.SM1', 'b/LEVEL01.SM1']);
});

test('names are folded as the converter folds them: a to z only', () => {
  assert.equal(asciiUpper('level01.sm1'), 'LEVEL01.SM1');
  assert.equal(asciiUpper('égahead.sm1'), 'éGAHEAD.SM1');
  assert.ok(isGraphicsName('EGAHEAD.ÉÉÉ'), 'three characters, whatever their bytes');
  assert.ok(!isGraphicsName('EGAHEAD.SM12'));
  assert.ok(!isGraphicsName('EGAHEAD.S'));
  assert.equal(folderOfPath('game/one/LEVEL01.SM1'), 'game/one');
  assert.equal(folderOfPath('LEVEL01.SM1'), '');
});

test('a long name whose graphics are missing says which prefix it gave and what it looked for', () => {
  const entries = given('LONGLEVEL.VW1', 'EGAHEAD.VW1', 'EGALATCH.VW1', 'LEVEL01.VW1');
  const { levels, others } = sortFiles(entries, entries.map((entry) => needs(entry.name)));
  assert.deepEqual(levels.map((level) => level.key), ['/LEVEL01.VW1']);
  const long = others.find((other) => other.entry.name === 'LONGLEVEL.VW1');
  assert.deepEqual({ why: long.why, prefixed: long.prefixed }, {
    why: 'its name gives the prefix LO: looked for LOEGAHEAD.VW1, LOEGALATCH.VW1, LOEGASPRIT.VW1; ' +
      'missing LOEGAHEAD.VW1, LOEGALATCH.VW1, LOEGASPRIT.VW1',
    prefixed: true,
  });
});

test('the prefix counts characters, not bytes, and no prefix keeps the plain reason', () => {
  const Cases = [
    { graphics: ['EGAHEAD.SM1', 'EGALATCH.SM1', 'EGASPRIT.SM1'], missing: ['EGALATCH.SM1'],
      why: 'missing EGALATCH.SM1', prefixed: false },
    { graphics: ['ÉEGAHEAD.ÉÉÉ', 'ÉEGALATCH.ÉÉÉ', 'ÉEGASPRIT.ÉÉÉ'], missing: ['ÉEGAHEAD.ÉÉÉ'],
      why: 'its name gives the prefix É: looked for ÉEGAHEAD.ÉÉÉ, ÉEGALATCH.ÉÉÉ, ÉEGASPRIT.ÉÉÉ; missing ÉEGAHEAD.ÉÉÉ',
      prefixed: true },
  ];
  for (const { graphics, missing, why, prefixed } of Cases) {
    assert.deepEqual(whyMissing(graphics, missing), { why, prefixed }, graphics[0]);
  }
});
