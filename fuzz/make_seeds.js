'use strict';
// Writes the fuzzing seeds into <dir>/decode_fuzzer, <dir>/glyf_fuzzer and
// <dir>/huge_glyph_fuzzer (and the other targets' folders): the WOFF2 files of the dev dependencies and their
// transformed glyf tables, small hand-made files that reach the paths real
// fonts rarely take, and descriptions of glyphs with millions of points.

const fs = require('node:fs');
const path = require('node:path');
const { buildWoff2, readWoff2 } = require('../test/js/helpers/woff2-file.js');

const root = path.join(__dirname, '..');
const out = process.argv[2];
if (!out) throw new Error('usage: node fuzz/make_seeds.js DIR');
const decodeDir = path.join(out, 'decode_fuzzer');
const glyfDir = path.join(out, 'glyf_fuzzer');
const pointDir = path.join(out, 'point_kernel_fuzzer');
const hugeDir = path.join(out, 'huge_glyph_fuzzer');
const encodeDir = path.join(out, 'encode_fuzzer');
const numberDir = path.join(out, 'number_writer_fuzzer');
for (const dir of [decodeDir, glyfDir, pointDir, hugeDir, encodeDir, numberDir]) fs.mkdirSync(dir, { recursive: true });

const u16 = (...values) => Buffer.concat(values.map((v) => { const b = Buffer.alloc(2); b.writeUInt16BE(v & 0xffff); return b; }));
const bytes = (...values) => Buffer.from(values);

// A transformed glyf table from its streams.
function transformedGlyf(s) {
  const streams = [s.nContour, s.nPoints, s.flags, s.glyph, s.composite,
    Buffer.concat([s.bboxBitmap, s.bbox]), s.instruction];
  const header = Buffer.alloc(36);
  header.writeUInt16BE(s.optionFlags || 0, 2);
  header.writeUInt16BE(s.numGlyphs, 4);
  header.writeUInt16BE(s.indexFormat || 0, 6);
  streams.forEach((stream, i) => header.writeUInt32BE(stream.length, 8 + 4 * i));
  return Buffer.concat([header, ...streams, s.overlap || Buffer.alloc(0)]);
}

const empty = Buffer.alloc(0);
const glyfTables = {
  // One triangle: the three points +100 x, +200 y off curve, -100 x.
  simple: transformedGlyf({
    numGlyphs: 1, nContour: u16(1), nPoints: bytes(3), flags: bytes(0x0b, 0x81, 0x0a),
    glyph: bytes(0x64, 0xc8, 0x64, 0x00), composite: empty, bboxBitmap: Buffer.alloc(4),
    bbox: empty, instruction: empty,
  }),
  // The triangle, an empty glyph and a two-component composite with
  // instructions, an explicit box for it and the overlap bit on glyph 0.
  mixed: transformedGlyf({
    numGlyphs: 3, optionFlags: 1, nContour: u16(1, 0, -1), nPoints: bytes(3),
    flags: bytes(0x0b, 0x81, 0x0a), glyph: bytes(0x64, 0xc8, 0x64, 0x00, 0x02),
    composite: Buffer.concat([u16(0x0122, 0), bytes(5, 7), u16(0x0009, 0, 300, -20, 0x4000)]),
    bboxBitmap: bytes(0x20, 0, 0, 0), bbox: u16(0, 0, 100, 200), instruction: bytes(0xb0, 0x00),
    overlap: bytes(0x80),
  }),
  // No glyphs, long loca.
  none: transformedGlyf({
    numGlyphs: 0, indexFormat: 1, nContour: empty, nPoints: empty, flags: empty, glyph: empty,
    composite: empty, bboxBitmap: empty, bbox: empty, instruction: empty,
  }),
};

function head(indexToLocFormat = 0) {
  const b = Buffer.alloc(54);
  b.writeUInt32BE(0x00010000, 0);
  b.writeUInt32BE(0x5f0f3cf5, 12);
  b.writeUInt16BE(indexToLocFormat, 50);
  return b;
}
const name = Buffer.from('hand-made seed font');
const maxp = Buffer.concat([bytes(0, 0, 0x50, 0), u16(3)]);
const glyfPair = (glyf, numGlyphs) => [
  { tag: 'glyf', data: glyf, flags: 10 },
  { tag: 'loca', data: empty, flags: 11, origLength: 2 * (numGlyphs + 1) },
];

const handMade = {
  'minimal.woff2': buildWoff2({ tables: [{ tag: 'head', data: head() }, { tag: 'name', data: name }] }),
  'cff.woff2': buildWoff2({ flavor: 'OTTO', tables: [{ tag: 'CFF ', data: Buffer.alloc(40, 7) }, { tag: 'head', data: head() }] }),
  'glyf.woff2': buildWoff2({ tables: [{ tag: 'head', data: head() }, { tag: 'maxp', data: maxp }, ...glyfPair(glyfTables.mixed, 3)] }),
  'loca-first.woff2': buildWoff2({ tables: [{ tag: 'head', data: head() }, glyfPair(glyfTables.simple, 1)[1], glyfPair(glyfTables.simple, 1)[0]] }),
  'plain-glyf.woff2': buildWoff2({ tables: [{ tag: 'head', data: head() }, { tag: 'glyf', data: Buffer.alloc(12, 1) }, { tag: 'loca', data: u16(0, 6) }] }),
  'hmtx.woff2': buildWoff2({ tables: [{ tag: 'head', data: head() }, { tag: 'hmtx', data: Buffer.alloc(8), flags: (1 << 6) | 3 }] }),
  'trailer.woff2': buildWoff2({ tables: [{ tag: 'head', data: head() }, { tag: 'name', data: name }], trailer: Buffer.alloc(16, 0xee) }),
  'collection.woff2': buildWoff2({
    flavor: 'ttcf',
    tables: [{ tag: 'head', data: head() }, { tag: 'name', data: name }, { tag: 'OS/2', data: Buffer.alloc(6, 2) },
      ...glyfPair(glyfTables.simple, 1)],
    collection: { version: 0x00020000, fonts: [{ indices: [0, 1, 3, 4] }, { flavor: 'OTTO', indices: [0, 2] }] },
  }),
};

let count = 0;
const write = (dir, file, data) => { fs.writeFileSync(path.join(dir, file), data); count++; };
for (const [file, data] of Object.entries(handMade)) write(decodeDir, file, data);
for (const [file, data] of Object.entries(glyfTables)) write(glyfDir, `${file}.glyf`, data);

// Point runs: options (box, overlap bit, runs before the last), run lengths,
// point count, flags, coordinate data.
const pointRun = (options, lengths, flags, data) =>
  Buffer.concat([bytes(options, ...lengths), u16(flags.length), Buffer.from(flags), Buffer.from(data)]);
const everyTriplet = Array.from({ length: 128 }, (_, i) => i | (i % 3 === 0 ? 0x80 : 0));
const pseudoRandom = Array.from({ length: 600 }, (_, i) => (i * 151 + 17) & 0xff);
const pointRuns = {
  triangle: pointRun(1, [], [0x0b, 0x81, 0x0a], [0x64, 0xc8, 0x64]),
  'every-triplet': pointRun(1, [], everyTriplet, pseudoRandom),
  'every-triplet-split': pointRun(2 | (3 << 2), [5, 16, 40], everyTriplet, pseudoRandom),
  'every-triplet-short': pointRun(3, [], everyTriplet, pseudoRandom.slice(0, 250)),
};
for (const [file, data] of Object.entries(pointRuns)) write(pointDir, `${file}.run`, data);

// Descriptions read by huge_glyph_fuzzer.cc: options, glyphs - 1, then per
// glyph contours - 1, points per contour and instruction bytes, then the
// flag pattern's length - 1 and the two patterns.
const glyph = (contours, points, instructions = 0) => [contours - 1, points >> 8, points & 0xff, instructions];
const describe = (options, glyphs, flags, coordinates) => Buffer.from([
  options, glyphs.length - 1, ...[0, 1, 2, 3].flatMap((i) => glyphs[i] || [0, 0, 0, 0]),
  flags.length - 1, ...flags, ...coordinates]);
const hugeGlyphs = {
  // 16 contours of 65,535 zero points, the most the target allows.
  zeros: describe(2, [glyph(16, 65535)], [0], [0]),
  // Every triplet size in turn, with the overlap bits and an instruction.
  mixed: describe(3, [glyph(20, 60000, 3)], [0x00, 0x8b, 0x15, 0x54, 0xf8, 0x7c, 0x7f], [0x12, 0x80, 0xff, 0x01, 0x40]),
  // Short loca that overflows, next to a small glyph with a stored box.
  overflow: describe(8, [glyph(1, 3), glyph(200, 1000)], [0x7f], [0xab, 0xcd]),
  // Head naming the other format, and data one byte short.
  mismatch: describe(4 | 32 | 2, [glyph(4, 40000), glyph(1, 1)], [0x14, 0x54], [0x33]),
};
for (const [file, data] of Object.entries(hugeGlyphs)) write(hugeDir, `${file}.desc`, data);

// Every WOFF2 file of the dev dependencies, and each transformed glyf table.
const fontDirs = ['katex/dist/fonts', 'source-code-pro/WOFF2/VF', 'source-code-pro/WOFF2/OTF', 'source-code-pro/WOFF2/TTF'];
for (const dir of fontDirs) {
  const full = path.join(root, 'node_modules', dir);
  if (!fs.existsSync(full)) continue;
  for (const file of fs.readdirSync(full).filter((f) => f.endsWith('.woff2'))) {
    const data = fs.readFileSync(path.join(full, file));
    write(decodeDir, file, data);
    for (const entry of readWoff2(data).entries) {
      if (entry.tag === 'glyf' && entry.transformed) write(glyfDir, `${file}.glyf`, entry.data);
    }
  }
}
// The sfnt fonts of the dev dependencies up to 200 KB, and collections made
// of them: two fonts sharing all but one table, and a version 2.0 header.
const { buildFonts, tablesOf } = require('../test/js/helpers/sfnt-build.js');
const sfntDirs = ['katex/dist/fonts', 'source-code-pro/TTF', 'source-code-pro/OTF'];
const small = [];
for (const dir of sfntDirs) {
  const full = path.join(root, 'node_modules', dir);
  if (!fs.existsSync(full)) continue;
  for (const file of fs.readdirSync(full).filter((f) => /\.(ttf|otf)$/.test(f))) {
    const data = fs.readFileSync(path.join(full, file));
    if (data.length > 200000) continue;
    write(encodeDir, file, data);
    small.push(data);
  }
}
if (small.length > 0) {
  const tables = tablesOf(small[0]);
  const other = tables.map((t) => (t.tag === 'name' ? { tag: 'name', data: Buffer.from(t.data) } : t));
  write(encodeDir, 'shared.ttc', buildFonts([{ tables }, { tables: other }]));
  write(encodeDir, 'version2.ttc', buildFonts([{ tables }], { collection: true, version: 0x00020000 }));
}
write(numberDir, 'values', Buffer.from([0, 0, 0, 0, 252, 0, 0, 0, 253, 1, 0, 0, 0xff, 0xff, 0xff, 0xff]));
write(numberDir, 'codes', Buffer.from([0xfd, 0x01, 0x00, 0xfe, 0x10, 0xff, 0x05, 0x81, 0x00]));
console.log(`${count} seeds in ${out}`);
