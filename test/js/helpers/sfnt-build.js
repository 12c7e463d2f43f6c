'use strict';
// Builds sfnt fonts and TTC collections for tests: tables are written once
// per distinct Buffer, so fonts that list the same Buffer share its offset,
// and equal bytes in two Buffers stay two tables.

const pad4 = (n) => (n + 3) & ~3;

function offsetTable(flavor, records) {
  const b = Buffer.alloc(12 + 16 * records.length);
  if (typeof flavor === 'string') b.write(flavor, 0, 'latin1');
  else b.writeUInt32BE(flavor >>> 0, 0);
  b.writeUInt16BE(records.length, 4);
  let p = 12;
  for (const r of records) {
    b.write(r.tag, p, 'latin1');
    b.writeUInt32BE(0, p + 4);
    b.writeUInt32BE(r.offset, p + 8);
    b.writeUInt32BE(r.length, p + 12);
    p += 16;
  }
  return b;
}

// fonts: [{ flavor, tables: [{ tag, data }] }]; a TTC when `collection`
// (or more than one font), of the given version.
function buildFonts(fonts, { collection = fonts.length > 1, version = 0x00010000 } = {}) {
  let at = collection ? 12 + 4 * fonts.length + (version === 0x00020000 ? 12 : 0) : 0;
  const headers = [];
  for (const font of fonts) {
    headers.push(at);
    at += 12 + 16 * font.tables.length;
  }
  const offsets = new Map();
  const data = [];
  for (const font of fonts) {
    for (const t of font.tables) {
      if (offsets.has(t.data)) continue;
      offsets.set(t.data, at);
      data.push(t.data);
      at += pad4(t.data.length);
    }
  }
  const parts = [];
  if (collection) {
    const h = Buffer.alloc(12 + 4 * fonts.length + (version === 0x00020000 ? 12 : 0));
    h.write('ttcf', 0, 'latin1');
    h.writeUInt32BE(version, 4);
    h.writeUInt32BE(fonts.length, 8);
    headers.forEach((o, i) => h.writeUInt32BE(o, 12 + 4 * i));
    parts.push(h);
  }
  for (const font of fonts) {
    parts.push(offsetTable(font.flavor ?? '\x00\x01\x00\x00',
      font.tables.map((t) => ({ tag: t.tag, offset: offsets.get(t.data), length: t.data.length }))));
  }
  for (const d of data) parts.push(d, Buffer.alloc(pad4(d.length) - d.length));
  return Buffer.concat(parts);
}

// The tables of one font of a file, in record order, as { tag, data }.
function tablesOf(file, at = 0) {
  const n = file.readUInt16BE(at + 4);
  const tables = [];
  for (let i = 0; i < n; i++) {
    const p = at + 12 + 16 * i;
    const offset = file.readUInt32BE(p + 8);
    tables.push({ tag: file.toString('latin1', p, p + 4), data: file.subarray(offset, offset + file.readUInt32BE(p + 12)) });
  }
  return tables;
}

module.exports = { buildFonts, tablesOf };
