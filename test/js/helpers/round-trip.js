'use strict';
// Checks that a font comes back from decode(encode(font)) as the encoder
// promises: every table of every font byte for byte, but DSIG dropped, head
// different only in checkSumAdjustment, bit 11 of flags and a widened
// indexToLocFormat, and glyf/loca equal glyph for glyph.

const assert = require('node:assert/strict');
const { readSfnt, readTtc, tablesOf: tablesMap, parseGlyphs } = require('./sfnt.js');

function fontsOf(file) {
  if (file.toString('latin1', 0, 4) === 'ttcf') return readTtc(file).fonts;
  return [readSfnt(file, 0)];
}

function recordsOf(file, font) {
  return font.records.map((r) => ({ tag: r.tag, data: file.subarray(r.offset, r.offset + r.length) }));
}

// What a glyph means, for comparing glyphs of two encodings.
function meaning(g) {
  if (g.empty || (g.numberOfContours === 0)) return { empty: true };
  const { numberOfContours, bbox, endPts, instructions, points, overlap, components } = g;
  return { numberOfContours, bbox, endPts, instructions, points, overlap, components };
}

function checkHead(before, after, where) {
  assert.equal(after.length, before.length, `${where}: head length`);
  const a = Buffer.from(before);
  const b = Buffer.from(after);
  a.writeUInt32BE(0, 8);
  b.writeUInt32BE(0, 8);
  assert.ok(b.readUInt16BE(16) & 0x0800, `${where}: head.flags bit 11`);
  a.writeUInt16BE(a.readUInt16BE(16) | 0x0800, 16);
  if (a.readInt16BE(50) === 0 && b.readInt16BE(50) === 1) a.writeInt16BE(1, 50);
  assert.ok(a.equals(b), `${where}: head differs beyond checkSumAdjustment, bit 11 and the loca format`);
}

// Gives { widened, glyphs } for the report.
function checkRoundTrip(input, decoded, label) {
  const before = fontsOf(input);
  const after = fontsOf(decoded);
  assert.equal(after.length, before.length, `${label}: font count`);
  let widened = 0;
  let glyphs = 0;
  before.forEach((font, f) => {
    const where = `${label} font ${f}`;
    const a = recordsOf(input, font).filter((t) => t.tag !== 'DSIG');
    const b = recordsOf(decoded, after[f]);
    const key = (t) => t.tag;
    assert.deepEqual(b.map(key), [...a].sort((x, y) => (x.tag < y.tag ? -1 : x.tag > y.tag ? 1 : 0)).map(key),
      `${where}: tables`);
    const byTag = new Map(b.map((t) => [t.tag, t]));
    for (const t of a) {
      const back = byTag.get(t.tag).data;
      if (t.tag === 'head') checkHead(t.data, back, where);
      else if (t.tag !== 'glyf' && t.tag !== 'loca') assert.ok(back.equals(t.data), `${where}: ${t.tag} differs`);
    }
    const ta = tablesMap(input, font);
    const tb = tablesMap(decoded, after[f]);
    if (ta.has('glyf')) {
      if (ta.get('head').readInt16BE(50) === 0 && tb.get('head').readInt16BE(50) === 1) widened++;
      const ga = parseGlyphs(ta);
      const gb = parseGlyphs(tb);
      const n = ta.get('maxp').readUInt16BE(4);
      assert.equal(gb.length, n, `${where}: glyph count`);
      for (let g = 0; g < n; g++) {
        assert.deepEqual(meaning(gb[g]), meaning(ga[g]), `${where}: glyph ${g}`);
      }
      glyphs += n;
    }
  });
  return { widened, glyphs };
}

module.exports = { checkRoundTrip, fontsOf };
