'use strict';
// Results that a loop drops are freed by the garbage collection that finds
// them, not only once the event loop turns: 40 decodes in a row of a small
// file whose output is 30 MiB raise the peak resident set (VmHWM) by at most
// two results more than 40 Buffer.allocUnsafe calls of the same size do, and
// 600 decodes of a real font whose output is below 1 MiB hold a bounded few
// dozen MiB, not the sum of their outputs. On the Node of this run and on
// each other release that `node scripts/other-nodes.js install` put in its
// cache.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const { decode } = require('../../index.js');
const { buildWoff2, zeroStream } = require('./helpers/woff2-file.js');
const { installed } = require('../../scripts/other-nodes.js');
const { nativeOnly } = require('./helpers/backend.js');

const MiB = 1 << 20;
const MODULE = path.join(__dirname, '../../index.js');
const CALLS = 40;
// 741 KB out, which the decoder holds on its heap rather than in pages of
// its own.
const REAL_FONT = path.join(__dirname, '../../node_modules/@fontsource/dejavu-sans/files/dejavu-sans-latin-400-normal.woff2');
const REAL_CALLS = 600;

// Each loop in a process of its own: `alloc` fills Buffer.allocUnsafe
// buffers of the output's size with the output's last byte, `decode` and
// `decodeAsync` (awaited one at a time) decode the file. Gives the peak's
// growth in results of that size.
const child = `
  const fs = require('node:fs');
  const { decode, decodeAsync } = require(${JSON.stringify(MODULE)});
  const [mode, file, length, calls, lastByte] = process.argv.slice(1);
  const input = fs.readFileSync(file);
  const status = (key) =>
    1024 * Number(new RegExp('^' + key + ':\\\\s+(\\\\d+) kB', 'm').exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
  (async () => {
    const before = status('VmRSS');
    let last;
    for (let i = 0; i < Number(calls); i++) {
      if (mode === 'alloc') last = Buffer.allocUnsafe(Number(length)).fill(Number(lastByte));
      else if (mode === 'decode') last = decode(input);
      else last = await decodeAsync(input);
    }
    if (last.length !== Number(length) || last[last.length - 1] !== Number(lastByte)) throw new Error('wrong result');
    process.stdout.write(String((status('VmHWM') - before) / Number(length)));
  })();
`;

function held(node, mode, file, length, calls = CALLS, lastByte = 0) {
  return new Promise((resolve, reject) => {
    const run = spawn(node, ['-e', child, mode, file, String(length), String(calls), String(lastByte)]);
    let out = '';
    let err = '';
    run.stdout.on('data', (d) => { out += d; });
    run.stderr.on('data', (d) => { err += d; });
    run.on('error', reject);
    run.on('close', (code) => (code === 0 ? resolve(Number(out)) : reject(new Error(`${mode} ended with ${code}: ${err}`))));
  });
}

// Resident memory is read from /proc; an emulator's resident set holds its
// own translated code too, and the other releases are this machine's.
const skip = (process.platform !== 'linux' && 'reads the peak resident set from /proc') ||
  nativeOnly('how the native module hands its results over without a copy') ||
  (process.env.WOFF2_TEST_EMULATOR && `measures resident memory, which ${process.env.WOFF2_TEST_EMULATOR} inflates`);

test('a loop of decodes holds no more results than a loop of Buffer.allocUnsafe', { skip }, async (t) => {
  const head = Buffer.alloc(54);
  head.writeUInt32BE(0x00010000, 0);
  head.writeUInt32BE(0x5f0f3cf5, 12);
  const input = buildWoff2({
    tables: [{ tag: 'head', data: head }, { tag: 'zero', origLength: 30 * MiB }],
    compressed: await zeroStream(head, 30 * MiB),
    header: { totalSfntSize: 0 },
  });
  assert.ok(input.length < 300, `${input.length} bytes`);
  const length = decode(input).length;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-gc-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'zeros.woff2');
  fs.writeFileSync(file, input);

  const nodes = [{ version: process.versions.node, node: process.execPath }, ...installed()];
  if (nodes.length === 1) t.diagnostic('no other Node releases installed: run node scripts/other-nodes.js install');
  // One release's loops one at a time; the Buffer.allocUnsafe loop, whose
  // count varies from run to run, three times, its median counting.
  const realOutput = decode(fs.readFileSync(REAL_FONT));
  const realLength = realOutput.length;
  const realLast = realOutput[realLength - 1];
  assert.ok(realLength < MiB, `${realLength} bytes out`);
  const counts = await Promise.all(nodes.map(async ({ node }) => {
    const alloc = [];
    for (let run = 0; run < 3; run++) alloc.push(await held(node, 'alloc', file, length));
    const sync = await held(node, 'decode', file, length);
    const awaited = await held(node, 'decodeAsync', file, length);
    const realAlloc = await held(node, 'alloc', REAL_FONT, realLength, REAL_CALLS, realLast);
    const realSync = await held(node, 'decode', REAL_FONT, realLength, REAL_CALLS, realLast);
    return [alloc.sort((a, b) => a - b)[1], sync, awaited, realAlloc, realSync];
  }));
  for (const [i, { version }] of nodes.entries()) {
    await t.test(`Node ${version}`, (t) => {
      const [alloc, sync, awaited, realAlloc, realSync] = counts[i];
      t.diagnostic(`results held over ${CALLS} calls: Buffer.allocUnsafe ${alloc.toFixed(1)}, ` +
        `decode ${sync.toFixed(1)}, decodeAsync ${awaited.toFixed(1)}`);
      assert.ok(sync <= alloc + 2, `decode held ${sync.toFixed(1)} results, Buffer.allocUnsafe ${alloc.toFixed(1)}`);
      assert.ok(awaited <= alloc + 2, `decodeAsync held ${awaited.toFixed(1)} results, Buffer.allocUnsafe ${alloc.toFixed(1)}`);
      // Once 16 MiB of results have been handed over since the loop last
      // turned, the rest are copied into memory the collector frees; the
      // sum of the outputs is 424 MiB.
      const mib = (results) => (results * realLength) / MiB;
      t.diagnostic(`over ${REAL_CALLS} calls of ${realLength} bytes out: Buffer.allocUnsafe ${mib(realAlloc).toFixed(1)} MiB, ` +
        `decode ${mib(realSync).toFixed(1)} MiB`);
      assert.ok(mib(realSync) <= mib(realAlloc) + 80,
        `decode held ${mib(realSync).toFixed(1)} MiB, Buffer.allocUnsafe ${mib(realAlloc).toFixed(1)} MiB`);
    });
  }
});
