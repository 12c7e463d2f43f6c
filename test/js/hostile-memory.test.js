'use strict';
// Memory and time for hostile size claims, each measured in a child process
// of its own: the growth of its peak resident set (VmHWM) during one decode
// over its resident set (VmRSS) just before it.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { decode } = require('../../index.js');
const { buildWoff2, zeroStream } = require('./helpers/woff2-file.js');
const { buildFonts } = require('./helpers/sfnt-build.js');
const { backend, nativeOnly } = require('./helpers/backend.js');

const MiB = 1 << 20;
const MODULE = path.join(__dirname, '../../index.js');
const REAL_FONT = path.join(__dirname, '../../node_modules/katex/dist/fonts/KaTeX_Main-Regular.woff2');
// Under qemu the resident set also holds the code the emulator translates as
// it goes, which has nothing to do with the decoder.
const emulator = process.env.WOFF2_TEST_EMULATOR;
const underQemu = emulator?.startsWith('qemu');
const qemu = underQemu && `the resident set under ${emulator} holds the emulator's own translated code too`;
// The tests that leave a child some room of address space: a POSIX shell's
// ulimit sets it, and under qemu the address space holds the emulator's own
// allocations too, which grow as it translates code the probe did not run,
// so a room measured from a probe does not hold for the run.
const noAddressRoom = (process.platform === 'win32' && 'limits the address space with the ulimit of a POSIX shell') ||
  (underQemu && `the address space under ${emulator} holds the emulator's own allocations too`);
const ceiling = (input) => Math.max(64 * MiB, 256 * input.length);
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

function head(indexToLocFormat = 0) {
  const b = Buffer.alloc(54);
  b.writeUInt32BE(0x00010000, 0);
  b.writeUInt32BE(0x5f0f3cf5, 12);
  b.writeUInt16BE(indexToLocFormat, 50);
  return b;
}

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-hostile-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
let fileCount = 0;
function toFile(bytes) {
  const file = path.join(tmp, `input-${fileCount++}.woff2`);
  fs.writeFileSync(file, bytes);
  return file;
}

// Runs `body` in a child process left with `roomMiB` of address space beyond
// what it holds once `setup` has run (its input file is process.argv[1]);
// `body` writes its outcome as JSON, which this gives back.
function withAddressRoom(inputFile, roomMiB, setup, body) {
  const child = `
    const fs = require('node:fs');
    const input = fs.readFileSync(process.argv[1]);
    ${setup}
    const vmSize = Number(/^VmSize:\\s+(\\d+) kB/m.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
    if (process.argv[2] === 'probe') { process.stdout.write(String(vmSize)); process.exit(0); }
    ${body}
  `;
  const probe = spawnSync(process.execPath, ['-e', child, inputFile, 'probe'], { encoding: 'utf8' });
  assert.equal(probe.status, 0, probe.stderr);
  const limitKiB = Number(probe.stdout) + roomMiB * 1024;
  const run = spawnSync('sh', ['-c', `ulimit -v ${limitKiB} && exec "$0" -e "$1" "$2"`, process.execPath, child, inputFile],
    { encoding: 'utf8' });
  assert.equal(run.status, 0, `child ended with ${run.status} ${run.signal}: ${run.stderr}`);
  return JSON.parse(run.stdout);
}

// Runs one decode of `input` in a fresh node process and reports its outcome,
// its time, and the growth of the peak resident set and of the peak address
// space (which also shows memory reserved but never touched), in bytes.
function measure(t, input) {
  const child = `
    const fs = require('node:fs');
    const crypto = require('node:crypto');
    const { decode } = require(${JSON.stringify(MODULE)});
    const input = fs.readFileSync(process.argv[1]);
    const status = (key) =>
      1024 * Number(new RegExp('^' + key + ':\\\\s+(\\\\d+) kB', 'm').exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
    const before = status('VmRSS');
    const sizeBefore = status('VmSize');
    const start = process.hrtime.bigint();
    let result;
    try {
      const out = decode(input);
      result = { sha256: crypto.createHash('sha256').update(out).digest('hex'), length: out.length };
    } catch (e) {
      result = { message: e.message, code: e.code };
    }
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    const growth = status('VmHWM') - before;
    const addressGrowth = status('VmPeak') - sizeBefore;
    process.stdout.write(JSON.stringify({ ...result, ms, growth, addressGrowth }));
  `;
  const run = spawnSync(process.execPath, ['-e', child, toFile(input)], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const result = JSON.parse(run.stdout);
  const mib = (n) => (n / MiB).toFixed(1);
  t.diagnostic(`${input.length} bytes: ${result.message || 'decoded'} in ${result.ms.toFixed(0)} ms, ` +
    `peak +${mib(result.growth)} MiB, address space +${mib(result.addressGrowth)} MiB`);
  return result;
}

test('size hints of 0xFFFFFFFF reserve no more than the data can fill', { skip: qemu }, (t) => {
  const font = fs.readFileSync(REAL_FONT);
  const hinted = Buffer.from(font);
  hinted.writeUInt32BE(0xffffffff, 16); // totalSfntSize
  const expected = sha256(decode(font));
  const run = measure(t, hinted);
  assert.equal(run.sha256, expected, 'the hint does not change the result');
  assert.ok(run.growth < 64 * MiB, `grew by ${run.growth / MiB} MiB`);
  // Under WebAssembly the address space is V8's: it reserves code space as it
  // compiles the module's hot functions again, optimized.
  const addressCounts = backend !== 'wasm';
  if (addressCounts) assert.ok(run.addressGrowth < 64 * MiB, `address space grew by ${run.addressGrowth / MiB} MiB`);

  // A last table whose length brings totalStreamLength to 0xFFFFFFFF.
  const small = buildWoff2({
    tables: [{ tag: 'head', data: head() }, { tag: 'name', data: Buffer.alloc(100, 1) },
      { tag: 'DSIG', origLength: 0xffffffff - 154 }],
    header: { totalSfntSize: 0xffffffff },
  });
  const claimed = measure(t, small);
  assert.equal(claimed.message, 'Table data out of bounds');
  assert.ok(claimed.growth < 64 * MiB, `grew by ${claimed.growth / MiB} MiB`);
  if (addressCounts) {
    assert.ok(claimed.addressGrowth < 64 * MiB, `address space grew by ${claimed.addressGrowth / MiB} MiB`);
  }
});

test('one glyph of 500 contours of 65,535 points decodes within the memory model', {
  // A wasm memory grows by copying within itself and holds the result while it is copied out.
  skip: qemu || nativeOnly('its peak resident set against the memory model'),
}, async (t) => {
  // Every flag and coordinate byte is 0: two stream bytes a point, one output
  // byte (the flag 0x31) a point, and a few hundred bytes of input in all.
  const contours = 500;
  const points = contours * 65535;
  const glyfHeader = Buffer.alloc(36);
  glyfHeader.writeUInt16BE(1, 4); // numGlyphs
  glyfHeader.writeUInt16BE(1, 6); // long loca
  // 65,535 as a 255UInt16: code 253, then the 16-bit value.
  const nPoints = Buffer.concat(Array.from({ length: contours }, () => Buffer.from([253, 0xff, 0xff])));
  // nContour, nPoints, flags, glyph (coordinates and an instruction length
  // of 0), composite, bbox (its 4-byte bitmap), instructions.
  const sizes = [2, nPoints.length, points, points + 1, 0, 4, 0];
  sizes.forEach((size, i) => glyfHeader.writeUInt32BE(size, 8 + 4 * i));
  const glyfLength = 36 + sizes.reduce((a, b) => a + b, 0);
  const prefix = Buffer.concat([head(1), glyfHeader, Buffer.from([0x01, 0xf4]), nPoints]);
  const lgwin = 22;
  const compressed = await zeroStream(prefix, 54 + glyfLength - prefix.length, lgwin);
  const input = buildWoff2({
    tables: [{ tag: 'head', data: head(1) },
      { tag: 'glyf', flags: 10, origLength: glyfLength, transformLength: glyfLength },
      { tag: 'loca', flags: 11, origLength: 8, transformLength: 0 }],
    compressed,
    header: { totalSfntSize: 0 },
  });
  assert.ok(input.length < 300, `${input.length} bytes`);

  const run = measure(t, input);
  assert.equal(run.message, undefined, run.message);
  assert.equal(run.length, 32768636);
  const stream = 54 + glyfLength;
  const bound = input.length + stream + run.length + 2 ** lgwin + MiB;
  t.diagnostic(`bound ${(bound / MiB).toFixed(1)} MiB`);
  assert.ok(run.growth <= bound, `peak grew by ${run.growth / MiB} MiB, bound ${bound / MiB} MiB`);
});

test('a failed allocation throws "Out of memory" and the process goes on',
  { skip: noAddressRoom }, async () => {
  // A 200 MiB table, under the ceiling thanks to 1 MiB of bytes after the
  // stream, in a process left with 96 MiB of address space (160 MiB under WebAssembly).
  const data = head();
  const compressed = await zeroStream(data, 200 * MiB);
  const input = buildWoff2({
    tables: [{ tag: 'head', data }, { tag: 'zero', origLength: 200 * MiB }],
    compressed,
    trailer: Buffer.alloc(MiB),
    header: { totalSfntSize: 200 * MiB },
  });
  assert.ok(ceiling(input) > 200 * MiB + 64 * 1024);
  // V8's reservations for a wasm instance vary by 64 MiB from one process to
  // the next: the WebAssembly module gets more room, still far from 200 MiB.
  const { failure, after } = withAddressRoom(toFile(input), backend === 'wasm' ? 160 : 96, `
    const { decode } = require(${JSON.stringify(MODULE)});
    const font = fs.readFileSync(${JSON.stringify(REAL_FONT)});
  `, `
    let failure;
    try { decode(input); } catch (e) { failure = { message: e.message, code: e.code, isError: e instanceof Error }; }
    const after = decode(font).length;
    process.stdout.write(JSON.stringify({ failure, after }));
  `);
  assert.deepEqual(failure, { message: 'Out of memory', code: 'ERR_WOFF2_OUT_OF_MEMORY', isError: true });
  assert.equal(after, decode(fs.readFileSync(REAL_FONT)).length);
});

test('an encode whose Brotli memory runs out throws "Out of memory" and the process goes on', {
  skip: noAddressRoom ||
    (backend === 'wasm' && 'the WebAssembly encoder runs out within its own memory, which test/js/wasm.test.js limits'),
}, () => {
  // A font with one 16 MiB table: its stream needs a 2^24 window, for which
  // Brotli's quality-11 match finder alone takes 128 MiB and its ring buffer
  // 16 MiB more, in a process left with 128 MiB.
  const data = Buffer.alloc(16 * MiB);
  for (let i = 0; i < data.length; i += 4096) data.writeUInt32BE(i * 2654435761 >>> 0, i);
  const inputFile = toFile(buildFonts([{ tables: [{ tag: 'head', data: head() }, { tag: 'zero', data }] }]));
  const { failure, after } = withAddressRoom(inputFile, 128, `
    const { decode, encode } = require(${JSON.stringify(MODULE)});
    const font = decode(fs.readFileSync(${JSON.stringify(REAL_FONT)}));
  `, `
    let failure;
    try { encode(input); } catch (e) { failure = { message: e.message, code: e.code }; }
    const after = decode(encode(font, { quality: 5 })).length;
    process.stdout.write(JSON.stringify({ failure, after }));
  `);
  assert.deepEqual(failure, { message: 'Out of memory', code: 'ERR_WOFF2_OUT_OF_MEMORY' });
  assert.equal(after, decode(fs.readFileSync(REAL_FONT)).length);
});
