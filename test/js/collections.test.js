'use strict';
// Collections built from the stored tables of real WOFF2 files: each font of
// the decoded TTC must equal the single-font decode of the file it came from.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const { decode } = require('../../index.js');
const { buildWoff2, readWoff2 } = require('./helpers/woff2-file.js');
const { checkSfnt, checkTtc, tableOf } = require('./helpers/sfnt.js');

const modules = path.join(__dirname, '..', '..', 'node_modules');
const TRUETYPE = '\x00\x01\x00\x00';

// A WOFF2 file's stored entries and its tables as decoded on its own.
function load(file) {
  const input = fs.readFileSync(file);
  return { entries: readWoff2(input).entries, single: checkSfnt(decode(input)).tables };
}
const size3 = load(path.join(modules, 'katex/dist/fonts/KaTeX_Size3-Regular.woff2'));
const size4 = load(path.join(modules, 'katex/dist/fonts/KaTeX_Size4-Regular.woff2'));
const cff = load(path.join(modules, 'source-code-pro/WOFF2/OTF/SourceCodePro-Regular.otf.woff2'));

// The entries with loca moved to directly behind glyf.
function locaAfterGlyf(entries) {
  const rest = entries.filter((e) => e.tag !== 'loca');
  const loca = entries.find((e) => e.tag === 'loca');
  const at = rest.findIndex((e) => e.tag === 'glyf');
  if (at >= 0) rest.splice(at + 1, 0, loca);
  return rest;
}

const range = (from, count) => Array.from({ length: count }, (_, i) => from + i);

function buildCollection(tables, fonts, version = 0x00010000) {
  const stream = Buffer.concat(tables.map((t) => t.data));
  // A low quality keeps the build fast; the decoder sees an ordinary stream.
  const compressed = zlib.brotliCompressSync(stream, {
    params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 4 },
  });
  return buildWoff2({ flavor: 'ttcf', tables, collection: { version, fonts }, compressed });
}

function assertSameFont(got, single, name) {
  assert.deepEqual([...got.keys()].sort(), [...single.keys()].sort(), `${name}: tags`);
  for (const [tag, bytes] of single) {
    const want = tag === 'head' ? Buffer.from(bytes).fill(0, 8, 12) : bytes;
    assert.ok(got.get(tag).equals(want), `${name}: ${tag} differs from the single-font decode`);
  }
}

test('two fonts naming the same tables share every record', () => {
  const tables = locaAfterGlyf(size3.entries);
  const n = tables.length;
  const out = decode(buildCollection(tables, [{ flavor: TRUETYPE, indices: range(0, n) },
    { flavor: TRUETYPE, indices: range(0, n) }]));
  const { ttc, fonts } = checkTtc(out);
  assert.deepEqual(ttc.offsets, [20, 20 + 12 + 16 * n]);
  assert.deepEqual(ttc.fonts[1].records, ttc.fonts[0].records);
  for (const { tables: got } of fonts) assertSameFont(got, size3.single, 'Size3');
});

test('two transformed glyf/loca pairs, with identical tables stored once', () => {
  const shared = ['cvt ', 'fpgm', 'gasp', 'prep'];
  const a = locaAfterGlyf(size3.entries);
  const b = locaAfterGlyf(size4.entries).filter((e) => !shared.includes(e.tag));
  for (const tag of shared) {
    const data = (f) => f.entries.find((e) => e.tag === tag).data;
    assert.ok(data(size3).equals(data(size4)), `${tag} is the same in both fonts`);
  }
  const indicesB = [...range(a.length, b.length), ...shared.map((tag) => a.findIndex((e) => e.tag === tag))];
  const out = decode(buildCollection([...a, ...b], [
    { flavor: TRUETYPE, indices: range(0, a.length) },
    { flavor: TRUETYPE, indices: indicesB },
  ]));
  const { ttc, fonts } = checkTtc(out);
  assertSameFont(fonts[0].tables, size3.single, 'Size3');
  assertSameFont(fonts[1].tables, size4.single, 'Size4');
  const record = (f, tag) => ttc.fonts[f].records.find((r) => r.tag === tag);
  for (const tag of shared) assert.deepEqual(record(1, tag), record(0, tag), `${tag} record`);
  assert.notEqual(record(1, 'glyf').offset, record(0, 'glyf').offset);
});

test('an untransformed glyf/loca pair after a transformed one keeps its own loca', () => {
  // Size3's glyf and loca as decoded, stored plainly (transform version 3).
  const plain = locaAfterGlyf(size3.entries).map((e) => {
    if (e.tag !== 'glyf' && e.tag !== 'loca') return e;
    const data = size3.single.get(e.tag);
    return { tag: e.tag, flags: (3 << 6) | (e.flags & 0x3f), data, origLength: data.length };
  });
  const first = locaAfterGlyf(size4.entries);
  const out = decode(buildCollection([...first, ...plain], [
    { flavor: TRUETYPE, indices: range(0, first.length) },
    { flavor: TRUETYPE, indices: range(first.length, plain.length) },
  ]));
  const { fonts } = checkTtc(out);
  assertSameFont(fonts[0].tables, size4.single, 'Size4');
  assertSameFont(fonts[1].tables, size3.single, 'Size3 untransformed');
});

test('a version 2.0 collection of a CFF and a TrueType font gets a 1.0 header', () => {
  const a = cff.entries;
  const b = locaAfterGlyf(size3.entries);
  const out = decode(buildCollection([...a, ...b], [
    { flavor: 'OTTO', indices: range(0, a.length) },
    { flavor: TRUETYPE, indices: range(a.length, b.length) },
  ], 0x00020000));
  const { ttc, fonts } = checkTtc(out);
  assert.equal(out.toString('hex', 0, 12), '7474636600010000' + '00000002');
  assert.equal(ttc.offsets[0], 12 + 4 * 2, 'no DSIG fields after the offsets');
  assert.deepEqual(ttc.fonts.map((f) => f.sfntVersion), ['OTTO', TRUETYPE]);
  assertSameFont(fonts[0].tables, cff.single, 'SourceCodePro CFF');
  assertSameFont(fonts[1].tables, size3.single, 'Size3');
});

test('records are found by directory index whatever order fonts list them in', () => {
  // The files' own order puts head, hhea and hmtx between glyf and loca, so
  // the placement order of the tables differs from the directory order.
  const a = size3.entries;
  const b = size4.entries;
  assert.notEqual(a.findIndex((e) => e.tag === 'loca'), a.findIndex((e) => e.tag === 'glyf') + 1);
  const indicesA = range(0, a.length).reverse();
  const indicesB = range(a.length, b.length).map((_, i, all) => all[(i * 5) % all.length]);
  assert.equal(new Set(indicesB).size, b.length);
  const out = decode(buildCollection([...a, ...b], [
    { flavor: TRUETYPE, indices: indicesA },
    { flavor: TRUETYPE, indices: indicesB },
  ]));
  const { fonts } = checkTtc(out);
  assertSameFont(fonts[0].tables, size3.single, 'Size3');
  assertSameFont(fonts[1].tables, size4.single, 'Size4');
});

test('a collection with no fonts is the bare header followed by every table', () => {
  const tables = locaAfterGlyf(size3.entries);
  const out = decode(buildCollection(tables, []));
  checkTtc(out, { layout: false });
  const padded = (bytes) => Buffer.concat([bytes, Buffer.alloc(-bytes.length & 3)]);
  const expected = Buffer.concat([
    Buffer.from('ttcf\x00\x01\x00\x00\x00\x00\x00\x00', 'latin1'),
    ...tables.map((e) => {
      const bytes = size3.single.get(e.tag);
      return padded(e.tag === 'head' ? Buffer.from(bytes).fill(0, 8, 12) : bytes);
    }),
  ]);
  assert.ok(out.equals(expected), 'output is the header and the tables in directory order');
});

test('a font listing one index twice gets its record twice', () => {
  const tables = locaAfterGlyf(size3.entries);
  const name = tables.findIndex((e) => e.tag === 'name');
  const out = decode(buildCollection(tables, [
    { flavor: TRUETYPE, indices: [...range(0, tables.length), name] },
  ]));
  const { ttc, fonts } = checkTtc(out);
  const font = ttc.fonts[0];
  assert.equal(font.numTables, tables.length + 1);
  const names = font.records.filter((r) => r.tag === 'name');
  assert.equal(names.length, 2);
  assert.deepEqual(names[1], names[0]);
  assert.ok(tableOf(out, names[0]).equals(size3.single.get('name')));
  assertSameFont(fonts[0].tables, size3.single, 'Size3');
});

test('the collection checker rejects a damaged collection', () => {
  const tables = locaAfterGlyf(size3.entries);
  const good = decode(buildCollection(tables, [{ flavor: TRUETYPE, indices: range(0, tables.length) }]));
  checkTtc(good);
  const damaged = [
    [(f) => f.writeUInt16BE(2, 4), /TTC version/],
    [(f) => f.writeUInt32BE(24, 12), /offset of font 0/],
    [(f) => {
      const head = checkTtc(good).ttc.fonts[0].records.find((r) => r.tag === 'head');
      f.writeUInt32BE(1, head.offset + 8);
    }, /head checkSumAdjustment/],
  ];
  for (const [damage, message] of damaged) {
    const file = Buffer.from(good);
    damage(file);
    assert.throws(() => checkTtc(file), message);
  }
});
