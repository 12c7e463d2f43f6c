'use strict';
// Failures of the container stages (header, table directory, collection
// directory, Brotli stream), each raised by the stage that owns it, and the
// header fields that must not matter.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const { decode } = require('../../index.js');
const { buildWoff2, readWoff2, directoryEntry } = require('./helpers/woff2-file.js');

const font = fs.readFileSync(path.join(__dirname, '../../node_modules/katex/dist/fonts/KaTeX_Main-Regular.woff2'));
const parsed = readWoff2(font);
const stored = Object.fromEntries(parsed.entries.map((e) => [e.tag, e]));

const TRUETYPE = '\x00\x01\x00\x00';
const EMPTY_STREAM = zlib.brotliCompressSync(Buffer.alloc(0));
// Not a Brotli stream: the decompressor refuses it as malformed, not as cut.
const CORRUPT_STREAM = Buffer.from([0xff, 0xff, 0xff, 0xff]);

// The 48-byte header alone, with the given flavor and numTables.
function header(flavor = TRUETYPE, numTables = 0, signature = 'wOF2') {
  return buildWoff2({ flavor, header: { numTables, signature }, compressed: Buffer.alloc(0) });
}

function bytes(...parts) {
  return Buffer.concat(parts.map((p) => (Buffer.isBuffer(p) ? p : Buffer.from(p))));
}

function u32(value) {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(value >>> 0);
  return b;
}

// A collection file cut off right after `collection`: header with flavor
// ttcf, `numTables` directory entries, then the given collection bytes.
function collectionFile(numTables, ...collection) {
  const entries = Array.from({ length: numTables }, () => directoryEntry({ tag: 'cvt ', origLength: 4 }));
  return bytes(header('ttcf', numTables), ...entries, ...collection);
}

function assertFails(input, message, code = 'ERR_WOFF2_INVALID') {
  assert.throws(() => decode(input), (err) => {
    assert.ok(err instanceof Error);
    assert.equal(err.message, message);
    assert.equal(err.code, code);
    return true;
  });
}

// Runs `check` on each [name, ...args] case as its own subtest.
async function each(t, cases, check) {
  for (const [name, ...args] of cases) await t.test(name, () => check(...args));
}

const table = (t, cases) => each(t, cases, assertFails);

function withSignatureByte(index, value) {
  const b = header();
  b[index] = value;
  return b;
}

test('header', (t) => table(t, [
  ['empty input', Buffer.alloc(0), 'Truncated header'],
  ['10 bytes', Buffer.from('wOF2\x00\x01\x00\x00\x00\x00', 'latin1'), 'Truncated header'],
  ['47 bytes of a valid header', header().subarray(0, 47), 'Truncated header'],
  ['47 bytes of a real font', font.subarray(0, 47), 'Truncated header'],
  ['signature "wOFF"', header(TRUETYPE, 0, 'wOFF'), 'Invalid magic word'],
  ...[0, 1, 2, 3].map((i) => [`signature wrong in byte ${i}`, withSignatureByte(i, 0x20), 'Invalid magic word']),
  ['flavor "true"', header('true'), 'Invalid font flavor'],
  ['flavor 00 02 00 00', header('\x00\x02\x00\x00'), 'Invalid font flavor'],
  ['flavor "ttcf" in the wrong case', header('TTCF'), 'Invalid font flavor'],
  ['signature and flavor both wrong', header('true', 0, 'wOFF'), 'Invalid magic word'],
  // Accepted flavors get past the header and fail only in a later stage.
  ['flavor OTTO, nothing after the header', header('OTTO'), 'Unexpected EOF'],
  ['flavor ttcf, nothing after the header', header('ttcf'), 'Truncated collection header'],
]));

test('table directory', (t) => table(t, [
  ['flags byte missing', header(TRUETYPE, 1), 'Table Directory truncated'],
  ['second entry missing', bytes(header(TRUETYPE, 2), [0x01, 54]), 'Table Directory truncated'],
  ['explicit tag with 3 bytes left', bytes(header(TRUETYPE, 1), [0x3f], 'abc'), 'Table Directory truncated'],
  ['origLength missing', bytes(header(TRUETYPE, 1), [0x01]), 'Table Directory truncated'],
  ['origLength cut after a continuation byte', bytes(header(TRUETYPE, 1), [0x01, 0x81]), 'Table Directory truncated'],
  ['origLength cut after four continuation bytes',
    bytes(header(TRUETYPE, 1), [0x01, 0x90, 0x80, 0x80, 0x80]), 'Table Directory truncated'],
  ['transformLength missing', bytes(header(TRUETYPE, 1), [0x0a, 0x10]), 'Table Directory truncated'],
  ['transformLength of an explicit "glyf" tag missing',
    bytes(header(TRUETYPE, 1), [0x3f], 'glyf', [0x10]), 'Table Directory truncated'],
  ['transformLength of a version-1 hmtx missing', bytes(header(TRUETYPE, 1), [0x43, 0x10]), 'Table Directory truncated'],
  ['origLength with a leading zero group', bytes(header(TRUETYPE, 1), [0x01, 0x80, 0x00]), 'Invalid numeric value'],
  ['origLength running past five bytes',
    bytes(header(TRUETYPE, 1), [0x01, 0x8f, 0xff, 0xff, 0xff, 0xff]), 'Invalid numeric value'],
  ['transformLength above 32 bits',
    bytes(header(TRUETYPE, 1), [0x0a, 0x10, 0x90, 0x80, 0x80, 0x80, 0x00]), 'Invalid numeric value'],
  // A malformed number is reported before the entry after it goes missing.
  ['bad origLength in the last byte of the input', bytes(header(TRUETYPE, 3), [0x01, 0x80]), 'Invalid numeric value'],
]));

test('transform flags decide whether a transformLength follows', (t) => {
  // One entry, then a valid empty stream. An entry that reads a
  // transformLength takes the stream's only byte, leaving no stream at all;
  // one that does not lets the stream decompress and fails later.
  const cases = [
    ['glyf version 0', [0x0a, 0x04], true],
    ['glyf version 1', [0x4a, 0x04], true],
    ['glyf version 2', [0x8a, 0x04], true],
    ['glyf version 3', [0xca, 0x04], false],
    ['explicit glyf version 0', [0x3f, ...Buffer.from('glyf'), 0x04], true],
    ['explicit glyf version 3', [0xff, ...Buffer.from('glyf'), 0x04], false],
    ['hmtx version 0', [0x03, 0x04], false],
    ['hmtx version 1', [0x43, 0x04], true],
    ['hmtx version 3', [0xc3, 0x04], true],
    ['explicit unknown tag version 2', [0xbf, ...Buffer.from('zzzz'), 0x04], true],
  ];
  return each(t, cases, (entry, readsTransformLength) => {
    assert.throws(() => decode(bytes(header(TRUETYPE, 1), entry, EMPTY_STREAM)), (err) => {
      assert.equal(err.message === 'Unexpected EOF', readsTransformLength, err.message);
      return true;
    });
  });
});

test('collection directory', (t) => table(t, [
  ['ends right after the table directory', collectionFile(1), 'Truncated collection header'],
  ['version cut after 3 bytes', collectionFile(1, [0x00, 0x01, 0x00]), 'Truncated collection header'],
  ['version 0', collectionFile(1, u32(0), [0]), 'Invalid collection header version'],
  ['version 0x00010001', collectionFile(1, u32(0x00010001), [0]), 'Invalid collection header version'],
  ['version 0x00030000', collectionFile(1, u32(0x00030000), [0]), 'Invalid collection header version'],
  ['ends before numFonts', collectionFile(1, u32(0x00010000)), 'Truncated collection header'],
  ['ends inside a three-byte numFonts', collectionFile(1, u32(0x00010000), [253, 0x00]), 'Truncated collection header'],
  ['ends inside a two-byte numFonts', collectionFile(1, u32(0x00020000), [255]), 'Truncated collection header'],
  ['ends before a font\'s numTables', collectionFile(1, u32(0x00010000), [1]), 'Truncated collection header'],
  ['ends inside a font\'s numTables', collectionFile(1, u32(0x00010000), [1, 254]), 'Truncated collection header'],
  ['ends inside the second font\'s numTables',
    collectionFile(1, u32(0x00010000), [2, 1], TRUETYPE, [0, 253, 0]),
    'Truncated collection header'],
  ['font flavor cut after 3 bytes', collectionFile(1, u32(0x00010000), [1, 1, 0x00, 0x01, 0x00]), 'Truncated collection header'],
  ['ends before an index', collectionFile(1, u32(0x00010000), [1, 1], 'OTTO'), 'Truncated collection header'],
  ['ends inside a three-byte index', collectionFile(1, u32(0x00010000), [1, 1], 'OTTO', [253, 0]), 'Truncated collection header'],
  ['ends before the second index', collectionFile(2, u32(0x00010000), [1, 2], 'OTTO', [1]), 'Truncated collection header'],
  // numTables 0 is refused before the flavor is looked for.
  ['font with no tables', collectionFile(1, u32(0x00010000), [1, 0]), 'No tables in font'],
  ['second font with no tables', collectionFile(1, u32(0x00010000), [2, 1], 'OTTO', [0, 0]), 'No tables in font'],
  ['index 5 of 5 tables', collectionFile(5, u32(0x00010000), [1, 1], TRUETYPE, [5]), 'Invalid table index'],
  ['three-byte index 5 of 5 tables', collectionFile(5, u32(0x00010000), [1, 1], TRUETYPE, [253, 0, 5]), 'Invalid table index'],
  ['any index when numTables is 0', collectionFile(0, u32(0x00010000), [1, 1], TRUETYPE, [0]), 'Invalid table index'],
  // Each index is checked as it is read, before the input runs out.
  ['bad second index, the third missing', collectionFile(5, u32(0x00010000), [1, 3], TRUETYPE, [1, 9]), 'Invalid table index'],
  ['bad first index, later ones missing', collectionFile(5, u32(0x00010000), [1, 3], TRUETYPE, [7]), 'Invalid table index'],
  // Accepted directories hand over to the Brotli stage.
  ['version 1, index 4 of 5 tables', collectionFile(5, u32(0x00010000), [1, 1], TRUETYPE, [4]), 'Unexpected EOF'],
  ['version 2, index 2 listed twice', collectionFile(5, u32(0x00020000), [1, 2], TRUETYPE, [2, 2]), 'Unexpected EOF'],
  ['no fonts', collectionFile(5, u32(0x00010000), [0]), 'Unexpected EOF'],
]));

const compressedStream = font.subarray(parsed.streamStart);

test('Brotli stream', (t) => table(t, [
  ['nothing after the table directory', font.subarray(0, parsed.streamStart), 'Unexpected EOF'],
  ['nothing after an empty directory', header(), 'Unexpected EOF'],
  ['nothing after the collection directory', collectionFile(1, u32(0x00010000), [0]), 'Unexpected EOF'],
  ['stream cut after one byte', font.subarray(0, parsed.streamStart + 1), 'Unexpected EOF'],
  ['stream cut by its last byte', font.subarray(0, font.length - 1), 'Unexpected EOF'],
  ['stream cut in the middle', font.subarray(0, parsed.streamStart + (compressedStream.length >> 1)), 'Unexpected EOF'],
  ['corrupt stream', bytes(font.subarray(0, parsed.streamStart), CORRUPT_STREAM), 'Unexpected EOF'],
  ['corrupt stream after an empty directory', bytes(header(), CORRUPT_STREAM), 'Unexpected EOF'],
  ['stream with garbage in place of its end',
    bytes(font.subarray(0, parsed.streamStart), compressedStream.subarray(0, 64), Buffer.alloc(64, 0xff)), 'Unexpected EOF'],
]));

test('the first failing stage is the one reported', (t) => {
  const headEntry = [0x01, 54];
  return table(t, [
    ['a cut directory before corrupt Brotli data',
      bytes(header(TRUETYPE, 2), headEntry, CORRUPT_STREAM), 'Table Directory truncated'],
    ['the same bytes as a complete directory', bytes(header(TRUETYPE, 1), headEntry, CORRUPT_STREAM), 'Unexpected EOF'],
    ['a cut real directory', bytes(header(TRUETYPE, parsed.numTables + 1), font.subarray(48, parsed.streamStart)),
      'Table Directory truncated'],
    ['signature and flavor both wrong over a real font',
      bytes('wOF1', 'true', font.subarray(8)), 'Invalid magic word'],
    ['wrong flavor over a real font', bytes('wOF2', 'true', font.subarray(8)), 'Invalid font flavor'],
    ['a bad collection version before a corrupt stream',
      bytes(collectionFile(1, u32(0x00030000), [0]), CORRUPT_STREAM), 'Invalid collection header version'],
  ]);
});

// Patches fields of the real font's header; the directory and stream stay.
function patchHeader(edit) {
  const copy = Buffer.from(font);
  edit(copy);
  return copy;
}

test('header fields that only describe the file change nothing', (t) => {
  const expected = decode(font);
  const cases = [
    ['length 0', (b) => b.writeUInt32BE(0, 8)],
    ['length 0xFFFFFFFF', (b) => b.writeUInt32BE(0xffffffff, 8)],
    ['reserved 0xFFFF', (b) => b.writeUInt16BE(0xffff, 14)],
    ['totalCompressedSize 0', (b) => b.writeUInt32BE(0, 20)],
    ['totalCompressedSize 1', (b) => b.writeUInt32BE(1, 20)],
    ['totalCompressedSize 0xFFFFFFFF', (b) => b.writeUInt32BE(0xffffffff, 20)],
    ['versions 0xFFFF.0xFFFF', (b) => { b.writeUInt16BE(0xffff, 24); b.writeUInt16BE(0xffff, 26); }],
    ['metadata block pointing past the end', (b) => {
      b.writeUInt32BE(0xfffffff0, 28); b.writeUInt32BE(0x1000, 32); b.writeUInt32BE(0x10000, 36);
    }],
    ['metadata block overlapping the directory', (b) => {
      b.writeUInt32BE(48, 28); b.writeUInt32BE(100, 32); b.writeUInt32BE(1, 36);
    }],
    ['private block pointing past the end', (b) => { b.writeUInt32BE(0xffffffff, 40); b.writeUInt32BE(0xffffffff, 44); }],
    ['totalSfntSize 0', (b) => b.writeUInt32BE(0, 16)],
    ['totalSfntSize 1', (b) => b.writeUInt32BE(1, 16)],
    ['totalSfntSize 0xFFFFFFFF', (b) => b.writeUInt32BE(0xffffffff, 16)],
    ['totalSfntSize the exact output length', (b) => b.writeUInt32BE(expected.length, 16)],
    ['totalSfntSize twice the output length', (b) => b.writeUInt32BE(expected.length * 2, 16)],
  ];
  return each(t, cases, (edit) => assert.deepEqual(decode(patchHeader(edit)), expected));
});

test('bytes after the Brotli stream change nothing', (t) => {
  const expected = decode(font);
  const withBlocks = bytes(font, Buffer.alloc(16, 0x11), Buffer.alloc(8, 0x22));
  withBlocks.writeUInt32BE(withBlocks.length, 8);
  withBlocks.writeUInt32BE(font.length, 28);
  withBlocks.writeUInt32BE(16, 32);
  withBlocks.writeUInt32BE(40, 36);
  withBlocks.writeUInt32BE(font.length + 16, 40);
  withBlocks.writeUInt32BE(8, 44);
  return each(t, [
    ['one zero byte', bytes(font, [0])],
    ['corrupt Brotli data', bytes(font, CORRUPT_STREAM)],
    ['a second complete stream', bytes(font, compressedStream)],
    ['5000 bytes, past one input chunk', bytes(font, Buffer.alloc(5000, 0xa5))],
    ['declared metadata and private blocks', withBlocks],
  ], (input) => assert.deepEqual(decode(input), expected));
});

test('a font without tables passes the stream and fails for want of head', () => {
  for (const flavor of [TRUETYPE, 'OTTO']) {
    assertFails(buildWoff2({ flavor, tables: [] }), 'Missing `head` table');
    assertFails(bytes(header(flavor), EMPTY_STREAM, Buffer.alloc(7, 0xff)), 'Missing `head` table');
  }
});

test('a transformed hmtx is refused as unsupported', () => {
  // The real font rebuilt from its stored tables decodes as the original;
  // marking hmtx transformed is then the only change.
  const tables = parsed.entries.map((e) => ({
    tag: e.tag, flags: e.flags, data: e.data, origLength: e.origLength, transformLength: e.transformLength,
  }));
  assert.deepEqual(decode(buildWoff2({ tables })), decode(font));

  for (const flags of [0x43, 0x83, 0xc3]) {
    const marked = tables.map((e) => (e.tag === 'hmtx' ? { ...e, flags } : e));
    assertFails(buildWoff2({ tables: marked }), 'Unsupported feature: transformed hmtx table', 'ERR_WOFF2_UNSUPPORTED');
  }
  // The same refusal on a font of head and hmtx alone, through an explicit tag.
  const small = buildWoff2({ tables: [
    { tag: 'head', data: stored.head.data },
    { tag: 'hmtx', flags: 0x7f, data: stored.hmtx.data },
  ] });
  assertFails(small, 'Unsupported feature: transformed hmtx table', 'ERR_WOFF2_UNSUPPORTED');
});

test('a rebuilt loca must have the format head names', () => {
  // The real font's head and transformed glyf agree; flipping head's
  // indexToLocFormat (bytes 50-51) makes the pair unsound.
  const tables = parsed.entries.map((e) => ({
    tag: e.tag, flags: e.flags, data: e.data, origLength: e.origLength, transformLength: e.transformLength,
  }));
  const headFormat = stored.head.data.readUInt16BE(50);
  const flipped = Buffer.from(stored.head.data);
  flipped.writeUInt16BE(headFormat === 0 ? 1 : 0, 50);
  const withHead = (data) => tables.map((e) => (e.tag === 'head' ? { ...e, data } : e));
  assertFails(buildWoff2({ tables: withHead(flipped) }), 'loca format does not match `head`');
  assert.deepEqual(decode(buildWoff2({ tables: withHead(stored.head.data) })), decode(font));
});

test('a minimal font of stored tables decodes', () => {
  // Control for the failures above: head and maxp alone make a font.
  const out = decode(buildWoff2({ tables: [
    { tag: 'head', data: stored.head.data },
    { tag: 'maxp', data: stored.maxp.data },
  ] }));
  assert.equal(out.length, 12 + 2 * 16 + 56 + 32);
  assert.equal(out.toString('latin1', 12, 16), 'head');
  assert.equal(out.toString('latin1', 28, 32), 'maxp');
});
