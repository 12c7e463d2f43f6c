'use strict';
// decodeAsync: the same outcome as decode, reached on the thread pool without
// blocking the event loop, from a copy of the input taken at the call.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { decode, decodeAsync } = require('../../index.js');
const { buildWoff2, readWoff2 } = require('./helpers/woff2-file.js');

const INDEX = path.join(__dirname, '../../index.js');
const modules = path.join(__dirname, '../../node_modules');
const FONT_DIRS = ['katex/dist/fonts', 'source-code-pro/WOFF2/OTF', 'source-code-pro/WOFF2/TTF',
  'source-code-pro/WOFF2/VF'];

const fonts = FONT_DIRS.flatMap((dir) => fs.readdirSync(path.join(modules, dir))
  .filter((name) => name.endsWith('.woff2'))
  .map((name) => ({ name: `${dir}/${name}`, input: fs.readFileSync(path.join(modules, dir, name)) })));

// A two-font collection over the stored tables of a real font, loca moved
// next to glyf so that each font pairs them.
function collection() {
  const entries = readWoff2(fs.readFileSync(path.join(modules, 'katex/dist/fonts/KaTeX_Size4-Regular.woff2'))).entries;
  const tables = entries.filter((e) => e.tag !== 'loca');
  tables.splice(tables.findIndex((e) => e.tag === 'glyf') + 1, 0, entries.find((e) => e.tag === 'loca'));
  const all = tables.map((_, i) => i);
  return buildWoff2({ flavor: 'ttcf', tables, collection: { fonts: [{ indices: all }, { indices: all }] } });
}
fonts.push({ name: 'a built collection', input: collection() });
for (const font of fonts) font.expected = decode(font.input);

const katex = fonts.find((f) => f.name.endsWith('KaTeX_Main-Regular.woff2'));

test('resolves to the bytes decode returns, for every test font', async () => {
  assert.ok(fonts.length > 50);
  assert.equal(fonts.at(-1).expected.toString('latin1', 0, 4), 'ttcf');
  const results = await Promise.all(fonts.map((f) => decodeAsync(f.input)));
  fonts.forEach((f, i) => {
    assert.ok(Buffer.isBuffer(results[i]), f.name);
    assert.ok(results[i].equals(f.expected), `${f.name}: differs from decode`);
    assert.notEqual(results[i].buffer, f.input.buffer);
  });
});

test('64 concurrent calls each resolve to their own font', async () => {
  const picks = Array.from({ length: 64 }, (_, i) => fonts[(i * 7) % fonts.length]);
  const results = await Promise.all(picks.map((f) => decodeAsync(f.input)));
  picks.forEach((f, i) => assert.ok(results[i].equals(f.expected), `call ${i} (${f.name})`));
  assert.equal(new Set(results.map((r) => r.buffer)).size, 64, 'every result owns its memory');
});

// qemu stalls the event loop for tens of milliseconds whenever it translates
// code it has not run before; the native run measures the gaps.
const qemu = process.env.WOFF2_TEST_EMULATOR?.startsWith('qemu') &&
  `the gaps between timer ticks under ${process.env.WOFF2_TEST_EMULATOR} are the emulator's`;

test('a 5 ms timer keeps firing while a batch decodes', { skip: qemu }, async () => {
  let ticks = [];
  const timer = setInterval(() => { ticks.push(performance.now()); }, 5);
  try {
    // Grow the batch until it takes 100 ms, however many threads serve it.
    for (let rounds = 2; ; rounds *= 2) {
      const batch = Array.from({ length: rounds }, () => fonts).flat();
      ticks = [];
      const start = performance.now();
      const ok = await Promise.all(batch.map((f) => decodeAsync(f.input).then((out) => out.equals(f.expected))));
      const elapsed = performance.now() - start;
      assert.ok(ok.every(Boolean), 'a result differs from decode');
      if (elapsed < 100) continue;
      // Timed against the batch itself: a blocked thread would leave one gap
      // as long as the batch; a free one ticks throughout it.
      const times = [start, ...ticks, start + elapsed];
      const gap = Math.max(...times.slice(1).map((x, i) => x - times[i]));
      assert.ok(ticks.length >= 3 && gap < elapsed / 2,
        `${ticks.length} ticks, longest gap ${gap.toFixed(0)} of ${elapsed.toFixed(0)} ms`);
      break;
    }
  } finally {
    clearInterval(timer);
  }
});

test('failures reject with the message and code that decode throws', async () => {
  const parsed = readWoff2(katex.input);
  const tables = parsed.entries.map((e) => ({ ...e, flags: e.tag === 'hmtx' ? 0x43 : e.flags }));
  const cases = [
    ['no argument', [], 'Failed to create reference from Buffer', 'InvalidArg'],
    ['a string', ['wOF2'], 'Failed to create reference from Buffer', 'InvalidArg'],
    ['a plain object', [{ length: 48 }], 'Failed to get Buffer pointer and length', 'InvalidArg'],
    ['a Blob', [new Blob([katex.input])], 'Failed to get Buffer pointer and length', 'InvalidArg'],
    ['an empty Buffer', [Buffer.alloc(0)], 'Truncated header', 'ERR_WOFF2_INVALID'],
    ['a wrong signature', [Buffer.concat([Buffer.from('wOFF'), katex.input.subarray(4)])], 'Invalid magic word', 'ERR_WOFF2_INVALID'],
    ['a cut Brotli stream', [katex.input.subarray(0, parsed.streamStart + 100)], 'Unexpected EOF', 'ERR_WOFF2_INVALID'],
    ['a transformed hmtx', [buildWoff2({ tables })], 'Unsupported feature: transformed hmtx table', 'ERR_WOFF2_UNSUPPORTED'],
  ];
  // All at once, between calls that succeed.
  const settled = await Promise.allSettled(cases.flatMap(([, args]) => {
    const promise = decodeAsync(...args);
    assert.ok(promise instanceof Promise, 'a bad argument still gives a Promise');
    return [promise, decodeAsync(katex.input)];
  }));
  cases.forEach(([name, args, message, code], i) => {
    const [failed, good] = settled.slice(2 * i, 2 * i + 2);
    assert.equal(failed.status, 'rejected', name);
    assert.ok(failed.reason instanceof Error, name);
    assert.deepEqual({ message: failed.reason.message, code: failed.reason.code }, { message, code }, name);
    assert.throws(() => decode(...args), { message, code }, `${name}: decode throws the same`);
    assert.ok(good.value.equals(katex.expected), `${name}: the neighbouring call`);
  });
});

test('what the caller does to the input after the call does not reach the decoder', async (t) => {
  const cases = [
    ['overwritten', (buf) => buf.fill(0)],
    ['detached by a transfer', (buf) => structuredClone(buf.buffer, { transfer: [buf.buffer] })],
  ];
  for (const [name, change] of cases) {
    await t.test(name, async () => {
      // A view starting inside a larger allocation, so offsets matter too.
      const backing = new Uint8Array(katex.input.length + 64);
      backing.set(katex.input, 32);
      const input = Buffer.from(backing.buffer, 32, katex.input.length);
      const promise = decodeAsync(input);
      change(input);
      assert.ok((await promise).equals(katex.expected));
    });
  }
});

test('a worker that ends with calls in flight takes nothing down', () => {
  // The calls complete while the worker's environment is torn down, when the
  // promises can no longer be settled; their memory must still be freed
  // safely, and the module must keep working in the main thread.
  const script = `
    const { Worker } = require('node:worker_threads');
    const index = ${JSON.stringify(INDEX)};
    const { decodeAsync } = require(index);
    const font = require('node:fs').readFileSync(${JSON.stringify(path.join(modules, 'source-code-pro/WOFF2/VF/SourceCodeVF-Upright.ttf.woff2'))});
    const worker = new Worker(\`
      const { parentPort, workerData } = require('node:worker_threads');
      const { decodeAsync } = require(\${JSON.stringify(index)});
      for (let i = 0; i < 32; i++) decodeAsync(workerData).catch(() => {});
      decodeAsync('not a buffer').catch(() => {});
      parentPort.postMessage('queued');
    \`, { eval: true, workerData: font });
    worker.once('message', () => worker.terminate());
    worker.once('exit', async () => {
      const out = await decodeAsync(font);
      process.stdout.write(out.subarray(0, 4).toString('hex'));
    });
  `;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout, '00010000');
});
