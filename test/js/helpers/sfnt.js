'use strict';
// A small sfnt / TTC reader, a structural checker for decoded fonts, and a
// TrueType glyf parser that turns glyphs into comparable outlines.

const assert = require('node:assert/strict');

const WHOLE_FONT_SUM = 0xb1b0afba;

function tableChecksum(bytes) {
  let sum = 0;
  const whole = bytes.length & ~3;
  for (let i = 0; i < whole; i += 4) sum = (sum + bytes.readUInt32BE(i)) >>> 0;
  if (whole < bytes.length) {
    const tail = Buffer.alloc(4);
    bytes.copy(tail, 0, whole);
    sum = (sum + tail.readUInt32BE(0)) >>> 0;
  }
  return sum;
}

// The offset table of one font at `at`: its header fields and its records in
// file order.
function readSfnt(file, at = 0) {
  assert.ok(at + 12 <= file.length, `sfnt header at ${at} runs past the file`);
  const numTables = file.readUInt16BE(at + 4);
  assert.ok(at + 12 + 16 * numTables <= file.length, `table records at ${at} run past the file`);
  const records = [];
  for (let i = 0; i < numTables; i++) {
    const p = at + 12 + 16 * i;
    records.push({
      tag: file.toString('latin1', p, p + 4),
      checksum: file.readUInt32BE(p + 4),
      offset: file.readUInt32BE(p + 8),
      length: file.readUInt32BE(p + 12),
    });
  }
  return {
    at,
    sfntVersion: file.toString('latin1', at, at + 4),
    numTables,
    searchRange: file.readUInt16BE(at + 6),
    entrySelector: file.readUInt16BE(at + 8),
    rangeShift: file.readUInt16BE(at + 10),
    records,
  };
}

function readTtcHeader(file) {
  assert.ok(file.length >= 12, 'TTC header runs past the file');
  const numFonts = file.readUInt32BE(8);
  assert.ok(12 + 4 * numFonts <= file.length, 'TTC offsets run past the file');
  const offsets = [];
  for (let f = 0; f < numFonts; f++) offsets.push(file.readUInt32BE(12 + 4 * f));
  return {
    ttcTag: file.toString('latin1', 0, 4),
    majorVersion: file.readUInt16BE(4),
    minorVersion: file.readUInt16BE(6),
    numFonts,
    offsets,
  };
}

function readTtc(file) {
  const ttc = readTtcHeader(file);
  return { ...ttc, fonts: ttc.offsets.map((o) => readSfnt(file, o)) };
}

const tableOf = (file, record) => file.subarray(record.offset, record.offset + record.length);

// Map tag -> table bytes of one font (the last record wins for repeated tags).
function tablesOf(file, font) {
  const map = new Map();
  for (const r of font.records) map.set(r.tag, tableOf(file, r));
  return map;
}

// The search fields of an offset table of n records; from 4096 records on
// searchRange and rangeShift no longer fit 16 bits and hold 0xFFFF at most.
function searchFields(n) {
  if (n === 0) return { searchRange: 0, entrySelector: 0, rangeShift: 0 };
  let entrySelector = 0;
  while (2 ** (entrySelector + 1) <= n) entrySelector++;
  const range = 16 * 2 ** entrySelector;
  return {
    searchRange: Math.min(range, 0xffff),
    entrySelector,
    rangeShift: Math.min(16 * n - range, 0xffff),
  };
}

const tagKey = (tag) => Buffer.from(tag, 'latin1').readUInt32BE(0);

// Checks one font's directory: order, search fields, record placement and
// checksums, and the loca table against glyf. Gives the font's tables.
function checkDirectory(file, font, { collection }) {
  const where = `font at ${font.at}`;
  assert.equal(font.numTables, font.records.length);
  const { searchRange, entrySelector, rangeShift } = searchFields(font.numTables);
  assert.deepEqual(
    { searchRange: font.searchRange, entrySelector: font.entrySelector, rangeShift: font.rangeShift },
    { searchRange, entrySelector, rangeShift },
    `${where}: search fields for ${font.numTables} tables`,
  );
  for (let i = 1; i < font.records.length; i++) {
    assert.ok(tagKey(font.records[i - 1].tag) <= tagKey(font.records[i].tag),
      `${where}: records not sorted at ${font.records[i].tag}`);
  }
  for (const r of font.records) {
    assert.equal(r.offset % 4, 0, `${where}: ${r.tag} offset ${r.offset} not 4-byte aligned`);
    assert.ok(r.offset + r.length <= file.length, `${where}: ${r.tag} runs past the file`);
    const padEnd = r.offset + ((r.length + 3) & ~3);
    assert.ok(padEnd <= file.length, `${where}: ${r.tag} padding runs past the file`);
    assert.ok(file.subarray(r.offset + r.length, padEnd).every((b) => b === 0),
      `${where}: ${r.tag} not zero-padded`);
    let bytes = tableOf(file, r);
    if (r.tag === 'head' && r.length >= 12) {
      bytes = Buffer.from(bytes);
      if (collection) assert.equal(bytes.readUInt32BE(8), 0, `${where}: head checkSumAdjustment`);
      bytes.writeUInt32BE(0, 8);
    }
    assert.equal(r.checksum, tableChecksum(bytes), `${where}: ${r.tag} checksum`);
  }
  const tables = tablesOf(file, font);
  if (tables.has('loca')) checkLoca(tables, where);
  return tables;
}

function locaOffsets(loca, longFormat) {
  const out = [];
  if (longFormat) for (let i = 0; i + 4 <= loca.length; i += 4) out.push(loca.readUInt32BE(i));
  else for (let i = 0; i + 2 <= loca.length; i += 2) out.push(2 * loca.readUInt16BE(i));
  return out;
}

function checkLoca(tables, where) {
  const head = tables.get('head');
  const glyf = tables.get('glyf');
  assert.ok(head && head.length >= 54, `${where}: loca without a full head`);
  assert.ok(glyf, `${where}: loca without glyf`);
  const longFormat = head.readInt16BE(50) !== 0;
  const loca = tables.get('loca');
  assert.equal(loca.length % (longFormat ? 4 : 2), 0, `${where}: loca length ${loca.length}`);
  const offsets = locaOffsets(loca, longFormat);
  assert.ok(offsets.length >= 1, `${where}: empty loca`);
  for (let i = 1; i < offsets.length; i++) {
    assert.ok(offsets[i - 1] <= offsets[i], `${where}: loca decreases at glyph ${i - 1}`);
  }
  assert.equal(offsets[offsets.length - 1], glyf.length, `${where}: last loca entry vs glyf length`);
}

// The distinct tables of a file (records naming the same bytes count once)
// must not overlap and must exactly fill the file behind `headerEnd`.
function checkLayout(file, records, headerEnd) {
  const seen = new Map();
  for (const r of records) seen.set(`${r.offset}:${r.length}`, r);
  const tables = [...seen.values()].sort((a, b) => a.offset - b.offset || a.length - b.length);
  let end = headerEnd;
  for (const r of tables) {
    assert.ok(r.offset >= end, `${r.tag} at ${r.offset} overlaps what ends at ${end}`);
    assert.equal(r.offset, end, `${r.tag} at ${r.offset}: gap after ${end}`);
    end = r.offset + ((r.length + 3) & ~3);
  }
  assert.equal(file.length, end, 'file ends behind the last table');
}

// Checks a decoded single font and gives { font, tables }.
function checkSfnt(file) {
  assert.equal(file.length % 4, 0, `file length ${file.length} not a multiple of 4`);
  const font = readSfnt(file, 0);
  const tables = checkDirectory(file, font, { collection: false });
  checkLayout(file, font.records, 12 + 16 * font.numTables);
  assert.equal(tableChecksum(file), WHOLE_FONT_SUM, 'whole-font checksum');
  return { font, tables };
}

// Checks a decoded collection and gives { ttc, fonts: [{ font, tables }] }.
// With `layout` (the default) the fonts must name every table of the file.
function checkTtc(file, { layout = true } = {}) {
  assert.equal(file.length % 4, 0, `file length ${file.length} not a multiple of 4`);
  const ttc = readTtcHeader(file);
  assert.equal(ttc.ttcTag, 'ttcf');
  assert.deepEqual([ttc.majorVersion, ttc.minorVersion], [1, 0], 'TTC version');
  // Each font's header follows the previous one without a gap.
  ttc.fonts = [];
  let at = 12 + 4 * ttc.numFonts;
  for (let f = 0; f < ttc.numFonts; f++) {
    assert.equal(ttc.offsets[f], at, `offset of font ${f}`);
    ttc.fonts.push(readSfnt(file, at));
    at += 12 + 16 * ttc.fonts[f].numTables;
  }
  const fonts = ttc.fonts.map((font) => ({ font, tables: checkDirectory(file, font, { collection: true }) }));
  if (layout) checkLayout(file, ttc.fonts.flatMap((f) => f.records), at);
  return { ttc, fonts, headerEnd: at };
}

// One glyph's outline. Simple glyphs give absolute points with their
// on-curve bit; composites give each component. `size` is the bytes used.
function parseGlyph(data) {
  if (data.length === 0) return { empty: true, size: 0 };
  const numberOfContours = data.readInt16BE(0);
  const bbox = [data.readInt16BE(2), data.readInt16BE(4), data.readInt16BE(6), data.readInt16BE(8)];
  let p = 10;
  if (numberOfContours >= 0) {
    const endPts = [];
    for (let i = 0; i < numberOfContours; i++, p += 2) endPts.push(data.readUInt16BE(p));
    const numPoints = numberOfContours ? endPts[numberOfContours - 1] + 1 : 0;
    const insLen = data.readUInt16BE(p); p += 2;
    const instructions = Buffer.from(data.subarray(p, p + insLen)); p += insLen;
    const flags = [];
    while (flags.length < numPoints) {
      const f = data[p++];
      flags.push(f);
      if (f & 0x08) for (let r = data[p++]; r > 0; r--) flags.push(f);
    }
    assert.equal(flags.length, numPoints, 'flag repeat runs past the point count');
    const coords = (shortBit, sameBit) => {
      let v = 0;
      return flags.map((f) => {
        if (f & shortBit) { const d = data[p++]; v += f & sameBit ? d : -d; }
        else if (!(f & sameBit)) { v += data.readInt16BE(p); p += 2; }
        return v;
      });
    };
    const xs = coords(0x02, 0x10);
    const ys = coords(0x04, 0x20);
    assert.ok(p <= data.length, 'simple glyph runs past its loca range');
    const points = xs.map((x, i) => [x, ys[i], flags[i] & 1]);
    return { numberOfContours, bbox, endPts, instructions, points, overlap: (flags[0] & 0x40) !== 0, size: p };
  }
  const components = [];
  let flags;
  let haveInstructions = false;
  do {
    flags = data.readUInt16BE(p);
    const glyphIndex = data.readUInt16BE(p + 2); p += 4;
    const xy = (flags & 0x02) !== 0;
    let args;
    if (flags & 0x01) {
      args = xy ? [data.readInt16BE(p), data.readInt16BE(p + 2)] : [data.readUInt16BE(p), data.readUInt16BE(p + 2)];
      p += 4;
    } else {
      args = xy ? [data.readInt8(p), data.readInt8(p + 1)] : [data[p], data[p + 1]];
      p += 2;
    }
    const count = flags & 0x08 ? 1 : flags & 0x40 ? 2 : flags & 0x80 ? 4 : 0;
    const transform = [];
    for (let i = 0; i < count; i++, p += 2) transform.push(data.readInt16BE(p));
    if (flags & 0x100) haveInstructions = true;
    components.push({ flags, glyphIndex, args, transform });
  } while (flags & 0x20);
  let instructions = Buffer.alloc(0);
  if (haveInstructions) {
    const insLen = data.readUInt16BE(p); p += 2;
    instructions = Buffer.from(data.subarray(p, p + insLen)); p += insLen;
  }
  assert.ok(p <= data.length, 'composite glyph runs past its loca range');
  return { numberOfContours, bbox, components, instructions, size: p };
}

// Every glyph of a TrueType font's glyf/loca, with its loca range.
function parseGlyphs(tables) {
  const longFormat = tables.get('head').readInt16BE(50) !== 0;
  const glyf = tables.get('glyf');
  const offsets = locaOffsets(tables.get('loca'), longFormat);
  const glyphs = [];
  for (let g = 0; g + 1 < offsets.length; g++) {
    const bytes = glyf.subarray(offsets[g], offsets[g + 1]);
    glyphs.push({ ...parseGlyph(bytes), bytes });
  }
  return glyphs;
}

module.exports = {
  WHOLE_FONT_SUM,
  tableChecksum,
  readSfnt,
  readTtc,
  tableOf,
  tablesOf,
  searchFields,
  checkSfnt,
  checkTtc,
  locaOffsets,
  parseGlyph,
  parseGlyphs,
};
