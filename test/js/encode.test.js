'use strict';
// encode and encodeAsync: every sfnt and WOFF2 font of the dev packages
// through a round trip, small fonts for each rule of what the encoder
// writes, its refusals and its options.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const { decode, encode, encodeAsync, inspect } = require('../../index.js');
const { checkRoundTrip } = require('./helpers/round-trip.js');
const { buildFonts, tablesOf } = require('./helpers/sfnt-build.js');
const { checkSfnt } = require('./helpers/sfnt.js');
const ERRORS = require('./helpers/error-catalogue.js');

const modules = path.join(__dirname, '..', '..', 'node_modules');
const files = (suffix) => fs.readdirSync(modules, { withFileTypes: true, recursive: true })
  .filter((d) => d.isFile() && suffix.test(d.name))
  .map((d) => path.join(d.parentPath ?? d.path, d.name))
  .sort();
const label = (file) => path.relative(modules, file);
// The stream's bytes are what the round trips check; a low quality keeps them quick.
const FAST = { quality: 2 };

test('every sfnt font of the dev packages comes back table for table', (t) => {
  const fonts = files(/\.(ttf|otf|ttc)$/);
  assert.ok(fonts.length >= 60, `only ${fonts.length} fonts found`);
  let glyphs = 0;
  let widened = 0;
  for (const file of fonts) {
    const input = fs.readFileSync(file);
    const r = checkRoundTrip(input, decode(encode(input, FAST)), label(file));
    glyphs += r.glyphs;
    widened += r.widened;
  }
  t.diagnostic(`${fonts.length} fonts, ${glyphs} glyphs, ${widened} with a widened loca`);
});

test("effort 'max' comes back table for table too: other orders, meta-blocks ended inside glyf", () => {
  // Hinted TrueType, an icon font, a CFF font and a variable one.
  const picks = [/SourceCodePro-Regular\.ttf$/, /Phosphor\.ttf$/, /SourceCodePro-Regular\.otf$/, /SourceCodeVF-Upright\.ttf$/];
  const all = files(/\.(ttf|otf)$/);
  for (const pick of picks) {
    const file = all.find((f) => pick.test(f));
    assert.ok(file, `no font like ${pick}`);
    const input = fs.readFileSync(file);
    const max = encode(input, { ...FAST, effort: 'max' });
    assert.ok(max.length <= encode(input, FAST).length, label(file));
    checkRoundTrip(input, decode(max), label(file));
  }
});

test('decode(encode(decode(w))) is decode(w) byte for byte for every WOFF2 file whose head has bit 11', (t) => {
  let same = 0;
  let without = 0;
  for (const file of files(/\.woff2$/)) {
    const sfnt = decode(fs.readFileSync(file));
    const head = tablesOf(sfnt).find((x) => x.tag === 'head').data;
    if (!(head.readUInt16BE(16) & 0x0800)) {
      without++;
      continue;
    }
    assert.ok(decode(encode(sfnt, FAST)).equals(sfnt), label(file));
    same++;
  }
  t.diagnostic(`${same} identical, ${without} without bit 11`);
  assert.ok(same > 0);
});

// ---- small fonts, one per rule ---------------------------------------------

const u16 = (...v) => Buffer.concat(v.map((x) => { const b = Buffer.alloc(2); b.writeUInt16BE(x & 0xffff); return b; }));

function head({ flags = 0, locaFormat = 0 } = {}) {
  const b = Buffer.alloc(54);
  b.writeUInt32BE(0x00010000, 0);
  b.writeUInt32BE(0x5f0f3cf5, 12);
  b.writeUInt16BE(flags, 16);
  b.writeUInt16BE(1000, 18);
  b.writeInt16BE(locaFormat, 50);
  return b;
}
const maxp = (numGlyphs) => Buffer.concat([Buffer.from([0, 0, 0x50, 0]), u16(numGlyphs)]);
// A triangle of three points, its box given.
const triangle = (box = [0, 0, 100, 200], flags = 0) => Buffer.concat([
  u16(1, ...box, 2, 0), Buffer.from([0x01 | flags, flags, 0x01 | flags]), u16(100, 0, -100, 0, 200, -200)]);

// glyf and loca (short) of the given glyphs, each padded to 4 bytes.
function glyfLoca(glyphs) {
  const offsets = [0];
  const parts = [];
  for (const g of glyphs) {
    const padded = Buffer.concat([g, Buffer.alloc((4 - (g.length % 4)) % 4)]);
    parts.push(padded);
    offsets.push(offsets[offsets.length - 1] + padded.length);
  }
  return { glyf: Buffer.concat(parts), loca: u16(...offsets.map((o) => o / 2)) };
}

function trueType(glyphs, extra = [], headOptions) {
  const { glyf, loca } = glyfLoca(glyphs);
  return [
    { tag: 'glyf', data: glyf }, { tag: 'head', data: head(headOptions) }, { tag: 'loca', data: loca },
    { tag: 'maxp', data: maxp(glyphs.length) }, ...extra,
  ].sort((a, b) => (a.tag < b.tag ? -1 : 1));
}

// The directory as stored: each entry's flags byte, tag and lengths.
function rawDirectory(woff2) {
  const n = woff2.readUInt16BE(12);
  let p = 48;
  const base128 = () => {
    let v = 0;
    for (;;) { const b = woff2[p++]; v = v * 128 + (b & 0x7f); if (!(b & 0x80)) return v; }
  };
  const entries = [];
  for (let i = 0; i < n; i++) {
    const flags = woff2[p++];
    let tag = null;
    if ((flags & 0x3f) === 63) { tag = woff2.toString('latin1', p, p + 4); p += 4; }
    entries.push({ flags, tag, origLength: base128() });
    const e = entries[entries.length - 1];
    const name = tag ?? inspect(woff2).tables[i].tag;
    const version = flags >> 6;
    if ((name === 'glyf' || name === 'loca') ? version !== 3 : version !== 0) e.transformLength = base128();
  }
  return entries;
}

test('the header and directory: known tags by index, shortest numbers, DSIG dropped, bit 11 set', () => {
  const tables = trueType([triangle()], [
    { tag: 'DSIG', data: Buffer.alloc(8) }, { tag: 'cvt ', data: Buffer.alloc(4, 1) },
    { tag: 'Feat', data: Buffer.alloc(3, 2) }, { tag: 'feaT', data: Buffer.alloc(200, 3) },
  ]);
  const input = buildFonts([{ tables }]);
  const w = encode(input);
  const info = inspect(w);
  assert.equal(info.length, w.length);
  assert.equal(info.flavor, 'truetype');
  assert.equal(info.totalCompressedSize, w.length - 48 - rawDirectory(w).reduce(
    (n, e) => n + 1 + (e.tag ? 4 : 0) + (e.origLength >= 128 ? 2 : 1) + (e.transformLength === undefined ? 0 : e.transformLength >= 128 ? 2 : 1), 0));
  assert.ok(!info.tables.some((x) => x.tag === 'DSIG'));
  assert.equal(info.numTables, tables.length - 1);
  const raw = rawDirectory(w);
  const byTag = Object.fromEntries(info.tables.map((x, i) => [x.tag, raw[i]]));
  assert.equal(byTag['cvt '].flags, 8);
  assert.equal(byTag.Feat.flags, 61);
  assert.equal(byTag.feaT.flags, 63);
  assert.equal(byTag.feaT.tag, 'feaT');
  assert.equal(byTag.glyf.flags, 10);
  assert.equal(byTag.loca.flags, 11);
  assert.equal(byTag.loca.transformLength, 0);
  assert.equal(byTag.loca.origLength, 4);
  // totalSfntSize is the decoded font's size.
  const decoded = decode(w);
  assert.equal(info.totalSfntSize, decoded.length);
  checkRoundTrip(input, decoded, 'fixture');
  const decodedHead = tablesOf(decoded).find((x) => x.tag === 'head').data;
  assert.equal(decodedHead.readUInt16BE(16), 0x0800);
  // The loca comes right after its glyf in the directory, which is the stream order.
  const order = info.tables.map((x) => x.tag);
  assert.equal(order[order.indexOf('glyf') + 1], 'loca');
});

test('head goes into the stream with checkSumAdjustment zero, and decodes with the right one', () => {
  const tables = trueType([triangle()]);
  tables.find((x) => x.tag === 'head').data.writeUInt32BE(0x12345678, 8);
  const w = encode(buildFonts([{ tables }]));
  const info = inspect(w);
  const stream = zlib.brotliDecompressSync(w.subarray(w.length - info.totalCompressedSize));
  const before = info.tables.slice(0, info.tables.findIndex((x) => x.tag === 'head'));
  const at = before.reduce((n, x) => n + (x.transformed ? x.transformLength : x.origLength), 0);
  assert.equal(stream.readUInt32BE(at + 8), 0);
  checkSfnt(decode(w));
});

test('the overlap bitmap and glyphs the transform cannot carry', () => {
  const overlapping = encode(buildFonts([{ tables: trueType([triangle(), triangle(undefined, 0x40)]) }]));
  const glyf = (w) => inspect(w).tables.find((x) => x.tag === 'glyf');
  const plain = encode(buildFonts([{ tables: trueType([triangle(), triangle()]) }]));
  // One byte more: the bitmap of two glyphs.
  assert.equal(glyf(overlapping).transformLength, glyf(plain).transformLength + 1);
  const back = decode(overlapping);
  const { parseGlyphs, tablesOf: map, readSfnt } = require('./helpers/sfnt.js');
  const glyphs = parseGlyphs(map(back, readSfnt(back)));
  assert.deepEqual(glyphs.map((g) => g.overlap), [false, true]);

  // A zero-contour glyph with a box is refused; with an all-zero box it
  // comes back empty.
  const zero = (box) => u16(0, ...box);
  assert.throws(() => encode(buildFonts([{ tables: trueType([zero([0, 0, 1, 1])]) }])),
    { message: 'Glyph of zero contours with a non-zero bounding box', code: 'ERR_WOFF2_INVALID' });
  const empty = decode(encode(buildFonts([{ tables: trueType([zero([0, 0, 0, 0]), triangle()]) }])));
  assert.equal(map(empty, readSfnt(empty)).get('loca').readUInt16BE(2), 0);

  // A cut glyph in a single font: glyf and loca are stored untransformed.
  const cut = triangle().subarray(0, 20);
  const input = buildFonts([{ tables: trueType([cut]) }]);
  const w = encode(input);
  assert.equal(glyf(w).transformVersion, 3);
  const out = decode(w);
  assert.ok(map(out, readSfnt(out)).get('glyf').equals(map(input, readSfnt(input)).get('glyf')));

  // The reserved point flag 0x80 has no place in the transform: kept by
  // storing glyf and loca untransformed, never dropped.
  const reserved = buildFonts([{ tables: trueType([triangle(), triangle(undefined, 0x80)]) }]);
  const kept = encode(reserved);
  assert.equal(glyf(kept).transformVersion, 3);
  const again = decode(kept);
  assert.ok(map(again, readSfnt(again)).get('glyf').equals(map(reserved, readSfnt(reserved)).get('glyf')));
});

test('a glyf that outgrows a short loca once rebuilt takes the long format', () => {
  // 1000 points at the origin in four flag runs: 24 bytes here, 1016 rebuilt.
  const g = Buffer.concat([u16(1, 0, 0, 0, 0, 999, 0), Buffer.from([0x39, 255, 0x39, 255, 0x39, 255, 0x39, 999 - 768])]);
  const input = buildFonts([{ tables: trueType(Array(130).fill(g)) }]);
  const out = decode(encode(input));
  assert.equal(tablesOf(out).find((x) => x.tag === 'head').data.readInt16BE(50), 1);
  assert.equal(checkRoundTrip(input, out, 'long').widened, 1);
});

test('tables of one tag come back in the order the directory lists them, whatever their offsets', () => {
  const first = Buffer.alloc(8, 1);
  const second = Buffer.alloc(12, 2);
  const input = buildFonts([{ tables: trueType([triangle()], [{ tag: 'cvt ', data: second }, { tag: 'cvt ', data: first }]) }]);
  // The first cvt record names the data that lies last in the file.
  const records = tablesOf(input).map((t, i) => ({ ...t, at: 12 + 16 * i })).filter((t) => t.tag === 'cvt ');
  const [a, b] = records.map((r) => input.subarray(r.at + 8, r.at + 16));
  const swap = Buffer.from(a);
  a.set(b);
  b.set(swap);
  assert.deepEqual(tablesOf(input).filter((t) => t.tag === 'cvt ').map((t) => t.data), [first, second]);
  for (const effort of ['default', 'max']) {
    const back = tablesOf(decode(encode(input, { ...FAST, effort }))).filter((t) => t.tag === 'cvt ');
    assert.deepEqual(back.map((t) => t.data), [first, second], effort);
  }
});

test('collections: shared offsets share an entry, equal bytes do not, fonts keep their order', () => {
  const base = trueType([triangle()]);
  const name = { tag: 'name', data: Buffer.from('shared name') };
  const copy = { tag: 'name', data: Buffer.from('shared name') };
  const cff = [{ tag: 'CFF ', data: Buffer.alloc(40, 7) }, { tag: 'head', data: head() }];
  const fonts = [{ tables: [...base, name] }, { tables: [...base, copy] }, { flavor: 'OTTO', tables: cff }, { tables: [...base, name] }];
  const input = buildFonts(fonts, { version: 0x00020000 });
  const w = encode(input);
  const info = inspect(w);
  assert.equal(info.flavor, 'collection');
  // glyf, head, loca, maxp and the two names, then CFF's font's own two.
  assert.equal(info.numTables, 8);
  assert.deepEqual(info.fonts.map((f) => f.flavor), ['truetype', 'truetype', 'cff', 'truetype']);
  assert.deepEqual([...info.fonts[0].tableIndices], [...info.fonts[3].tableIndices]);
  const names = info.fonts.map((f) => [...f.tableIndices].find((i) => info.tables[i].tag === 'name'));
  assert.notEqual(names[0], names[1]);
  const order = info.tables.map((x) => x.tag);
  assert.equal(order[order.indexOf('glyf') + 1], 'loca');
  checkRoundTrip(input, decode(w), 'collection');
});

test('collections: a glyf shared with different loca tables is refused, two pairs are both transformed', () => {
  const a = trueType([triangle()]);
  const glyf = a.find((x) => x.tag === 'glyf');
  const otherLoca = { tag: 'loca', data: Buffer.from(a.find((x) => x.tag === 'loca').data) };
  const b = a.map((x) => (x.tag === 'loca' ? otherLoca : x));
  assert.throws(() => encode(buildFonts([{ tables: a }, { tables: b }])),
    { message: 'glyf table shared by fonts whose loca differs, or the reverse' });
  const c = trueType([triangle(), triangle([0, 0, 100, 201])]);
  const w = encode(buildFonts([{ tables: a }, { tables: c }]));
  const info = inspect(w);
  assert.deepEqual(info.tables.filter((x) => x.tag === 'glyf' || x.tag === 'loca').map((x) => [x.tag, x.transformVersion]),
    [['glyf', 0], ['loca', 0], ['glyf', 0], ['loca', 0]]);
  const order = info.tables.map((x) => x.tag);
  order.forEach((tag, i) => { if (tag === 'glyf') assert.equal(order[i + 1], 'loca'); });
  checkRoundTrip(buildFonts([{ tables: a }, { tables: c }]), decode(w), 'two pairs');
  assert.ok(glyf);
});

// ---- refusals and options ----------------------------------------------------

const valid = buildFonts([{ tables: trueType([triangle()]) }]);

test('input that is not an sfnt font, or is cut, is refused with what it is', async (t) => {
  const withFlavor = (flavor) => Buffer.concat([Buffer.from(flavor, 'latin1'), valid.subarray(4)]);
  const outside = Buffer.from(valid);
  outside.writeUInt32BE(valid.length, 12 + 8);
  const cases = [
    ['empty', Buffer.alloc(0), 'Truncated sfnt offset table'],
    ['cut records', valid.subarray(0, 30), 'Truncated sfnt offset table'],
    ['a WOFF2 file', encode(valid), 'Input is a WOFF2 file, not an sfnt font'],
    ['a WOFF 1.0 file', withFlavor('wOFF'), 'Input is a WOFF 1.0 file, not an sfnt font'],
    ['flavor true', withFlavor('true'), 'Input has the flavor `true` (Apple TrueType), which WOFF2 cannot carry'],
    ['something else', Buffer.from('hello world, not a font'), 'Input is not a TrueType, CFF or collection font'],
    ['a table outside the input', outside, 'Table data outside the input'],
    ['a collection of no fonts', Buffer.from('ttcf\x00\x01\x00\x00\x00\x00\x00\x00', 'latin1'), 'Collection has no fonts'],
    ['a collection version 3', Buffer.from('ttcf\x00\x03\x00\x00\x00\x00\x00\x01', 'latin1'), 'Invalid TTC version'],
    ['a cut collection', Buffer.from('ttcf\x00\x01\x00\x00\x00\x00\x00\x02\x00', 'latin1'), 'Truncated TTC header'],
    ['no head', buildFonts([{ tables: [{ tag: 'cmap', data: Buffer.alloc(4) }] }]), 'Missing `head` table'],
    ['glyf without loca', buildFonts([{ tables: trueType([triangle()]).filter((x) => x.tag !== 'loca') }]),
      'glyf and loca tables that do not pair one to one'],
    ['loca too short', buildFonts([{ tables: trueType([triangle()]).map((x) => (x.tag === 'maxp' ? { tag: 'maxp', data: maxp(5) } : x)) }]),
      'numGlyphs beyond the end of loca'],
    ['loca past glyf', buildFonts([{ tables: trueType([triangle()]).map((x) => (x.tag === 'loca' ? { tag: 'loca', data: u16(0, 200) } : x)) }]),
      'loca points past the end of glyf'],
    ['loca out of order', buildFonts([{ tables: trueType([triangle(), triangle()]).map((x) => (x.tag === 'loca' ? { tag: 'loca', data: u16(0, 20, 10) } : x)) }]),
      'loca offsets out of order'],
  ];
  for (const [name, input, message] of cases) {
    await t.test(name, async () => {
      assert.ok(ERRORS.includes(message), `"${message}" is not in the failure table`);
      assert.throws(() => encode(input), { message, code: 'ERR_WOFF2_INVALID' });
      await assert.rejects(encodeAsync(input), { message, code: 'ERR_WOFF2_INVALID' });
    });
  }
});

test('options: quality and effort, and InvalidArg for anything else', async (t) => {
  const sizes = [0, 5, 11].map((quality) => encode(valid, { quality }).length);
  assert.ok(sizes.every((n) => n > 0));
  assert.ok(encode(valid, { effort: 'max' }).length <= encode(valid).length);
  assert.ok(encode(valid, { quality: undefined }).equals(encode(valid)));
  const cases = [
    [{ quality: 12 }, 'Invalid option `quality`: expected an integer from 0 to 11'],
    [{ quality: -1 }, 'Invalid option `quality`: expected an integer from 0 to 11'],
    [{ quality: 5.5 }, 'Invalid option `quality`: expected an integer from 0 to 11'],
    [{ quality: '5' }, 'Invalid option `quality`: expected an integer from 0 to 11'],
    [{ quality: NaN }, 'Invalid option `quality`: expected an integer from 0 to 11'],
    [{ effort: 'fast' }, "Invalid option `effort`: expected 'default' or 'max'"],
    [{ effort: 1 }, "Invalid option `effort`: expected 'default' or 'max'"],
    // Strings are compared whole, however they end.
    [{ effort: 'defaultXYZ' }, "Invalid option `effort`: expected 'default' or 'max'"],
    [{ effort: 'default\u00e4' }, "Invalid option `effort`: expected 'default' or 'max'"],
    [{ effort: 'max\0' }, "Invalid option `effort`: expected 'default' or 'max'"],
    [Object.create({ qualité: 1 }), 'Unknown option `qualité`: the options are `quality` and `effort`'],
    [{ level: 3 }, 'Unknown option `level`: the options are `quality` and `effort`'],
    [{ quality: 5, aVeryLongOptionName: 1 }, 'Unknown option `aVeryLongOptionName`: the options are `quality` and `effort`'],
    [7, 'Invalid options: expected an object'],
    [null, 'Invalid options: expected an object'],
  ];
  for (const [options, message] of cases) {
    await t.test(JSON.stringify(options), async () => {
      assert.throws(() => encode(valid, options), { message, code: 'InvalidArg' });
      await assert.rejects(encodeAsync(valid, options), { message, code: 'InvalidArg' });
    });
  }
});

test('encodeAsync resolves to what encode returns', async () => {
  const file = files(/KaTeX_Main-Regular\.ttf$/)[0];
  const input = fs.readFileSync(file);
  const [a, b] = await Promise.all([encodeAsync(input), encodeAsync(new Uint8Array(input))]);
  assert.ok(a.equals(encode(input)));
  assert.ok(b.equals(a));
  await assert.rejects(encodeAsync('not bytes'), { code: 'InvalidArg' });
});
