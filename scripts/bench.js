#!/usr/bin/env node
'use strict';
// Runs both benchmarks on the dev-dependency font corpus. First the core
// one (bench/decode_bench.cc: decode_woff2 against the Brotli floor, per font
// and as medians, plus the peak memory of one decode), then `decode` through
// JavaScript beside Node's own zlib.brotliDecompressSync of the same stream
// and beside decode_woff2 timed alone in a child process, all in turn, so the
// cost of the binding shows, and the error path beside a plain Error thrown
// and caught.
//
// Usage: node scripts/bench.js [--budget-ms=N] [--js-only]
// N is the time spent per font in each benchmark (default 250).

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { setImmediate: nextTurn } = require('node:timers/promises');
const zlib = require('node:zlib');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build-bench');
const coreBinary = path.join(buildDir, 'bench', 'woff2_bench');
const addonPath = path.join(root, 'build', 'Release', 'woff2_sfnt.node');
const coreJson = path.join(buildDir, 'core-figures.json');

const args = process.argv.slice(2);
const budgetArg = args.find((a) => a.startsWith('--budget-ms='));
const budgetMs = budgetArg ? Number(budgetArg.split("=")[1]) : 250;
const jsOnly = args.includes('--js-only');

function run(command, commandArgs, options = {}) {
  const result = spawnSync(command, commandArgs, { cwd: root, stdio: 'inherit', ...options });
  if (result.status !== 0) {
    console.error(`bench: ${command} ${commandArgs.join(' ')} failed`);
    process.exit(result.status || 1);
  }
}

function median(values) {
  const v = [...values].sort((a, b) => a - b);
  const m = v.length >> 1;
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

const nowNs = () => Number(process.hrtime.bigint());

// The CPU every measurement runs on. Virtual CPUs of one machine can run at
// quite different speeds, so figures taken in two processes compare only
// when both processes run on the same one.
const cpu = String((os.availableParallelism?.() ?? os.cpus().length) - 1);
const pinned = spawnSync('taskset', ['-cp', cpu, String(process.pid)], { stdio: 'ignore' }).status === 0;
const onCpu = (command, commandArgs) => (pinned ? ['taskset', ['-c', cpu, command, ...commandArgs]] : [command, commandArgs]);

function buildAll() {
  run('cmake', ['-S', root, '-B', buildDir, '-DWOFF2_BUILD_BENCHMARKS=ON',
    '-DCMAKE_BUILD_TYPE=Release'], { stdio: ['ignore', 'ignore', 'inherit'] });
  run('cmake', ['--build', buildDir, '-j', String(os.availableParallelism?.() ?? os.cpus().length),
    '--target', 'woff2_bench'], { stdio: ['ignore', 'ignore', 'inherit'] });
  // The module must be built from the same sources as the core benchmark.
  run('npx', ['cmake-js', 'compile'], { stdio: ['ignore', 'ignore', 'inherit'] });
}

// The core decoder in a child process, serving blocks of timed decodes over
// two named pipes, so that its figures can be taken in turn with this
// process's own, under the same state of the machine.
class CoreServer {
  constructor(fonts) {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-bench-'));
    const requests = path.join(this.dir, 'requests');
    const answers = path.join(this.dir, 'answers');
    run('mkfifo', [requests, answers]);
    this.child = spawn(...onCpu(coreBinary, [`--serve=${requests},${answers}`, ...fonts.map((f) => f.path)]),
      { stdio: 'inherit' });
    this.requests = fs.openSync(requests, 'w');
    this.answers = fs.openSync(answers, 'r');
    this.pending = '';
  }

  // The times of `count` decodes of font `index`, in nanoseconds.
  decode(index, count) {
    fs.writeSync(this.requests, `${index} ${count}\n`);
    const buffer = Buffer.alloc(1 << 16);
    while (!this.pending.includes('\n')) {
      const n = fs.readSync(this.answers, buffer, 0, buffer.length, null);
      if (n === 0) throw new Error('core benchmark ended early');
      this.pending += buffer.toString('latin1', 0, n);
    }
    const end = this.pending.indexOf('\n');
    const line = this.pending.slice(0, end);
    this.pending = this.pending.slice(end + 1);
    return line.split(' ').map(Number);
  }

  close() {
    fs.closeSync(this.requests);
    fs.closeSync(this.answers);
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// Runs the timers in turn, a block of calls each, until the budget is
// spent, and gives the median of each in nanoseconds. Each timer takes a
// call count and gives that many times. Blocks rather than single calls,
// since each decoder's tables evict the other's from the caches and the
// first call after a switch pays for it; the first round only warms up.
async function inTurn(timers, budget) {
  const block = 16;
  const times = timers.map(() => []);
  const end = nowNs() + budget * 1e6;
  for (let round = 0; (nowNs() < end || times[0].length < 64) && times[0].length < 20000; round++) {
    for (let t = 0; t < timers.length; t++) {
      const k = (t + round) % timers.length;
      const got = await timers[k](block);
      if (round > 0) times[k].push(...got);
    }
  }
  return times.map(median);
}

// Times `count` calls of `f`, one by one. Between calls the event loop
// turns, as in an application: the module frees a dropped output in a
// finalizer that Node runs from the event loop, so without the turn every
// call would decode into fresh memory.
async function timeCalls(f, count) {
  const times = [];
  for (let i = 0; i < count; i++) {
    const t0 = nowNs();
    f();
    times.push(nowNs() - t0);
    await nextTurn();
  }
  return times;
}

// The same for short calls: each sample is a batch of `batch` calls.
function interleavedBatches(a, b, batch, samples) {
  const time = (f) => {
    const t0 = nowNs();
    for (let i = 0; i < batch; i++) f();
    return (nowNs() - t0) / batch;
  };
  time(a); time(b);
  const ta = [];
  const tb = [];
  for (let s = 0; s < samples; s++) {
    if (s % 2 === 0) { ta.push(time(a)); tb.push(time(b)); } else { tb.push(time(b)); ta.push(time(a)); }
  }
  return [median(ta), median(tb)];
}

function pad(value, width) {
  return String(value).padStart(width);
}

async function jsBenchmark(core) {
  const { decode } = require(addonPath);
  console.log('\nThrough JavaScript: decode beside zlib.brotliDecompressSync of the same stream');
  console.log(`${'font'.padEnd(44)} ${pad('in KB', 7)} ${pad('core us', 9)} ${pad('decode us', 10)}` +
    ` ${pad('binding', 8)} ${pad('node brotli us', 15)} ${pad('decode/node', 12)}`);
  const overheads = [];
  const versusNode = { TrueType: [], CFF: [], collection: [] };
  const server = new CoreServer(core.fonts);
  for (const [index, font] of core.fonts.entries()) {
    const input = fs.readFileSync(font.path);
    const stream = input.subarray(font.stream_start);
    let sink;
    const [coreNs, jsNs, nodeNs] = await inTurn([
      (n) => server.decode(index, n),
      (n) => timeCalls(() => { sink = decode(input); }, n),
      (n) => timeCalls(() => { sink = zlib.brotliDecompressSync(stream); }, n),
    ], budgetMs);
    if (sink === undefined) throw new Error('nothing decoded');
    const overhead = jsNs / coreNs - 1;
    if (font.input >= 20 * 1024) overheads.push(overhead);
    versusNode[font.kind].push(jsNs / nodeNs);
    const name = path.basename(path.dirname(font.path)) + '/' + path.basename(font.path);
    console.log(`${name.padEnd(44)} ${pad((font.input / 1024).toFixed(1), 7)}` +
      ` ${pad((coreNs / 1000).toFixed(1), 9)} ${pad((jsNs / 1000).toFixed(1), 10)}` +
      ` ${pad(`${overhead >= 0 ? '+' : ''}${(100 * overhead).toFixed(1)}%`, 8)}` +
      ` ${pad((nodeNs / 1000).toFixed(1), 15)} ${pad((jsNs / nodeNs).toFixed(3), 12)}`);
  }

  server.close();

  // The error path: a 10-byte input fails at once with "Truncated header".
  const tiny = Buffer.alloc(10);
  let caught;
  const [errorNs, plainNs] = interleavedBatches(
    () => { try { decode(tiny); } catch (e) { caught = e; } },
    () => { try { throw new Error('Truncated header'); } catch (e) { caught = e; } },
    500, 201);
  if (!(caught instanceof Error)) throw new Error('nothing thrown');

  console.log('\nBinding cost over the core decode, fonts of 20 KB and more:');
  console.log(`  median ${(100 * median(overheads)).toFixed(1)}%, largest ` +
    `${(100 * Math.max(...overheads)).toFixed(1)}% over ${overheads.length} fonts`);
  console.log('Median decode / zlib.brotliDecompressSync through JavaScript:');
  for (const [kind, ratios] of Object.entries(versusNode)) {
    if (ratios.length) console.log(`  ${kind.padEnd(10)} ${ratios.length} fonts  ${median(ratios).toFixed(3)}`);
  }
  console.log(`Error path (10-byte input): decode ${errorNs.toFixed(0)} ns, plain Error thrown ` +
    `and caught ${plainNs.toFixed(0)} ns, ratio ${(errorNs / plainNs).toFixed(2)}`);
}

async function main() {
  const started = Date.now();
  buildAll();
  if (!jsOnly || !fs.existsSync(coreJson)) {
    console.log('Core: decode_woff2 against the Brotli floor (one-call decompression of the same stream)');
    run(...onCpu(coreBinary, ['--summary_only', '--peak_memory', `--budget_ms=${budgetMs}`, `--json=${coreJson}`]));
  }
  await jsBenchmark(JSON.parse(fs.readFileSync(coreJson, 'utf8')));
  console.log(`\nbench finished in ${((Date.now() - started) / 1000).toFixed(0)} s`);
}

main();
