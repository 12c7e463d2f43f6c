'use strict';
// Peak memory of one encode, measured in a child process of its own as in
// peak-memory.test.js: how far its peak resident set (VmHWM, reset where the
// kernel allows it) rises over its resident set before the call. It must
// stay within the input, the transformed stream (the bytes the written
// file's directory says the stream holds), the output, Brotli's own allocations
// (counted by woff2_brotli_peak --encode, which the C++ test build makes) and
// 1 MiB: for the largest dev font, and for inputs whose directories name a
// table, or an offset table, many times over.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { decode } = require('../../index.js');
const { nativeOnly } = require('./helpers/backend.js');

const KiB = 1 << 10;
const MiB = 1 << 20;
const MODULE = path.join(__dirname, '../../index.js');
const modules = path.join(__dirname, '../../node_modules');
const BROTLI_PEAK = path.join(__dirname, '../../build-tests/test/cpp/woff2_brotli_peak');
const LARGEST = '@fontsource/noto-sans-sc/files/noto-sans-sc-chinese-simplified-800-normal.woff2';

function head() {
  const b = Buffer.alloc(54);
  b.writeUInt32BE(0x00010000, 0);
  b.writeUInt32BE(0x5f0f3cf5, 12);
  return b;
}

// Table records whose tags count up from 'AAAA', so that they sort as
// written, then a head's.
function records(count, offsetOf, length, headAt) {
  const b = Buffer.alloc(16 * count);
  for (let i = 0; i < count - 1; i++) {
    b.writeUInt32BE(0x41414141 + i, 16 * i);
    b.writeUInt32BE(offsetOf(i), 16 * i + 8);
    b.writeUInt32BE(length, 16 * i + 12);
  }
  b.write('head', 16 * (count - 1), 'latin1');
  b.writeUInt32BE(headAt, 16 * count - 8);
  b.writeUInt32BE(54, 16 * count - 4);
  return b;
}

function offsetTable(flavor, count) {
  const b = Buffer.alloc(12);
  b.write(flavor, 0, 'latin1');
  b.writeUInt16BE(count, 4);
  return b;
}

// A CFF font listing 65,534 tables of no bytes and its head.
function manyEmptyTables() {
  const count = 65535;
  const dataAt = 12 + 16 * count;
  return Buffer.concat([offsetTable('OTTO', count), records(count, () => dataAt, 0, dataAt), head()]);
}

// A collection of `fonts` fonts that all name one offset table of `count`
// tables of four bytes each.
function fontsOfOneOffsetTable(fonts, count) {
  const tableAt = 12 + 4 * fonts;
  const dataAt = tableAt + 12 + 16 * count;
  const ttc = Buffer.alloc(12 + 4 * fonts);
  ttc.write('ttcf', 0, 'latin1');
  ttc.writeUInt32BE(0x00010000, 4);
  ttc.writeUInt32BE(fonts, 8);
  for (let f = 0; f < fonts; f++) ttc.writeUInt32BE(tableAt, 12 + 4 * f);
  return Buffer.concat([ttc, offsetTable('OTTO', count), records(count, (i) => dataAt + 56 + 4 * i, 4, dataAt),
    head(), Buffer.alloc(2), Buffer.alloc(4 * count, 0x5a)]);
}

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-encode-memory-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// The inputs, each in a file of its own; the largest dev font as the decoder
// gives it back.
function cases() {
  const list = [
    ['65,534 tables of no bytes', manyEmptyTables()],
    ['2,000 fonts of one offset table of 4,000 tables', fontsOfOneOffsetTable(2000, 4000)],
  ];
  if (fs.existsSync(path.join(modules, LARGEST))) {
    list.unshift(['the largest dev font', decode(fs.readFileSync(path.join(modules, LARGEST)))]);
  }
  return list.map(([name, input], i) => {
    const file = path.join(tmp, `input-${i}.sfnt`);
    fs.writeFileSync(file, input);
    return { name, input, file };
  });
}

// Brotli's most bytes held at once, per file.
function brotliPeaks(files) {
  assert.ok(fs.existsSync(BROTLI_PEAK), `${BROTLI_PEAK} is missing: build the C++ tests (npm test does)`);
  const run = spawnSync(BROTLI_PEAK, ['--encode', ...files], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

// A small font is encoded first, so that the module's code and the
// allocator's first pages are in place and only the encode itself counts.
const child = `
  const fs = require('node:fs');
  const { encode, decode, inspect } = require(${JSON.stringify(MODULE)});
  const status = (key) =>
    1024 * Number(new RegExp('^' + key + ':\\\\s+(\\\\d+) kB', 'm').exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
  encode(decode(fs.readFileSync(process.argv[2])));
  const input = fs.readFileSync(process.argv[1]);
  try { fs.writeFileSync('/proc/self/clear_refs', '5'); } catch {}
  const before = status('VmRSS');
  const out = encode(input);
  const growth = status('VmHWM') - before;
  const stream = inspect(out).tables.reduce((sum, e) => sum + (e.transformed ? e.transformLength : e.origLength), 0);
  process.stdout.write(JSON.stringify({ growth, length: out.length, stream }));
`;

const skip = (process.platform !== 'linux' && 'runs woff2_brotli_peak, a Linux program of the C++ test build') ||
  (process.env.WOFF2_TEST_EMULATOR?.startsWith('qemu') &&
    `the resident set under ${process.env.WOFF2_TEST_EMULATOR} holds the emulator's own translated code too`) ||
  nativeOnly('its peak resident set, against the C++ Brotli peaks');

test('one encode stays within its memory bound', { skip }, async (t) => {
  const inputs = cases();
  const brotli = brotliPeaks(inputs.map((c) => c.file));
  const warmUp = path.join(modules, 'katex/dist/fonts/KaTeX_Size4-Regular.woff2');
  for (const { name, input, file } of inputs) {
    await t.test(name, (t) => {
      const run = spawnSync(process.execPath, ['-e', child, file, warmUp], { encoding: 'utf8' });
      assert.equal(run.status, 0, run.stderr);
      const { growth, length, stream } = JSON.parse(run.stdout);
      const bound = input.length + stream + length + brotli[file] + MiB;
      t.diagnostic(`peak +${(growth / KiB).toFixed(0)} KiB, bound ${(bound / KiB).toFixed(0)} KiB ` +
        `(input ${input.length >> 10}, stream ${stream >> 10}, output ${length >> 10}, ` +
        `Brotli ${brotli[file] >> 10} KiB)`);
      assert.ok(growth <= bound, `peak grew by ${growth} bytes, over the bound of ${bound}`);
    });
  }
});
