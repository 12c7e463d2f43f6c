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

const { readWoff2 } = require('../test/js/helpers/woff2-file.js');
const { random, mutators: byName } = require('../test/js/helpers/mutations.js');

const mutators = Object.entries(byName);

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
    const [name, mutate] = mutators[rng.int(mutators.length)];
    const p = path.join(variantsDir, `${String(i).padStart(5, '0')}-${name}.woff2`);
    fs.writeFileSync(p, mutate(rng, source));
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
