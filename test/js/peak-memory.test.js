'use strict';
// Peak memory of one decode of a real font, measured in a child process of
// its own: how far its peak resident set (VmHWM, reset just before the call
// where the kernel allows it) rises over its resident set just before. It must
// stay within the input, the decompressed stream and the output together,
// plus the Brotli decoder's window (4 MiB at most) and 1 MiB.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');

const { decode } = require('../../index.js');
const { readWoff2 } = require('./helpers/woff2-file.js');

const MiB = 1 << 20;
const MODULE = path.join(__dirname, '../../index.js');
const modules = path.join(__dirname, '../../node_modules');

const FONTS = [
  ['TrueType, glyph-heavy', '@tabler/icons-webfont/dist/fonts/tabler-icons.woff2'],
  ['TrueType', 'source-code-pro/WOFF2/TTF/SourceCodePro-Regular.ttf.woff2'],
  ['CFF', 'source-code-pro/WOFF2/VF/SourceCodeVF-Upright.otf.woff2'],
  ['small TrueType', 'katex/dist/fonts/KaTeX_Size3-Regular.woff2'],
];

// A different font is decoded first, so that the module's code and the
// allocator's first pages are in place and only the decode itself counts.
const child = `
  const fs = require('node:fs');
  const { decode } = require(${JSON.stringify(MODULE)});
  const status = (key) =>
    1024 * Number(new RegExp('^' + key + ':\\\\s+(\\\\d+) kB', 'm').exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
  decode(fs.readFileSync(process.argv[2]));
  const input = fs.readFileSync(process.argv[1]);
  try { fs.writeFileSync('/proc/self/clear_refs', '5'); } catch {}
  const before = status('VmRSS');
  const out = decode(input);
  const growth = status('VmHWM') - before;
  process.stdout.write(JSON.stringify({ growth, length: out.length }));
`;

for (const [kind, file] of FONTS) {
  const fontPath = path.join(modules, file);
  test(`one decode of a ${kind} font stays within its memory bound`, { skip: !fs.existsSync(fontPath) }, (t) => {
    const input = fs.readFileSync(fontPath);
    const { stream } = readWoff2(input);
    const outputLength = decode(input).length;
    const warmUp = path.join(modules, 'katex/dist/fonts/KaTeX_Size4-Regular.woff2');
    const run = spawnSync(process.execPath, ['-e', child, fontPath, warmUp], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const { growth, length } = JSON.parse(run.stdout);
    assert.equal(length, outputLength);
    const bound = input.length + stream.length + outputLength + 4 * MiB + MiB;
    t.diagnostic(`peak +${(growth / MiB).toFixed(2)} MiB, bound ${(bound / MiB).toFixed(2)} MiB`);
    assert.ok(growth <= bound, `peak grew by ${growth} bytes, over the bound of ${bound}`);
  });
}
