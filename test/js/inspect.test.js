'use strict';
// inspect: what a WOFF2 file declares, read as this test reads the
// directories itself, and failing exactly as decode does in those stages.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { decode, inspect } = require('../../index.js');
const { buildWoff2, readWoff2 } = require('./helpers/woff2-file.js');
const { nativeOnly } = require('./helpers/backend.js');

const modules = path.join(__dirname, '..', '..', 'node_modules');
const FONT_DIRS = ['katex/dist/fonts', 'source-code-pro/WOFF2', '@tabler/icons-webfont/dist/fonts'];
const realFonts = FONT_DIRS.flatMap((dir) => fs.readdirSync(path.join(modules, dir), { recursive: true })
  .filter((name) => name.endsWith('.woff2')).map((name) => path.join(modules, dir, name))).sort();

const FLAVOR_NAMES = { '00010000': 'truetype', '4f54544f': 'cff', '74746366': 'collection' };
const flavorName = (bytes) => FLAVOR_NAMES[bytes.toString('hex')] ?? bytes.toString('hex');

// What inspect should return for `file`, from the header bytes and the
// directories as readWoff2 parses them.
function expected(file) {
  const { entries, collection } = readWoff2(file);
  const info = {
    flavor: flavorName(file.subarray(4, 8)),
    length: file.readUInt32BE(8),
    numTables: file.readUInt16BE(12),
    totalSfntSize: file.readUInt32BE(16),
    totalCompressedSize: file.readUInt32BE(20),
    majorVersion: file.readUInt16BE(24),
    minorVersion: file.readUInt16BE(26),
    tables: entries.map((e) => ({
      tag: e.tag,
      origLength: e.origLength,
      ...(e.transformed ? { transformLength: e.transformLength } : {}),
      transformVersion: e.flags >> 6,
      transformed: e.transformed,
    })),
  };
  if (collection) {
    info.fonts = collection.fonts.map((f) => ({
      flavor: flavorName(Buffer.from(f.flavor, 'latin1')), tableIndices: Uint16Array.from(f.indices),
    }));
  }
  const [metaOffset, metaLength, metaOrigLength, privOffset, privLength] =
    [28, 32, 36, 40, 44].map((at) => file.readUInt32BE(at));
  if (metaOffset || metaLength || metaOrigLength) {
    info.metadata = { offset: metaOffset, length: metaLength, origLength: metaOrigLength };
  }
  if (privOffset || privLength) info.privateData = { offset: privOffset, length: privLength };
  return info;
}

const label = (file) => path.relative(modules, file);

test('real fonts: header and table directory as stored', () => {
  assert.ok(realFonts.length > 40, 'the dev dependencies ship the fonts');
  const flavors = new Set();
  for (const name of realFonts) {
    const file = fs.readFileSync(name);
    const info = inspect(file);
    assert.deepEqual(info, expected(file), label(name));
    flavors.add(info.flavor);
  }
  assert.deepEqual([...flavors].sort(), ['cff', 'truetype']);
});

// Collections built from a real font's stored tables: two fonts, one with a
// flavor no sfnt has, and a version 2 directory.
test('collections list each font with its flavor and table indices', () => {
  const { entries } = readWoff2(fs.readFileSync(path.join(modules, 'katex/dist/fonts/KaTeX_Size4-Regular.woff2')));
  const all = entries.map((_, i) => i);
  const file = buildWoff2({
    flavor: 'ttcf',
    tables: entries,
    collection: { version: 0x00020000, fonts: [{ indices: all }, { flavor: 'true', indices: [3, 1, 3] }] },
  });
  const info = inspect(file);
  assert.deepEqual(info, expected(file));
  assert.equal(info.flavor, 'collection');
  assert.deepEqual(info.fonts, [
    { flavor: 'truetype', tableIndices: Uint16Array.from(all) },
    { flavor: '74727565', tableIndices: Uint16Array.of(3, 1, 3) },
  ]);
});

test('metadata and private data blocks as the header stores them, unchecked', () => {
  const file = Buffer.from(fs.readFileSync(realFonts[0]));
  file.writeUInt32BE(0xfffffff0, 28);  // metaOffset far past the end
  file.writeUInt32BE(7, 36);           // metaOrigLength
  file.writeUInt32BE(12, 44);          // privLength without an offset
  const info = inspect(file);
  assert.deepEqual(info.metadata, { offset: 0xfffffff0, length: 0, origLength: 7 });
  assert.deepEqual(info.privateData, { offset: 0, length: 12 });
  assert.equal('metadata' in inspect(fs.readFileSync(realFonts[0])), false);
});

test('the compressed stream is never read', () => {
  const file = fs.readFileSync(realFonts[0]);
  const { streamStart } = readWoff2(file);
  const corrupt = Buffer.concat([file.subarray(0, streamStart), Buffer.from([0xff, 0xff, 0xff, 0xff])]);
  assert.throws(() => decode(corrupt), { message: 'Unexpected EOF' });
  const want = { ...inspect(file), length: file.readUInt32BE(8) };
  assert.deepEqual(inspect(corrupt), want);
  assert.deepEqual(inspect(file.subarray(0, streamStart)), want);
});

// Every cut inside the directories throws what decode throws for it.
test('cut files fail with the stage error decode gives', () => {
  const single = fs.readFileSync(path.join(modules, 'source-code-pro/WOFF2/TTF/SourceCodePro-Regular.ttf.woff2'));
  const { entries } = readWoff2(single);
  const collection = buildWoff2({ flavor: 'ttcf', tables: entries,
    collection: { fonts: [{ indices: entries.map((_, i) => i) }] } });
  for (const [name, file, messages] of [
    ['single font', single, ['Truncated header', 'Table Directory truncated']],
    ['collection', collection, ['Truncated header', 'Table Directory truncated', 'Truncated collection header']],
  ]) {
    const { streamStart } = readWoff2(file);
    const seen = new Set();
    for (let size = 0; size < streamStart; size++) {
      const cut = file.subarray(0, size);
      let decodeError;
      try { decode(cut); } catch (err) { decodeError = err; }
      assert.throws(() => inspect(cut), (err) => {
        assert.equal(err.message, decodeError.message, `${name} cut at ${size}`);
        assert.equal(err.code, 'ERR_WOFF2_INVALID');
        seen.add(err.message);
        return true;
      });
    }
    assert.deepEqual([...seen], messages, name);
    assert.doesNotThrow(() => inspect(file.subarray(0, streamStart)), name);
  }
});

test('arguments are read the way decode reads them', () => {
  const file = fs.readFileSync(realFonts[0]);
  const view = new Uint8Array(file.buffer, file.byteOffset, file.length);
  assert.deepEqual(inspect(view, 'ignored'), inspect(file));
  for (const bad of [undefined, 42, 'font.woff2', {}]) {
    let want;
    try { decode(bad); } catch (err) { want = { message: err.message, code: err.code }; }
    assert.throws(() => inspect(bad), want, String(bad));
  }
});

// A hostile collection: 100 fonts of 65,535 table indices each, 6.5 MB of
// file. The lists come back as Uint16Arrays, two bytes an index, and the
// call's peak (in a child process of its own) stays near the indices' size.
test('a collection of many long font lists costs two bytes an index', (t) => {
  const fonts = 100;
  const count = 65535;
  const file = buildWoff2({ flavor: 'ttcf', tables: [{ tag: 'head', data: Buffer.alloc(54) }],
    collection: { fonts: Array.from({ length: fonts }, () => ({ indices: new Array(count).fill(0) })) } });
  const info = inspect(file);
  assert.equal(info.fonts.length, fonts);
  assert.ok(info.fonts.every((f) => f.tableIndices instanceof Uint16Array && f.tableIndices.length === count));

  // A wasm memory holds a copy of the input and of the result besides.
  const wasm = nativeOnly('its peak resident set');
  if (wasm) {
    t.skip(wasm);
    return;
  }
  const input = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-inspect-')), 'many.woff2');
  t.after(() => fs.rmSync(path.dirname(input), { recursive: true, force: true }));
  fs.writeFileSync(input, file);
  const child = spawnSync(process.execPath, ['-e', `
    const fs = require('node:fs');
    const { inspect } = require(process.argv[3]);
    const status = (key) =>
      1024 * Number(new RegExp('^' + key + ':\\\\s+(\\\\d+) kB', 'm').exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
    const file = fs.readFileSync(process.argv[1]);
    inspect(fs.readFileSync(process.argv[2]));
    try { fs.writeFileSync('/proc/self/clear_refs', '5'); } catch {}
    const before = status('VmRSS');
    const info = inspect(file);
    process.stdout.write(String(status('VmHWM') - before));`, input, realFonts[0], path.join(__dirname, '../../index.js')], { encoding: 'utf8' });
  if (child.status !== 0 && !fs.existsSync('/proc/self/status')) {
    t.skip('no /proc/self/status');
    return;
  }
  assert.equal(child.status, 0, child.stderr);
  // The indices held twice (the directory read and the result), 4 bytes each
  // at most, and 8 MiB for the rest.
  const indices = fonts * count;
  assert.ok(Number(child.stdout) <= 4 * indices + 8 * 2 ** 20, `peak ${child.stdout} bytes for ${indices} indices`);
});
