'use strict';
// Builds and reads WOFF2 files for tests: a header, a table directory, an
// optional collection directory and one Brotli stream.

const zlib = require('node:zlib');

const KNOWN_TAGS = [
  'cmap', 'head', 'hhea', 'hmtx', 'maxp', 'name', 'OS/2', 'post', 'cvt ', 'fpgm',
  'glyf', 'loca', 'prep', 'CFF ', 'VORG', 'EBDT', 'EBLC', 'gasp', 'hdmx', 'kern',
  'LTSH', 'PCLT', 'VDMX', 'vhea', 'vmtx', 'BASE', 'GDEF', 'GPOS', 'GSUB', 'EBSC',
  'JSTF', 'MATH', 'CBDT', 'CBLC', 'COLR', 'CPAL', 'SVG ', 'sbix', 'acnt', 'avar',
  'bdat', 'bloc', 'bsln', 'cvar', 'fdsc', 'feat', 'fmtx', 'fvar', 'gvar', 'hsty',
  'just', 'lcar', 'mort', 'morx', 'opbd', 'prop', 'trak', 'Zapf', 'Silf', 'Glat',
  'Gloc', 'Feat', 'Sill',
];

function base128(value) {
  const groups = [];
  do {
    groups.unshift(value % 128);
    value = Math.floor(value / 128);
  } while (value > 0);
  return Buffer.from(groups.map((g, i) => (i < groups.length - 1 ? g | 0x80 : g)));
}

function uint255(value) {
  if (value < 253) return Buffer.from([value]);
  if (value < 506) return Buffer.from([255, value - 253]);
  if (value < 762) return Buffer.from([254, value - 506]);
  return Buffer.from([253, value >> 8, value & 0xff]);
}

function isTransformed(tag, flags) {
  const version = flags >> 6;
  return tag === 'glyf' || tag === 'loca' ? version !== 3 : version !== 0;
}

// One directory entry as stored. `table` is { tag, data, flags?, origLength?,
// transformLength? }: flags defaults to the known index (or 63) with
// version 0 for most tables and 3 (untransformed) for glyf and loca.
function directoryEntry(table) {
  const index = KNOWN_TAGS.indexOf(table.tag);
  let flags = table.flags;
  if (flags === undefined) {
    const version = table.tag === 'glyf' || table.tag === 'loca' ? 3 : 0;
    flags = (version << 6) | (index >= 0 ? index : 63);
  }
  const parts = [Buffer.from([flags])];
  if ((flags & 0x3f) === 63) parts.push(Buffer.from(table.tag, 'latin1'));
  const data = table.data || Buffer.alloc(0);
  const transformed = isTransformed(table.tag, flags);
  parts.push(base128(table.origLength ?? data.length));
  if (transformed) parts.push(base128(table.transformLength ?? data.length));
  return Buffer.concat(parts);
}

function collectionDirectory({ version = 0x00010000, fonts }) {
  const head = Buffer.alloc(4);
  head.writeUInt32BE(version);
  const parts = [head, uint255(fonts.length)];
  for (const font of fonts) {
    parts.push(uint255(font.indices.length));
    parts.push(Buffer.from(font.flavor ?? '\x00\x01\x00\x00', 'latin1'));
    for (const i of font.indices) parts.push(uint255(i));
  }
  return Buffer.concat(parts);
}

// Options: flavor ('\0\1\0\0', 'OTTO', 'ttcf' or any 4 bytes), tables,
// collection ({ version, fonts: [{ flavor, indices }] }), compressed (raw
// bytes to use as the stream instead of compressing the tables), trailer
// (bytes after the stream), header (field overrides: signature, numTables,
// totalSfntSize, ...).
function buildWoff2(options) {
  const tables = options.tables || [];
  const directory = Buffer.concat(tables.map(directoryEntry));
  const collection = options.collection ? collectionDirectory(options.collection) : Buffer.alloc(0);
  const stream = Buffer.concat(tables.map((t) => t.data || Buffer.alloc(0)));
  const compressed = options.compressed ?? zlib.brotliCompressSync(stream);
  const trailer = options.trailer || Buffer.alloc(0);
  const h = options.header || {};
  const header = Buffer.alloc(48);
  header.write(h.signature ?? 'wOF2', 0, 'latin1');
  header.write(options.flavor ?? '\x00\x01\x00\x00', 4, 'latin1');
  const total = 48 + directory.length + collection.length + compressed.length + trailer.length;
  header.writeUInt32BE(h.length ?? total, 8);
  header.writeUInt16BE(h.numTables ?? tables.length, 12);
  header.writeUInt32BE(h.totalSfntSize ?? 12 + 16 * tables.length + stream.length, 16);
  header.writeUInt32BE(h.totalCompressedSize ?? compressed.length, 20);
  header.writeUInt16BE(1, 24);
  return Buffer.concat([header, directory, collection, compressed, trailer]);
}

// Reads a WOFF2 file: its header fields, its entries with their stored
// bytes (cut from the decompressed stream), and its collection directory.
function readWoff2(file) {
  const flavor = file.toString('latin1', 4, 8);
  const numTables = file.readUInt16BE(12);
  let pos = 48;
  const readBase128 = () => {
    let v = 0;
    for (;;) {
      const b = file[pos++];
      v = v * 128 + (b & 0x7f);
      if (!(b & 0x80)) return v;
    }
  };
  const readUint255 = () => {
    const code = file[pos++];
    if (code === 253) { pos += 2; return file.readUInt16BE(pos - 2); }
    if (code === 254) return 506 + file[pos++];
    if (code === 255) return 253 + file[pos++];
    return code;
  };
  const entries = [];
  let offset = 0;
  for (let i = 0; i < numTables; i++) {
    const flags = file[pos++];
    let tag = KNOWN_TAGS[flags & 0x3f];
    if ((flags & 0x3f) === 63) { tag = file.toString('latin1', pos, pos + 4); pos += 4; }
    const origLength = readBase128();
    const transformed = isTransformed(tag, flags);
    const transformLength = transformed ? readBase128() : undefined;
    const streamLength = transformed ? transformLength : origLength;
    entries.push({ tag, flags, origLength, transformLength, transformed, streamOffset: offset, streamLength });
    offset += streamLength;
  }
  let collection;
  if (flavor === 'ttcf') {
    const version = file.readUInt32BE(pos); pos += 4;
    const numFonts = readUint255();
    const fonts = [];
    for (let f = 0; f < numFonts; f++) {
      const n = readUint255();
      const fontFlavor = file.toString('latin1', pos, pos + 4); pos += 4;
      const indices = [];
      for (let i = 0; i < n; i++) indices.push(readUint255());
      fonts.push({ flavor: fontFlavor, indices });
    }
    collection = { version, fonts };
  }
  const stream = zlib.brotliDecompressSync(file.subarray(pos));
  for (const e of entries) e.data = stream.subarray(e.streamOffset, e.streamOffset + e.streamLength);
  return { flavor, numTables, entries, collection, streamStart: pos, stream };
}

// `prefix` followed by `zeros` zero bytes, as one Brotli stream written
// without ever holding the zeros in memory.
function zeroStream(prefix, zeros, lgwin = 22) {
  const { BROTLI_PARAM_QUALITY, BROTLI_PARAM_LGWIN, BROTLI_PARAM_SIZE_HINT } = zlib.constants;
  return new Promise((resolve, reject) => {
    const encoder = zlib.createBrotliCompress({
      params: { [BROTLI_PARAM_QUALITY]: 5, [BROTLI_PARAM_LGWIN]: lgwin, [BROTLI_PARAM_SIZE_HINT]: prefix.length + zeros },
    });
    const chunks = [];
    encoder.on('data', (c) => chunks.push(c));
    encoder.on('end', () => resolve(Buffer.concat(chunks)));
    encoder.on('error', reject);
    const block = Buffer.alloc(1 << 20);
    let left = zeros;
    encoder.write(prefix);
    const pump = () => {
      while (left > 0) {
        const n = Math.min(left, block.length);
        left -= n;
        if (!encoder.write(block.subarray(0, n))) return encoder.once('drain', pump);
      }
      encoder.end();
    };
    pump();
  });
}

module.exports = { KNOWN_TAGS, base128, uint255, buildWoff2, readWoff2, directoryEntry, zeroStream };
