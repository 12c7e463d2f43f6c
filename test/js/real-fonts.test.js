'use strict';
// Decodes the WOFF2 files shipped by the katex and source-code-pro packages
// and compares each result with the font the package made it from.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { decode } = require('../../index.js');
const { readWoff2 } = require('./helpers/woff2-file.js');
const {
  checkSfnt, readSfnt, tablesOf, parseGlyphs, tableChecksum, WHOLE_FONT_SUM,
} = require('./helpers/sfnt.js');

const modules = path.join(__dirname, '..', '..', 'node_modules');
const katexDir = path.join(modules, 'katex', 'dist', 'fonts');
const scpDir = path.join(modules, 'source-code-pro');

function woff2Files(dir) {
  return fs.readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((d) => d.isFile() && d.name.endsWith('.woff2'))
    .map((d) => path.join(d.parentPath ?? d.path, d.name))
    .sort();
}

// Each WOFF2 file with the original it was made from, when the package has it.
const fonts = [
  ...woff2Files(katexDir).map((file) => ({ file, original: file.replace(/\.woff2$/, '.ttf') })),
  ...woff2Files(path.join(scpDir, 'WOFF2')).map((file) => ({
    file,
    original: path.dirname(file) === path.join(scpDir, 'WOFF2', 'VF')
      ? path.join(scpDir, 'VF', path.basename(file, '.woff2'))
      : undefined,
  })),
];

const label = (file) => path.relative(modules, file);

// Decodes every file once; the tests below share the results.
const decoded = new Map();
function decodeOnce(file) {
  if (!decoded.has(file)) {
    const input = fs.readFileSync(file);
    const output = decode(input);
    decoded.set(file, { woff2: readWoff2(input), output, ...checkSfnt(output) });
  }
  return decoded.get(file);
}

// head fields by byte offset, for naming the ones that differ.
const HEAD_FIELDS = [
  ['version', 0, 4], ['fontRevision', 4, 4], ['checkSumAdjustment', 8, 4], ['magicNumber', 12, 4],
  ['flags', 16, 2], ['unitsPerEm', 18, 2], ['created', 20, 8], ['modified', 28, 8],
  ['xMin', 36, 2], ['yMin', 38, 2], ['xMax', 40, 2], ['yMax', 42, 2], ['macStyle', 44, 2],
  ['lowestRecPPEM', 46, 2], ['fontDirectionHint', 48, 2], ['indexToLocFormat', 50, 2],
  ['glyphDataFormat', 52, 2],
];

function headChanges(original, decodedHead) {
  assert.equal(decodedHead.length, original.length, 'head length');
  const changes = {};
  for (const [name, at, size] of HEAD_FIELDS) {
    if (name === 'checkSumAdjustment') continue;
    const a = original.subarray(at, at + size);
    const b = decodedHead.subarray(at, at + size);
    if (!a.equals(b)) changes[name] = `${a.toString('hex')} -> ${b.toString('hex')}`;
  }
  return changes;
}

// A glyph as the outline it draws, independent of how glyf encodes it.
function outline(glyph) {
  if (glyph.empty) return { empty: true };
  const common = { numberOfContours: glyph.numberOfContours, bbox: glyph.bbox,
    instructions: glyph.instructions.toString('hex') };
  if (glyph.numberOfContours >= 0) {
    return { ...common, endPts: glyph.endPts, points: glyph.points, overlap: glyph.overlap };
  }
  return { ...common, components: glyph.components };
}

test('every packaged WOFF2 file decodes to a sound font holding its stored tables', async (t) => {
  assert.ok(fonts.length >= 50, `found only ${fonts.length} WOFF2 files`);
  for (const { file } of fonts) {
    await t.test(label(file), () => {
      const { woff2, font, tables } = decodeOnce(file);
      assert.equal(font.sfntVersion, woff2.flavor);
      assert.deepEqual([...tables.keys()].sort(), woff2.entries.map((e) => e.tag).sort());
      for (const entry of woff2.entries) {
        const table = tables.get(entry.tag);
        if (entry.tag === 'glyf') continue;
        // loca is rebuilt in the format the font was encoded with.
        assert.equal(table.length, entry.origLength, `${entry.tag} length`);
        if (entry.tag === 'loca') continue;
        const expected = Buffer.from(entry.data);
        if (entry.tag === 'head') expected.writeUInt32BE(table.readUInt32BE(8), 8);
        assert.ok(table.equals(expected), `${entry.tag} differs from its stored bytes`);
      }
      if (tables.has('glyf')) {
        const glyphs = parseGlyphs(tables);
        assert.equal(glyphs.length, tables.get('maxp').readUInt16BE(4), 'glyph count vs maxp');
        for (const [g, glyph] of glyphs.entries()) {
          const fill = glyph.bytes.subarray(glyph.size);
          assert.ok(fill.length <= 3 && fill.every((b) => b === 0), `glyph ${g} fill ${fill.toString('hex')}`);
        }
      }
    });
  }
});

// What the encoder of each package changed on the way to WOFF2: the tables it
// dropped and the head fields it rewrote (flags bit 11 marks a font that went
// through a lossless transformation; katex's files also got new timestamps).
const ENCODER_CHANGES = {
  katex: {
    dropped: [],
    head: { flags: '000f -> 080f', created: '0000000000000000 -> 000000007c259dc0',
      modified: '0000000000000000 -> 000000007c259dc0' },
  },
  'source-code-pro': { dropped: ['DSIG'], head: { flags: '0003 -> 0803' } },
};

test('decoded fonts equal the fonts the packages made them from', async (t) => {
  const paired = fonts.filter((f) => f.original);
  assert.equal(paired.length, 24);
  for (const { file, original } of paired) {
    await t.test(label(file), () => {
      const expected = ENCODER_CHANGES[label(file).split(path.sep)[0]];
      const { woff2, tables } = decodeOnce(file);
      const originalFile = fs.readFileSync(original);
      const originalFont = readSfnt(originalFile);
      const originalTables = tablesOf(originalFile, originalFont);
      assert.equal(readSfnt(decoded.get(file).output).sfntVersion, originalFont.sfntVersion);

      const stored = new Set(woff2.entries.map((e) => e.tag));
      const dropped = [...originalTables.keys()].filter((tag) => !stored.has(tag));
      assert.deepEqual(dropped, expected.dropped, 'tables the encoder dropped');
      assert.deepEqual([...tables.keys()].sort(), [...stored].sort());

      for (const [tag, bytes] of originalTables) {
        if (dropped.includes(tag) || tag === 'glyf' || tag === 'loca' || tag === 'head') continue;
        assert.ok(tables.get(tag).equals(bytes), `${tag} differs from the original`);
      }
      assert.deepEqual(headChanges(originalTables.get('head'), tables.get('head')), expected.head);

      if (!originalTables.has('glyf')) return;
      assert.equal(tables.get('loca').length, originalTables.get('loca').length, 'loca length');
      const got = parseGlyphs(tables);
      const want = parseGlyphs(originalTables);
      assert.equal(got.length, want.length, 'glyph count');
      for (let g = 0; g < want.length; g++) {
        assert.deepEqual(outline(got[g]), outline(want[g]), `glyph ${g}`);
      }
    });
  }
});

test('the font checker rejects each kind of damage', () => {
  const good = decodeOnce(path.join(katexDir, 'KaTeX_Size3-Regular.woff2')).output;
  const records = readSfnt(good).records;
  const at = (tag) => 12 + 16 * records.findIndex((r) => r.tag === tag);
  const rec = (tag) => records.find((r) => r.tag === tag);
  const locaEntry = good.readInt16BE(rec('head').offset + 50) ? 4 : 2;
  const locaAt = (i) => rec('loca').offset + i * locaEntry;
  const readLoca = (f, i) => (locaEntry === 4 ? f.readUInt32BE(locaAt(i)) : f.readUInt16BE(locaAt(i)));
  const writeLoca = (f, i, v) => (locaEntry === 4 ? f.writeUInt32BE(v, locaAt(i)) : f.writeUInt16BE(v, locaAt(i)));
  const unpadded = records.find((r) => r.length % 4 !== 0);
  // A table followed by another one, so that growing it makes them overlap.
  const inner = records.find((r) => r.length % 4 === 0 && r.offset + r.length < good.length);
  const lastLoca = rec('loca').length / locaEntry - 1;
  let dip = 1;
  while (readLoca(good, dip) === readLoca(good, dip + 1)) dip++;

  const cases = [
    ['unsorted records', (f) => { const r0 = Buffer.from(f.subarray(12, 28)); f.copy(f, 12, 28, 44); r0.copy(f, 28); }, /not sorted/, true],
    ['searchRange', (f) => f.writeUInt16BE(f.readUInt16BE(6) + 16, 6), /search fields/, true],
    ['misaligned offset', (f) => f.writeUInt32BE(f.readUInt32BE(at('cmap') + 8) + 2, at('cmap') + 8), /not 4-byte aligned/, false],
    ['table past the end', (f) => f.writeUInt32BE(good.length, at('name') + 12), /runs past the file/, false],
    ['non-zero fill', (f) => { f[unpadded.offset + unpadded.length] = 1; }, /not zero-padded/, true],
    ['wrong record checksum', (f) => { f[rec('cmap').offset + 10] ^= 1; }, /cmap checksum/, false],
    ['overlapping tables', (f) => f.writeUInt32BE(inner.length + 4, at(inner.tag) + 12), /overlaps/, true],
    ['gap at the end', (f) => Buffer.concat([f, Buffer.alloc(4)]), /file ends behind the last table/, true],
    ['length not a multiple of 4', (f) => Buffer.concat([f, Buffer.alloc(2)]), /not a multiple of 4/, false],
    ['decreasing loca', (f) => writeLoca(f, dip, readLoca(f, dip + 1) + 1), /loca decreases/, true],
    ['loca past glyf', (f) => writeLoca(f, lastLoca, readLoca(f, lastLoca) + 1), /last loca entry/, true],
    ['wrong checkSumAdjustment', (f) => { f[rec('head').offset + 11] ^= 1; }, /whole-font checksum/, false],
  ];
  for (const [name, damage, message, refresh] of cases) {
    let file = Buffer.from(good);
    const grown = damage(file);
    if (Buffer.isBuffer(grown)) file = grown;
    if (refresh) refreshChecksums(file);
    assert.throws(() => checkSfnt(file), message, name);
  }
});

// Recomputes every record checksum and the checksum adjustment, so that a
// damaged font fails only the check aimed at.
function refreshChecksums(file) {
  const { records } = readSfnt(file);
  let head;
  records.forEach((r, i) => {
    if (r.offset + r.length > file.length) return;
    const bytes = Buffer.from(file.subarray(r.offset, r.offset + r.length));
    if (r.tag === 'head') { head = r; bytes.fill(0, 8, 12); }
    file.writeUInt32BE(tableChecksum(bytes), 12 + 16 * i + 4);
  });
  file.writeUInt32BE(0, head.offset + 8);
  file.writeUInt32BE((WHOLE_FONT_SUM - tableChecksum(file)) >>> 0, head.offset + 8);
}
