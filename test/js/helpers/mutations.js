'use strict';
// Deterministic damage to WOFF2 files, for the mutation tests and the
// decoder comparison script: bytes flipped, inserted and cut, and table
// data damaged and compressed again so that the glyf rebuild sees it. Each
// mutator takes a seeded generator and { file, parsed } (parsed by
// readWoff2) and gives a new file.

const zlib = require('node:zlib');

// A small seeded generator, so that every run tries the same inputs.
function random(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  return { int, byte: () => int(256), nonZero: () => 1 + int(255) };
}

// Where a byte is worth changing: half the time in the header and
// directories, else anywhere.
function position(rng, file, streamStart) {
  return rng.int(2) ? rng.int(Math.min(file.length, streamStart + 16)) : rng.int(file.length);
}

const mutators = {
  flip(rng, { file, parsed }) {
    const out = Buffer.from(file);
    for (let n = 1 + rng.int(4); n > 0; n--) out[position(rng, out, parsed.streamStart)] ^= rng.nonZero();
    return out;
  },
  insert(rng, { file, parsed }) {
    const at = position(rng, file, parsed.streamStart);
    const bytes = Buffer.from(Array.from({ length: 1 + rng.int(8) }, rng.byte));
    return Buffer.concat([file.subarray(0, at), bytes, file.subarray(at)]);
  },
  cut(rng, { file, parsed }) {
    const at = position(rng, file, parsed.streamStart);
    if (rng.int(2)) return Buffer.from(file.subarray(0, at));
    return Buffer.concat([file.subarray(0, at), file.subarray(at + 1 + rng.int(64))]);
  },
  // Damages the decompressed table data, mostly the transformed glyf table
  // and its header of stream sizes, and compresses it again.
  tables(rng, { file, parsed }) {
    const stream = Buffer.from(parsed.stream);
    const glyf = parsed.entries.find((e) => e.tag === 'glyf' && e.transformed);
    const entry = glyf && rng.int(4) ? glyf : parsed.entries[rng.int(parsed.entries.length)];
    const span = entry.tag === 'glyf' && rng.int(3) === 0 ? Math.min(36, entry.streamLength) : entry.streamLength;
    if (span > 0) {
      for (let n = 1 + rng.int(8); n > 0; n--) stream[entry.streamOffset + rng.int(span)] ^= rng.nonZero();
    }
    const compressed = zlib.brotliCompressSync(stream, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 4 } });
    return Buffer.concat([file.subarray(0, parsed.streamStart), compressed]);
  },
};

module.exports = { random, mutators };
