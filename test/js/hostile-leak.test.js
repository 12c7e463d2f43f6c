'use strict';
// 20,000 decodes in one process, half of them of broken inputs that fail at
// every stage. Garbage is collected after every thousand, so what stays
// resident is what the decodes failed to free: the resident set after the
// last thousand must match that after the first.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

test('decoding 20,000 inputs, half of them broken, keeps the resident set flat', () => {
  const child = `
    const assert = require('node:assert/strict');
    const fs = require('node:fs');
    const zlib = require('node:zlib');
    const { decode } = require(${JSON.stringify(path.join(__dirname, '../../index.js'))});
    const { buildWoff2 } = require(${JSON.stringify(path.join(__dirname, 'helpers/woff2-file.js'))});

    const font = fs.readFileSync(${JSON.stringify(path.join(__dirname, '../../node_modules/katex/dist/fonts/KaTeX_Size4-Regular.woff2'))});
    const head = Buffer.alloc(54);
    head.writeUInt32BE(0x5f0f3cf5, 12);
    // A transformed glyf of two glyphs whose second contour count is missing:
    // the rebuild fails after writing the first glyph.
    const glyf = Buffer.concat([Buffer.alloc(36), Buffer.from([0, 1, 3, 0x0b, 0x81, 0x0a, 0x64, 0xc8, 0x64, 0, 0, 0, 0, 0])]);
    glyf.writeUInt16BE(2, 4);
    [2, 1, 3, 4, 0, 4, 0].forEach((size, i) => glyf.writeUInt32BE(size, 8 + 4 * i));
    const good = [font, buildWoff2({ tables: [{ tag: 'head', data: head }, { tag: 'name', data: Buffer.alloc(300, 7) }] })];
    // Failures in the header, the directory, the stream, table placement,
    // the glyf rebuild and the finishing step.
    const broken = [
      font.subarray(0, 40),
      font.subarray(0, 60),
      font.subarray(0, font.length - 200),
      buildWoff2({ tables: [{ tag: 'head', data: head }, { tag: 'name', data: Buffer.alloc(50) }], compressed: zlib.brotliCompressSync(head) }),
      buildWoff2({ tables: [{ tag: 'name', data: Buffer.alloc(300, 7) }] }),
      buildWoff2({ tables: [{ tag: 'head', data: head }, { tag: 'glyf', data: glyf, flags: 10 }, { tag: 'loca', flags: 11, origLength: 6 }] }),
    ];
    for (const input of broken) assert.throws(() => decode(input));
    for (const input of good) decode(input);

    const settle = async () => {
      for (let i = 0; i < 3; i++) { global.gc(); await new Promise((r) => setImmediate(r)); }
      return process.memoryUsage().rss;
    };
    (async () => {
      const rss = [];
      for (let thousand = 0; thousand < 20; thousand++) {
        for (let i = 0; i < 1000; i++) {
          if (i % 2 === 0) decode(good[(i >> 1) % good.length]);
          else try { decode(broken[(i >> 1) % broken.length]); } catch {}
        }
        const resident = await settle();
        if (thousand === 0 || thousand === 19) rss.push(resident);
      }
      process.stdout.write(JSON.stringify(rss));
    })();
  `;
  const run = spawnSync(process.execPath, ['--expose-gc', '-e', child], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const [first, last] = JSON.parse(run.stdout);
  const allowed = Math.max(0.1 * first, 16 * 1024 * 1024);
  assert.ok(Math.abs(last - first) <= allowed,
    `resident set ${first} bytes after the first thousand, ${last} after the last`);
});
