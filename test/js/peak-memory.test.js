'use strict';
// Peak memory of one decode of a real font, measured in a child process of
// its own: how far its peak resident set (VmHWM, reset where the kernel
// allows it) rises over its resident set before the input is read. It must
// stay within the input, the decompressed stream, the output, Brotli's own
// allocations and 64 KiB. Brotli's allocations are counted by
// woff2_brotli_peak, which the C++ test build makes.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');

const { decode } = require('../../index.js');
const { readWoff2 } = require('./helpers/woff2-file.js');
const { nativeOnly } = require('./helpers/backend.js');

const KiB = 1 << 10;
const MODULE = path.join(__dirname, '../../index.js');
const modules = path.join(__dirname, '../../node_modules');
const BROTLI_PEAK = path.join(__dirname, '../../build-tests/test/cpp/woff2_brotli_peak');

const FONTS = [
  ['TrueType, glyph-heavy', '@tabler/icons-webfont/dist/fonts/tabler-icons.woff2'],
  ['TrueType', 'source-code-pro/WOFF2/TTF/SourceCodePro-Regular.ttf.woff2'],
  ['CFF', 'source-code-pro/WOFF2/VF/SourceCodeVF-Upright.otf.woff2'],
  ['small TrueType', 'katex/dist/fonts/KaTeX_Size3-Regular.woff2'],
].filter(([, file]) => fs.existsSync(path.join(modules, file)));

// Brotli's most bytes held at once, per font.
function brotliPeaks() {
  assert.ok(fs.existsSync(BROTLI_PEAK), `${BROTLI_PEAK} is missing: build the C++ tests (npm test does)`);
  const run = spawnSync(BROTLI_PEAK, FONTS.map(([, file]) => file), { cwd: modules, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

// A different font is decoded first, so that the module's code and the
// allocator's first pages are in place and only the decode itself counts.
const child = `
  const fs = require('node:fs');
  const { decode } = require(${JSON.stringify(MODULE)});
  const status = (key) =>
    1024 * Number(new RegExp('^' + key + ':\\\\s+(\\\\d+) kB', 'm').exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
  decode(fs.readFileSync(process.argv[2]));
  try { fs.writeFileSync('/proc/self/clear_refs', '5'); } catch {}
  const before = status('VmRSS');
  const out = decode(fs.readFileSync(process.argv[1]));
  const growth = status('VmHWM') - before;
  process.stdout.write(JSON.stringify({ growth, length: out.length }));
`;

// Under qemu the resident set also holds the code the emulator translates.
const skip = (process.platform !== 'linux' && 'runs woff2_brotli_peak, a Linux program of the C++ test build') ||
  (process.env.WOFF2_TEST_EMULATOR?.startsWith('qemu') &&
    `the resident set under ${process.env.WOFF2_TEST_EMULATOR} holds the emulator's own translated code too`) ||
  FONTS.length === 0 || nativeOnly('its peak resident set, against the C++ Brotli peaks');

test('one decode of each real font stays within its memory bound', { skip }, async (t) => {
  const brotli = brotliPeaks();
  for (const [kind, file] of FONTS) {
    await t.test(`a ${kind} font`, (t) => {
      const fontPath = path.join(modules, file);
      const input = fs.readFileSync(fontPath);
      const { stream } = readWoff2(input);
      const outputLength = decode(input).length;
      const warmUp = path.join(modules, 'katex/dist/fonts/KaTeX_Size4-Regular.woff2');
      const run = spawnSync(process.execPath, ['-e', child, fontPath, warmUp], { encoding: 'utf8' });
      assert.equal(run.status, 0, run.stderr);
      const { growth, length } = JSON.parse(run.stdout);
      assert.equal(length, outputLength);
      const bound = input.length + stream.length + outputLength + brotli[file] + 64 * KiB;
      t.diagnostic(`peak +${(growth / KiB).toFixed(0)} KiB, bound ${(bound / KiB).toFixed(0)} KiB ` +
        `(input ${input.length >> 10}, stream ${stream.length >> 10}, output ${outputLength >> 10}, ` +
        `Brotli ${brotli[file] >> 10} KiB)`);
      assert.ok(growth <= bound, `peak grew by ${growth} bytes, over the bound of ${bound}`);
    });
  }
});
