#!/usr/bin/env node
'use strict';
// The command line against a plain loop (readFileSync, decode, writeFileSync
// over the same folder in one process), each run as a process of its own
// and timed whole, start-up included: folders of 300 small fonts (copies of
// KaTeX's) and of 300 large ones (copies of DejaVu Sans and Tabler Icons),
// made in a temporary folder. The command runs with UV_THREADPOOL_SIZE=1 and
// with the default pool; each figure is the median of the runs, which take
// turns.
//
// Usage: node scripts/bench-cli.js [--runs=N] [--count=N]

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const modules = path.join(root, 'node_modules');
const args = process.argv.slice(2);
const option = (name, fallback) => Number(args.find((a) => a.startsWith(`--${name}=`))?.split('=')[1] ?? fallback);
const runs = option('runs', 5);
const count = option('count', 300);

const SETS = {
  small: fs.readdirSync(path.join(modules, 'katex/dist/fonts')).filter((f) => f.endsWith('.woff2'))
    .map((f) => path.join(modules, 'katex/dist/fonts', f)),
  large: [
    ...fs.readdirSync(path.join(modules, '@fontsource/dejavu-sans/files')).filter((f) => f.endsWith('.woff2'))
      .map((f) => path.join(modules, '@fontsource/dejavu-sans/files', f)),
    path.join(modules, '@tabler/icons-webfont/dist/fonts/tabler-icons.woff2'),
  ],
};

const PLAIN = `
  const fs = require('node:fs');
  const path = require('node:path');
  const { decode } = require(${JSON.stringify(root)});
  const [dir, out] = process.argv.slice(1);
  fs.mkdirSync(out, { recursive: true });
  for (const name of fs.readdirSync(dir).filter((n) => n.endsWith('.woff2')).sort()) {
    const font = decode(fs.readFileSync(path.join(dir, name)));
    fs.writeFileSync(path.join(out, name.replace(/\\.woff2$/, '.ttf')), font);
  }
`;

const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  const m = v.length >> 1;
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
};

// `env` adds to this process's environment; a value of null removes the
// variable (an empty UV_THREADPOOL_SIZE would give a pool of one thread).
function timed(command, commandArgs, env = {}) {
  const childEnv = { ...process.env, ...env };
  for (const [key, value] of Object.entries(env)) if (value === null) delete childEnv[key];
  const t0 = process.hrtime.bigint();
  const run = spawnSync(command, commandArgs, { env: childEnv, encoding: 'utf8' });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (run.status !== 0) throw new Error(`${command} ${commandArgs.join(' ')}: ${run.stderr}`);
  return ms;
}

function makeFolder(dir, fonts) {
  fs.mkdirSync(dir);
  let bytes = 0;
  for (let i = 0; i < count; i++) {
    const font = fonts[i % fonts.length];
    fs.copyFileSync(font, path.join(dir, `${String(i).padStart(3, '0')}-${path.basename(font)}`));
    bytes += fs.statSync(font).size;
  }
  return bytes;
}

function startup() {
  const cli = path.join(root, 'bin', 'woff2-sfnt.js');
  const times = { 'node -e 0': [], "require('woff2-sfnt')": [], 'woff2-sfnt --version': [] };
  for (let i = 0; i < 11; i++) {
    times['node -e 0'].push(timed(process.execPath, ['-e', '0']));
    times["require('woff2-sfnt')"].push(timed(process.execPath, ['-e', `require(${JSON.stringify(root)})`]));
    times['woff2-sfnt --version'].push(timed(process.execPath, [cli, '--version']));
  }
  console.log('Start-up, median of 11 processes:');
  for (const [label, t] of Object.entries(times)) console.log(`  ${label.padEnd(24)} ${median(t).toFixed(1)} ms`);
}

function main() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-bench-cli-'));
  try {
    startup();
    const cli = path.join(root, 'bin', 'woff2-sfnt.js');
    const ways = {
      'plain loop': (dir, out) => timed(process.execPath, ['-e', PLAIN, dir, out], { UV_THREADPOOL_SIZE: null }),
      'CLI, 1 thread': (dir, out) => timed(process.execPath, [cli, '--out-dir', out, dir], { UV_THREADPOOL_SIZE: '1' }),
      'CLI, default pool': (dir, out) => timed(process.execPath, [cli, '--out-dir', out, dir], { UV_THREADPOOL_SIZE: null }),
    };
    console.log(`\n${count} fonts a folder, fonts per second (median of ${runs} runs, in turn; whole processes)`);
    console.log(`${'folder'.padEnd(22)} ${Object.keys(ways).map((w) => w.padStart(18)).join(' ')} ${'CLI/plain'.padStart(10)} ${'pool/1'.padStart(7)}`);
    for (const [set, fonts] of Object.entries(SETS)) {
      const dir = path.join(tmp, set);
      const bytes = makeFolder(dir, fonts);
      const times = Object.fromEntries(Object.keys(ways).map((w) => [w, []]));
      const names = Object.keys(ways);
      for (let r = 0; r < runs; r++) {
        for (let k = 0; k < names.length; k++) {
          const way = names[(k + r) % names.length];
          const out = path.join(tmp, `out-${set}`);
          fs.rmSync(out, { recursive: true, force: true });
          times[way].push(ways[way](dir, out));
        }
      }
      const fps = Object.fromEntries(names.map((w) => [w, (1000 * count) / median(times[w])]));
      const label = `${set} (${(bytes / count / 1024).toFixed(0)} KB avg)`;
      console.log(`${label.padEnd(22)} ${names.map((w) => fps[w].toFixed(0).padStart(18)).join(' ')}` +
        ` ${(fps['CLI, default pool'] / fps['plain loop']).toFixed(2).padStart(10)}` +
        ` ${(fps['CLI, default pool'] / fps['CLI, 1 thread']).toFixed(2).padStart(7)}`);
    }
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main();
