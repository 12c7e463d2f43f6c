#!/usr/bin/env node
'use strict';
// Decodes the same inputs with two builds of the decoder and counts where
// they agree: identical outputs, identical error texts, and every input
// where they differ. The inputs are the WOFF2 files of the dev dependencies,
// the decode fuzzer's seeds (fuzz/make_seeds.js) and deterministic variants
// of both: bytes flipped, bytes inserted, files cut, and table data damaged
// and compressed again so that the glyf rebuild sees the damage.
//
// Usage: node scripts/compare_decoders.js OLD_DIGEST NEW_DIGEST [--variants=N]
// Each DIGEST is a woff2_decode_digest binary (bench/decode_digest.cc, built
// with -DWOFF2_BUILD_BENCHMARKS=ON) of one build; N defaults to 4000.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');

const { readWoff2 } = require('../test/js/helpers/woff2-file.js');

const root = path.resolve(__dirname, '..');
const [oldDigest, newDigest] = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const variantsArg = process.argv.find((a) => a.startsWith('--variants='));
const variantCount = variantsArg ? Number(variantsArg.split('=')[1]) : 4000;
if (!oldDigest || !newDigest) {
  console.error('usage: node scripts/compare_decoders.js OLD_DIGEST NEW_DIGEST [--variants=N]');
  process.exit(2);
}

function woff2Files(dir) {
  const found = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) found.push(...woff2Files(p));
    else if (e.isFile() && e.name.endsWith('.woff2')) found.push(p);
  }
  return found.sort();
}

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

// Half the time in the header and directories, else anywhere.
const position = (rng, file, streamStart) =>
  (rng.int(2) ? rng.int(Math.min(file.length, streamStart + 16)) : rng.int(file.length));

const mutators = [
  function flip(rng, file, parsed) {
    const out = Buffer.from(file);
    for (let n = 1 + rng.int(4); n > 0; n--) out[position(rng, out, parsed.streamStart)] ^= rng.nonZero();
    return out;
  },
  function insert(rng, file, parsed) {
    const at = position(rng, file, parsed.streamStart);
    const bytes = Buffer.from(Array.from({ length: 1 + rng.int(8) }, rng.byte));
    return Buffer.concat([file.subarray(0, at), bytes, file.subarray(at)]);
  },
  function cut(rng, file, parsed) {
    const at = position(rng, file, parsed.streamStart);
    if (rng.int(2)) return Buffer.from(file.subarray(0, at));
    return Buffer.concat([file.subarray(0, at), file.subarray(at + 1 + rng.int(64))]);
  },
  // Mostly the transformed glyf table and its header of stream sizes.
  function tables(rng, file, parsed) {
    const stream = Buffer.from(parsed.stream);
    const glyf = parsed.entries.find((e) => e.tag === 'glyf' && e.transformed);
    const entry = glyf && rng.int(4) ? glyf : parsed.entries[rng.int(parsed.entries.length)];
    const span = entry.tag === 'glyf' && rng.int(3) === 0 ? Math.min(36, entry.streamLength) : entry.streamLength;
    if (span > 0) {
      for (let n = 1 + rng.int(8); n > 0; n--) stream[entry.streamOffset + rng.int(span)] ^= rng.nonZero();
    }
    const compressed = zlib.brotliCompressSync(stream, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 2 } });
    return Buffer.concat([file.subarray(0, parsed.streamStart), compressed]);
  },
];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-compare-'));
try {
  const corpus = woff2Files(path.join(root, 'node_modules'));
  const seedsDir = path.join(work, 'seeds');
  const made = spawnSync(process.execPath, [path.join(root, 'fuzz', 'make_seeds.js'), seedsDir], { stdio: 'inherit' });
  if (made.status !== 0) throw new Error('fuzz/make_seeds.js failed');
  const seeds = fs.readdirSync(path.join(seedsDir, 'decode_fuzzer')).sort()
    .map((f) => path.join(seedsDir, 'decode_fuzzer', f));

  // Variants of every file that parses, in turn; the large fonts less often,
  // since damaging their tables means compressing them again.
  const sources = [...corpus, ...seeds].map((p) => {
    const file = fs.readFileSync(p);
    try {
      return { file, parsed: readWoff2(file) };
    } catch {
      return null;
    }
  }).filter((s) => s && s.file.length > 48);
  const small = sources.filter((s) => s.file.length < 200000);
  const variantsDir = path.join(work, 'variants');
  fs.mkdirSync(variantsDir);
  const variants = [];
  const rng = random(20);
  for (let i = 0; i < variantCount; i++) {
    const pool = i % 8 === 0 ? sources : small;
    const source = pool[i % pool.length];
    const mutate = mutators[rng.int(mutators.length)];
    const p = path.join(variantsDir, `${String(i).padStart(5, '0')}-${mutate.name}.woff2`);
    fs.writeFileSync(p, mutate(rng, source.file, source.parsed));
    variants.push(p);
  }

  const groups = { 'dev corpus': corpus, 'fuzz seeds': seeds, 'mutated variants': variants };
  const all = Object.values(groups).flat();
  const lines = (digest) => {
    const r = spawnSync(digest, [], { input: all.join('\n') + '\n', maxBuffer: 1 << 28 });
    if (r.status !== 0) throw new Error(`${digest} failed: ${r.stderr}`);
    return r.stdout.toString().trimEnd().split('\n');
  };
  const before = lines(oldDigest);
  const after = lines(newDigest);
  let at = 0;
  let differ = 0;
  for (const [name, files] of Object.entries(groups)) {
    let outputs = 0;
    let errors = 0;
    for (const file of files) {
      const a = before[at];
      const b = after[at++];
      if (a === b && a.startsWith('ok ')) outputs++;
      else if (a === b) errors++;
      else {
        differ++;
        console.log(`differs: ${file}\n  old: ${a}\n  new: ${b}`);
      }
    }
    console.log(`${name}: ${files.length} inputs, ${outputs} identical outputs, ${errors} identical error texts, ` +
      `${files.length - outputs - errors} different`);
  }
  const texts = new Map();
  for (const line of after) if (line.startsWith("error ")) texts.set(line.slice(6), (texts.get(line.slice(6)) ?? 0) + 1);
  console.log(`error texts met: ${[...texts].sort((a, b) => b[1] - a[1]).map(([t, n]) => `${t} (${n})`).join(", ")}`);
  process.exitCode = differ === 0 ? 0 : 1;
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
