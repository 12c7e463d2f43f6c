'use strict';
// The JavaScript face of `decode`: which arguments the host accepts, how
// failures are thrown, and what the returned Buffer is.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { Worker } = require('node:worker_threads');

const { decode, decodeAsync } = require('../../index.js');

const FONT_PATH = path.join(__dirname, '../../node_modules/katex/dist/fonts/KaTeX_Main-Regular.woff2');
const font = fs.readFileSync(FONT_PATH);

function wholeFileChecksum(bytes) {
  let sum = 0;
  for (let i = 0; i < bytes.length; i += 4) sum = (sum + bytes.readUInt32BE(i)) >>> 0;
  return sum;
}

function assertDecodedFont(out) {
  assert.ok(Buffer.isBuffer(out));
  assert.deepEqual([...out.subarray(0, 4)], [0x00, 0x01, 0x00, 0x00]);
  assert.equal(out.length % 4, 0);
  assert.equal(out.readUInt16BE(4), 14, 'one record per stored table');
  assert.equal(wholeFileChecksum(out), 0xb1b0afba);
}

test('decode is a function named decode', () => {
  assert.equal(typeof decode, 'function');
  assert.equal(decode.name, 'decode');
});

test('a real font decodes to a TrueType file with a balanced checksum', () => {
  assertDecodedFont(decode(font));
});

test('host failures carry the message of the failed step and the status name as code', async (t) => {
  // On this host (Node 20) a reference to a primitive is refused, and only
  // ArrayBuffers and their views pass the buffer query.
  const cases = [
    ['no argument', [], 'Failed to create reference from Buffer'],
    ['undefined', [undefined], 'Failed to create reference from Buffer'],
    ['null', [null], 'Failed to create reference from Buffer'],
    ['a string', ['wOF2'], 'Failed to create reference from Buffer'],
    ['a number', [48], 'Failed to create reference from Buffer'],
    ['a plain object', [{ length: 48 }], 'Failed to get Buffer pointer and length'],
    ['an array of bytes', [[...font]], 'Failed to get Buffer pointer and length'],
    ['a Blob', [new Blob([font])], 'Failed to get Buffer pointer and length'],
    ['an object posing as a SharedArrayBuffer', [Object.create(SharedArrayBuffer.prototype)],
      'Failed to get Buffer pointer and length'],
  ];
  for (const [name, args, message] of cases) {
    await t.test(name, () => {
      assert.throws(() => decode(...args), (err) => {
        assert.ok(err instanceof Error);
        assert.equal(err.message, message);
        assert.equal(err.code, 'InvalidArg');
        return true;
      });
    });
  }
});

// The font's bytes at `offset` in fresh memory of `size` bytes (shared or
// not), the rest filled with 0xee.
function placed(Memory, size, offset) {
  const memory = new Memory(size);
  new Uint8Array(memory).fill(0xee).set(font, offset);
  return memory;
}

test('views are read by exactly their bytes, ArrayBuffers and SharedArrayBuffers whole', async () => {
  const expected = decode(font);
  const n = font.length;
  assert.equal(n % 8, 0, 'the font fills whole 8-byte elements');
  const cases = [
    ['a Uint8Array', new Uint8Array(font)],
    ['a DataView', new DataView(placed(ArrayBuffer, n + 16, 8), 8, n)],
    ['a Float64Array', new Float64Array(placed(ArrayBuffer, n + 16, 8), 8, n / 8)],
    ['an ArrayBuffer', placed(ArrayBuffer, n, 0)],
    ['a SharedArrayBuffer', placed(SharedArrayBuffer, n, 0)],
    ['a Buffer over a SharedArrayBuffer', Buffer.from(placed(SharedArrayBuffer, n + 16, 8), 8, n)],
    ['a Uint16Array over a growable SharedArrayBuffer',
      new Uint16Array(placed(SharedArrayBuffer, n + 16, 8), 8, n / 2)],
  ];
  const growable = new SharedArrayBuffer(n, { maxByteLength: 2 * n });
  new Uint8Array(growable).set(font);
  cases.push(['a growable SharedArrayBuffer', growable]);
  for (const [name, input] of cases) {
    assert.deepEqual(decode(input), expected, name);
    assert.deepEqual(await decodeAsync(input), expected, `${name}, decodeAsync`);
  }

  // An ArrayBuffer is read from its first byte, whatever views exist over it.
  const behind = placed(ArrayBuffer, n + 8, 8);
  assert.deepEqual(decode(new Uint8Array(behind, 8)), expected);
  assert.throws(() => decode(behind), { message: 'Invalid magic word' });
  // A detached ArrayBuffer has no bytes left.
  const detached = placed(ArrayBuffer, n, 0);
  structuredClone(detached, { transfer: [detached] });
  assert.throws(() => decode(detached), { message: 'Truncated header', code: 'ERR_WOFF2_INVALID' });
});

test('a SharedArrayBuffer written by another thread during decoding gives a result or an error', async () => {
  // The worker overwrites random bytes, header, directory and Brotli stream
  // alike, for as long as the decodes run.
  const shared = placed(SharedArrayBuffer, font.length, 0);
  const stop = new Int32Array(new SharedArrayBuffer(4));
  const worker = new Worker(`
    const { workerData: { shared, stop } } = require('node:worker_threads');
    const bytes = new Uint8Array(shared);
    while (Atomics.load(stop, 0) === 0) bytes[(Math.random() * bytes.length) | 0] = (Math.random() * 256) | 0;`,
  { eval: true, workerData: { shared, stop } });
  const outcomes = { result: 0, error: 0 };
  try {
    for (let i = 0; i < 400; i++) {
      for (const call of [() => decode(shared), () => decodeAsync(shared)]) {
        try {
          assert.ok(Buffer.isBuffer(await call()));
          outcomes.result++;
        } catch (err) {
          assert.match(err.code, /^ERR_WOFF2_(INVALID|UNSUPPORTED)$/, err.stack);
          outcomes.error++;
        }
      }
    }
  } finally {
    Atomics.store(stop, 0, 1);
    await worker.terminate();
  }
  assert.ok(outcomes.error > 0, `the writes reached the decoder: ${JSON.stringify(outcomes)}`);
});

test('a view that starts inside a larger allocation is read from its own offset', () => {
  const junk = Buffer.alloc(1003, 0xee);
  const backing = Buffer.concat([junk, font, junk]);
  const view = backing.subarray(junk.length, junk.length + font.length);
  assert.deepEqual(decode(view), decode(font));
});

test('a zero-length Buffer is rejected as a truncated header', () => {
  for (const empty of [Buffer.alloc(0), font.subarray(5, 5)]) {
    assert.throws(() => decode(empty), { message: 'Truncated header', code: 'ERR_WOFF2_INVALID' });
  }
});

test('arguments after the first and the receiver are ignored', () => {
  const expected = decode(font);
  assert.deepEqual(decode(font, 'extra', { flavor: 'OTTO' }), expected);
  assert.deepEqual(decode.call({ not: 'used' }, font, Buffer.alloc(0)), expected);
  assert.throws(() => decode(Buffer.alloc(10), font), { message: 'Truncated header' });
});

test('the input is left unchanged and the result owns fresh memory', () => {
  const input = Buffer.from(font);
  const first = decode(input);
  assert.deepEqual(input, font);
  assert.notEqual(first, input);
  assert.notEqual(first.buffer, input.buffer);

  const second = decode(input);
  assert.notEqual(second, first);
  assert.deepEqual(second, first);
  first.fill(0);
  assert.deepEqual(decode(input), second, 'writing into one result affects no other');
  assertDecodedFont(second);
});

test('a failed call leaves later calls unaffected', () => {
  const expected = decode(font);
  assert.throws(() => decode(font.subarray(0, 47)), { message: 'Truncated header' });
  assert.throws(() => decode('x'), { code: 'InvalidArg' });
  assert.deepEqual(decode(font), expected);
});

test('results survive garbage collection of earlier results and inputs', () => {
  // Run in a child so that gc() is available; a bad finalizer shows up as a
  // crash or as changed bytes in a result that is still alive.
  const script = `
    const { decode } = require(${JSON.stringify(path.join(__dirname, '../../index.js'))});
    const font = require('fs').readFileSync(${JSON.stringify(FONT_PATH)});
    const kept = decode(Buffer.from(font));
    const copy = Buffer.from(kept);
    for (let i = 0; i < 40; i++) { decode(Buffer.from(font)); if (i % 10 === 0) gc(); }
    gc();
    if (!kept.equals(copy)) throw new Error('live result changed');
  `;
  const child = spawnSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
});
