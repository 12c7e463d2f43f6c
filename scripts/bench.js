#!/usr/bin/env node
'use strict';
// Runs both benchmarks on the dev-dependency font corpus. First the core
// one (bench/decode_bench.cc: decode_woff2 against the Brotli floor, per font
// and as medians, plus the peak memory of one decode), then `decode` through
// JavaScript against a floor of its own (bench/js_floor: the same Brotli
// library decompressing the stream in one call into a new buffer handed to
// JavaScript) and beside decode_woff2 timed alone in a child process, all in
// turn, with the page faults and garbage collection each call brings, and
// the error path beside a plain Error thrown and caught.
//
// With --wasm it runs instead the WebAssembly module (prebuilds/wasm, built by
// scripts/build-wasm.sh) against the native module with its run-time kernel
// choice and against a native build with the generic kernel, in turn in this
// process; then its encode against the native encode on a few dev fonts at
// quality 11 and 5, alternating call by call (--wasm-encode: that part only).
//
// Last, decodeAsync awaited one call at a time on a 1 KB font, over decode,
// against a no-op round trip through the same thread pool (crypto.randomFill
// over randomFillSync, 16 bytes), all four in turn (six with a baseline
// module); --async-only runs this part alone.
//
// Usage: node scripts/bench.js [--budget-ms=N] [--js-only | --wasm | --wasm-encode | --async-only]
//                               [--baseline=MODULE] [--processes=P]
// N is the time spent per font in each benchmark (default 250). MODULE, a
// woff2_sfnt.node of another build, is timed in turn with the rest, so that
// two builds compare under the same state of the machine. Outputs of 1 MiB
// or more are then timed in P fresh processes each (default 10), and the
// peak memory of one decode of each font above 100 KB taken in a fresh
// process beside the floor's.

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { PerformanceObserver, performance } = require('node:perf_hooks');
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
const wasmOnly = args.includes('--wasm');
const wasmEncodeOnly = args.includes('--wasm-encode');
const asyncOnly = args.includes('--async-only');
const baselineArg = args.find((a) => a.startsWith('--baseline='));
const freshArg = args.find((a) => a.startsWith('--processes='));
const baselinePath = baselineArg ? path.resolve(baselineArg.split('=')[1]) : null;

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

const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;

const nowNs = () => Number(process.hrtime.bigint());

// The CPU every measurement runs on. Virtual CPUs of one machine can run at
// quite different speeds, so figures taken in two processes compare only
// when both processes run on the same one.
const cpu = String((os.availableParallelism?.() ?? os.cpus().length) - 1);
// The thread-pool round trip is measured unpinned, as applications run it.
const pinned = !asyncOnly && spawnSync('taskset', ['-cp', cpu, String(process.pid)], { stdio: 'ignore' }).status === 0;
const onCpu = (command, commandArgs) => (pinned ? ['taskset', ['-c', cpu, command, ...commandArgs]] : [command, commandArgs]);

function buildAll() {
  run('cmake', ['-S', root, '-B', buildDir, '-DWOFF2_BUILD_BENCHMARKS=ON',
    '-DCMAKE_BUILD_TYPE=Release', `-DWOFF2_NODE_API_INCLUDE=${require('node-api-headers').include_dir}`],
  { stdio: ['ignore', 'ignore', 'inherit'] });
  run('cmake', ['--build', buildDir, '-j', String(os.availableParallelism?.() ?? os.cpus().length),
    '--target', 'woff2_bench', 'woff2_js_floor'], { stdio: ['ignore', 'ignore', 'inherit'] });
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
// call count, and whether the block counts, and gives that many times. Blocks rather than single calls,
// since each decoder's tables evict the other's from the caches and the
// first call after a switch pays for it; the first round only warms up.
async function inTurn(timers, budget) {
  const block = 16;
  const times = timers.map(() => []);
  const end = nowNs() + budget * 1e6;
  for (let round = 0; (nowNs() < end || times[0].length < 64) && times[0].length < 20000; round++) {
    for (let t = 0; t < timers.length; t++) {
      const k = (t + round) % timers.length;
      const got = await timers[k](block, round > 0);
      if (round > 0) times[k].push(...got);
    }
  }
  return times.map(median);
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

const floorAddonPath = path.join(buildDir, 'bench', 'woff2_js_floor.node');

const minorFaults = () => process.resourceUsage().minorPageFault;

// Garbage collections as the runtime reports them, in the timeline of
// performance.now(), so that each can be laid to the block it ran in.
const gcEntries = [];
new PerformanceObserver((list) => { gcEntries.push(...list.getEntries()); }).observe({ entryTypes: ['gc'] });

// A timer of calls made in this process: besides the time of each call it
// keeps the minor page faults each call took (read outside the timed span)
// and the spans of its blocks, to which collections are laid afterwards.
function callTimer(f) {
  const timer = { faults: [], blocks: [], calls: 0 };
  timer.run = async (count, counted) => {
    const times = [];
    const began = performance.now();
    for (let i = 0; i < count; i++) {
      const f0 = minorFaults();
      const t0 = nowNs();
      f();
      const t1 = nowNs();
      const f1 = minorFaults();
      times.push(t1 - t0);
      if (counted) timer.faults.push(f1 - f0);
      // The event loop turns between calls, as in an application: results
      // are freed by finalizers that Node runs from it.
      await nextTurn();
    }
    if (counted) {
      timer.blocks.push([began, performance.now()]);
      timer.calls += count;
    }
    return times;
  };
  // Microseconds of collection per call, and collections per 1000 calls,
  // over the counted blocks.
  timer.gc = () => {
    let ms = 0;
    let n = 0;
    for (const e of gcEntries) {
      if (timer.blocks.some(([a, b]) => e.startTime >= a && e.startTime < b)) {
        ms += e.duration;
        n++;
      }
    }
    return { usPerCall: (1000 * ms) / timer.calls, perThousand: (1000 * n) / timer.calls };
  };
  return timer;
}

const kb = (bytes) => (bytes / 1024).toFixed(1);
const us = (ns) => (ns / 1000).toFixed(1);
const fontName = (font) => path.basename(path.dirname(font.path)) + '/' + path.basename(font.path);

// Input size bands of the summary table, in KB.
const bands = [[0, 10], [10, 20], [20, 50], [50, 100], [100, 200], [200, 500], [500, Infinity]];
const bandName = ([lo, hi]) => (hi === Infinity ? `>=${lo}KB` : `${lo}-${hi}KB`);

async function jsBenchmark(core) {
  const { decode } = require(addonPath);
  const { decompress } = require(floorAddonPath);
  const baseline = baselinePath ? require(baselinePath).decode : null;
  console.log('\nThrough JavaScript: decode against the floor, a Brotli-only addon that decompresses the');
  console.log('same stream in one call into a new buffer handed to JavaScript (from malloc; "fresh": new');
  console.log('pages of its own), and beside the core decoder in a child process, all in turn');
  console.log(`${'font'.padEnd(44)} ${pad('in KB', 7)} ${pad('out KB', 7)} ${pad('floor us', 9)}` +
    ` ${pad('decode us', 10)} ${pad('ratio', 6)} ${pad('fresh us', 9)} ${pad('/fresh', 7)}` +
    ` ${pad('core us', 8)} ${pad('binding', 8)}${baseline ? ` ${pad('baseline', 8)}` : ''}`);
  const rows = [];
  const server = new CoreServer(core.fonts);
  for (const [index, font] of core.fonts.entries()) {
    const input = fs.readFileSync(font.path);
    const size = zlib.brotliDecompressSync(input.subarray(font.stream_start)).length;
    let sink;
    const decoder = callTimer(() => { sink = decode(input); });
    const floor = callTimer(() => { sink = decompress(input, font.stream_start, size, false); });
    const fresh = callTimer(() => { sink = decompress(input, font.stream_start, size, true); });
    const before = callTimer(() => { sink = baseline(input); });
    const [coreNs, decodeNs, floorNs, freshNs, baselineNs] = await inTurn([
      (n) => server.decode(index, n),
      decoder.run,
      floor.run,
      fresh.run,
      ...(baseline ? [before.run] : []),
    ], budgetMs);
    if (sink === undefined) throw new Error('nothing decoded');
    // Let the observer hand over the last collections.
    await nextTurn();
    await nextTurn();
    const row = {
      font, name: fontName(font), coreNs, decodeNs, floorNs, freshNs,
      ratio: decodeNs / floorNs,
      freshRatio: decodeNs / freshNs,
      binding: decodeNs / coreNs - 1,
      baselineRatio: baseline ? baselineNs / floorNs : null,
      faults: [decoder, floor, fresh].map((t) => mean(t.faults)),
      gc: [decoder, floor, fresh].map((t) => t.gc()),
    };
    gcEntries.length = 0;
    rows.push(row);
    console.log(`${row.name.padEnd(44)} ${pad(kb(font.input), 7)} ${pad(kb(font.output), 7)}` +
      ` ${pad(us(floorNs), 9)} ${pad(us(decodeNs), 10)} ${pad(row.ratio.toFixed(3), 6)}` +
      ` ${pad(us(freshNs), 9)} ${pad(row.freshRatio.toFixed(3), 7)} ${pad(us(coreNs), 8)}` +
      ` ${pad(`${row.binding >= 0 ? '+' : ''}${(100 * row.binding).toFixed(1)}%`, 8)}` +
      (baseline ? ` ${pad(row.baselineRatio.toFixed(3), 8)}` : ''));
  }
  server.close();

  console.log('\nFresh pages and garbage collection, per call (mean minor page faults; collection');
  console.log('time and count laid to the blocks they ran in):');
  console.log(`${'font'.padEnd(44)} ${pad('faults:', 8)} ${pad('decode', 6)} ${pad('floor', 6)}` +
    ` ${pad('fresh', 6)}   ${pad('gc us/call:', 11)} ${pad('decode', 6)} ${pad('floor', 6)} ${pad('fresh', 6)}` +
    `   ${pad('gc/1000 calls:', 14)} ${pad('decode', 6)} ${pad('floor', 6)}`);
  for (const row of rows) {
    console.log(`${row.name.padEnd(44)} ${pad('', 8)} ${row.faults.map((f) => pad(f.toFixed(0), 6)).join(' ')}` +
      `   ${pad('', 11)} ${row.gc.map((g) => pad(g.usPerCall.toFixed(1), 6)).join(' ')}` +
      `   ${pad('', 14)} ${pad(row.gc[0].perThousand.toFixed(0), 6)} ${pad(row.gc[1].perThousand.toFixed(0), 6)}`);
  }

  // One first touch of a 4 KiB page, in microseconds: the fresh floor's
  // time over the floor's per extra fault, the median over the fonts where
  // the fresh floor takes 20 faults or more beyond it.
  const faultUs = median(rows.filter((r) => r.faults[2] - r.faults[1] >= 20)
    .map((r) => (r.freshNs - r.floorNs) / 1000 / (r.faults[2] - r.faults[1])));
  // What the decode's faults and collections beyond the floor's cost, in %
  // of the floor.
  const pagesShare = (r) => (100 * (r.faults[0] - r.faults[1]) * faultUs * 1000) / r.floorNs;
  const gcShare = (r) => (100 * (r.gc[0].usPerCall - r.gc[1].usPerCall) * 1000) / r.floorNs;
  const percent = (x) => `${x >= 0 ? '+' : ''}${x.toFixed(1)}`;
  const line = (label, group) => {
    const of = (f) => median(group.map(f));
    const was = baseline ? ` ${pad(of((r) => r.baselineRatio).toFixed(3), 8)}` +
      ` ${pad(Math.max(...group.map((r) => r.baselineRatio)).toFixed(3), 7)}` : '';
    console.log(`  ${label.padEnd(13)} ${pad(group.length, 5)} ${pad(of((r) => r.ratio).toFixed(3), 7)}` +
      ` ${pad(Math.max(...group.map((r) => r.ratio)).toFixed(3), 7)}` +
      ` ${pad(of((r) => r.freshRatio).toFixed(3), 8)} ${pad(`${percent(100 * of((r) => r.binding))}%`, 8)}` +
      ` ${pad(of((r) => r.faults[0]).toFixed(0), 7)} ${pad(of((r) => r.faults[1]).toFixed(0), 6)}` +
      ` ${pad(of((r) => r.faults[2]).toFixed(0), 6)} ${pad(percent(of(pagesShare)), 7)}` +
      ` ${pad(of((r) => r.gc[0].usPerCall).toFixed(1), 7)} ${pad(of((r) => r.gc[1].usPerCall).toFixed(1), 6)}` +
      ` ${pad(percent(of(gcShare)), 6)}${was}`);
  };
  const header = `  ${''.padEnd(13)} ${pad('fonts', 5)} ${pad('median', 7)} ${pad('worst', 7)}` +
    ` ${pad('/fresh', 8)} ${pad('binding', 8)} ${pad('faults', 7)} ${pad('floor', 6)} ${pad('fresh', 6)}` +
    ` ${pad('pages%', 7)} ${pad('gc us', 7)} ${pad('floor', 6)} ${pad('gc%', 6)}` +
    (baseline ? ` ${pad('baseline', 8)} ${pad('worst', 7)}` : '');
  console.log('\ndecode / floor through JavaScript, medians over fonts. binding: decode over the core;');
  console.log('faults per call: decode, floor, fresh floor; pages%: the decode\'s faults beyond the');
  console.log(`floor's at ${faultUs.toFixed(2)} us each (fresh floor over floor per fault), in % of the floor;`);
  console.log('gc: microseconds of collection per call, decode and floor; gc%: the difference in % of the floor');
  console.log(header);
  for (const kind of ['TrueType', 'CFF', 'collection']) {
    const group = rows.filter((r) => r.font.kind === kind);
    if (group.length) line(kind, group);
  }
  console.log('By input size and kind:');
  console.log(header);
  for (const band of bands) {
    for (const [kind, short] of [['TrueType', 'TT'], ['CFF', 'CFF'], ['collection', 'TTC']]) {
      const group = rows.filter((r) => r.font.kind === kind && r.font.input >= band[0] * 1024 &&
        r.font.input < band[1] * 1024);
      if (group.length) line(`${bandName(band)} ${short}`, group);
    }
  }

  // The error path: a 10-byte input fails at once with "Truncated header".
  const tiny = Buffer.alloc(10);
  let caught;
  const [errorNs, plainNs] = interleavedBatches(
    () => { try { decode(tiny); } catch (e) { caught = e; } },
    () => { try { throw new Error('Truncated header'); } catch (e) { caught = e; } },
    500, 201);
  if (!(caught instanceof Error)) throw new Error('nothing thrown');
  console.log(`Error path (10-byte input): decode ${errorNs.toFixed(0)} ns, plain Error thrown ` +
    `and caught ${plainNs.toFixed(0)} ns, ratio ${(errorNs / plainNs).toFixed(2)}`);
}

// The dev-dependency corpus, as the core benchmark scans it.
function corpus() {
  const dirs = ['katex/dist/fonts', 'source-code-pro/WOFF2', '@tabler/icons-webfont/dist/fonts',
    'remixicon/fonts', '@phosphor-icons/web/src', '@fontsource/dejavu-sans/files'];
  return dirs.flatMap((dir) => {
    const full = path.join(root, 'node_modules', dir);
    return fs.readdirSync(full, { recursive: true }).filter((f) => f.endsWith('.woff2')).map((f) => path.join(full, f));
  }).sort();
}

// decode of the WebAssembly module against the native module (its own kernel
// choice) and a native build with the generic kernel, per font and as
// medians by kind, with the limits the module is held to.
async function wasmBenchmark() {
  const genericDir = path.join(root, 'build-bench-generic');
  run('npx', ['cmake-js', 'compile', '-O', genericDir, '--CDWOFF2_GLYF_KERNEL=generic'],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  const wasmPath = path.join(root, 'prebuilds', 'wasm', 'woff2_sfnt.cjs');
  if (!fs.existsSync(wasmPath)) {
    console.error('bench: build the WebAssembly module first (scripts/build-wasm.sh)');
    process.exit(1);
  }
  const native = require(addonPath);
  const generic = require(path.join(genericDir, 'Release', 'woff2_sfnt.node'));
  const wasm = require(wasmPath);
  const KINDS = { '00010000': 'TrueType', '4f54544f': 'CFF', '74746366': 'collection' };
  console.log(`WebAssembly decode against native decode (kernel ${native.kernel}) and native with the ` +
    'generic kernel, in turn in one process; medians of the calls');
  console.log(`${'font'.padEnd(44)} ${pad('in KB', 7)} ${pad('out KB', 7)} ${pad('native us', 10)}` +
    ` ${pad('generic us', 10)} ${pad('wasm us', 9)} ${pad('/native', 8)} ${pad('/generic', 8)}`);
  const rows = [];
  for (const file of corpus()) {
    const input = fs.readFileSync(file);
    const expected = native.decode(input);
    if (!wasm.decode(input).equals(expected)) throw new Error(`${file}: the WebAssembly module's bytes differ`);
    let sink;
    const timers = [native, generic, wasm].map((m) => callTimer(() => { sink = m.decode(input); }));
    const [nativeNs, genericNs, wasmNs] = await inTurn(timers.map((t) => t.run), budgetMs);
    if (sink === undefined) throw new Error('nothing decoded');
    const row = {
      name: fontName({ path: file }), kind: KINDS[expected.toString('hex', 0, 4)], input: input.length,
      output: expected.length, nativeNs, genericNs, wasmNs,
      ratio: wasmNs / nativeNs, genericRatio: wasmNs / genericNs,
    };
    rows.push(row);
    console.log(`${row.name.padEnd(44)} ${pad(kb(row.input), 7)} ${pad(kb(row.output), 7)} ${pad(us(nativeNs), 10)}` +
      ` ${pad(us(genericNs), 10)} ${pad(us(wasmNs), 9)} ${pad(row.ratio.toFixed(3), 8)} ${pad(row.genericRatio.toFixed(3), 8)}`);
  }
  console.log(`
wasm / native, medians over fonts (module ${fs.statSync(wasmPath.replace(/cjs$/, 'wasm')).size} bytes):`);
  console.log(`  ${''.padEnd(24)} ${pad('fonts', 5)} ${pad('median', 7)} ${pad('worst', 7)} ${pad('/generic', 9)} ${pad('worst', 7)}`);
  const line = (label, group) => console.log(`  ${label.padEnd(24)} ${pad(group.length, 5)}` +
    ` ${pad(median(group.map((r) => r.ratio)).toFixed(3), 7)} ${pad(Math.max(...group.map((r) => r.ratio)).toFixed(3), 7)}` +
    ` ${pad(median(group.map((r) => r.genericRatio)).toFixed(3), 9)}` +
    ` ${pad(Math.max(...group.map((r) => r.genericRatio)).toFixed(3), 7)}`);
  for (const kind of ['TrueType', 'CFF', 'collection']) {
    const group = rows.filter((r) => r.kind === kind);
    if (group.length) line(kind, group);
  }
  const large = rows.filter((r) => r.kind === 'TrueType' && r.output >= 1 << 20);
  if (large.length) line('TrueType, output >= 1 MiB', large);
  const trueType = median(rows.filter((r) => r.kind === 'TrueType').map((r) => r.ratio));
  const cff = median(rows.filter((r) => r.kind === 'CFF').map((r) => r.ratio));
  const over = rows.filter((r) => r.output >= 1 << 20 && r.ratio > trueType + 0.1);
  console.log(`Targets: TrueType median ${trueType.toFixed(3)} <= 1.5 ${trueType <= 1.5 ? 'met' : 'MISSED'}; ` +
    `CFF median ${cff.toFixed(3)} <= 1.3 ${cff <= 1.3 ? 'met' : 'MISSED'}; outputs of 1 MiB or more above ` +
    `${(trueType + 0.1).toFixed(3)}: ${over.length ? over.map((r) => `${r.name} ${r.ratio.toFixed(3)}`).join(', ') : 'none'}`);
}

// encode of the WebAssembly module against the native module's, on a
// TrueType and a CFF font of each size the dev packages have, at quality 11
// and 5: one call of each in turn, the order swapped every round, medians.
function wasmEncodeBenchmark() {
  const wasmPath = path.join(root, 'prebuilds', 'wasm', 'woff2_sfnt.cjs');
  if (!fs.existsSync(wasmPath)) {
    console.error('bench: build the WebAssembly module first (scripts/build-wasm.sh)');
    process.exit(1);
  }
  const native = require(addonPath);
  const wasm = require(wasmPath);
  const fonts = [
    'katex/dist/fonts/KaTeX_Size3-Regular.ttf', 'katex/dist/fonts/KaTeX_Main-Regular.ttf',
    'source-code-pro/OTF/SourceCodePro-Regular.otf', 'remixicon/fonts/remixicon.ttf',
    '@tabler/icons-webfont/dist/fonts/tabler-icons.ttf',
  ];
  console.log('\nWebAssembly encode against native encode, one call of each in turn; medians of the calls');
  console.log(`${'font'.padEnd(44)} ${pad('in KB', 7)} ${pad('quality', 7)} ${pad('calls', 5)}` +
    ` ${pad('native ms', 10)} ${pad('wasm ms', 9)} ${pad('/native', 8)}`);
  const ratios = { 11: [], 5: [] };
  for (const font of fonts) {
    const input = fs.readFileSync(path.join(root, 'node_modules', font));
    for (const quality of [11, 5]) {
      const options = { quality };
      if (!wasm.encode(input, options).equals(native.encode(input, options))) {
        throw new Error(`${font}: the WebAssembly module's bytes differ at quality ${quality}`);
      }
      // About two seconds of calls at quality 11, at least 7 of each.
      const t0 = nowNs();
      native.encode(input, options);
      const calls = Math.max(7, Math.min(101, Math.round((quality === 11 ? 1e9 : 3e8) / (nowNs() - t0))));
      const [nativeNs, wasmNs] = interleavedBatches(() => native.encode(input, options),
        () => wasm.encode(input, options), 1, calls);
      ratios[quality].push(wasmNs / nativeNs);
      console.log(`${font.split('/').pop().padEnd(44)} ${pad(kb(input.length), 7)} ${pad(quality, 7)} ${pad(calls, 5)}` +
        ` ${pad((nativeNs / 1e6).toFixed(1), 10)} ${pad((wasmNs / 1e6).toFixed(1), 9)} ${pad((wasmNs / nativeNs).toFixed(3), 8)}`);
    }
  }
  console.log(`wasm / native encode, median over the fonts: quality 11 ${median(ratios[11]).toFixed(3)}, ` +
    `quality 5 ${median(ratios[5]).toFixed(3)} (module ${fs.statSync(wasmPath.replace(/cjs$/, 'wasm')).size} bytes)`);
}

// A WOFF2 file of about 1 KB: a head table and a name table of words.
function smallFont() {
  const { buildWoff2 } = require('../test/js/helpers/woff2-file.js');
  const head = Buffer.alloc(54);
  head.writeUInt32BE(0x00010000, 0);
  head.writeUInt32BE(0x5f0f3cf5, 12);
  let seed = 1;
  const next = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff);
  const words = ['glyph', 'font', 'regular', 'bold', 'copyright', 'version', 'name', 'table'];
  const name = Buffer.from(Array.from({ length: 800 }, () => words[next() % 8] + (next() % 100)).join(' '));
  return buildWoff2({ tables: [{ tag: 'head', data: head }, { tag: 'name', data: name }] });
}

// decodeAsync's cost over decode against the pool's own round trip, in
// microseconds: the calls in turn, each awaited alone, in an order shuffled
// from round to round. Each round gives one pair of differences,
// (decodeAsync - decode) - (randomFill - randomFillSync); the figure is
// their median, beside the difference of the four medians. With a baseline
// module its decodeAsync and decode are timed in the same rounds.
async function asyncRoundTrip(modulePath = addonPath) {
  const crypto = require('node:crypto');
  const font = smallFont();
  const bytes = Buffer.alloc(16);
  const builds = [['this build', require(modulePath)]];
  if (baselinePath) builds.push(['baseline', require(baselinePath)]);
  const calls = {
    randomFill: () => new Promise((resolve, reject) => {
      crypto.randomFill(bytes, (error) => (error ? reject(error) : resolve()));
    }),
    randomFillSync: async () => crypto.randomFillSync(bytes),
  };
  for (const [label, { decode, decodeAsync }] of builds) {
    calls[`decodeAsync ${label}`] = () => decodeAsync(font);
    calls[`decode ${label}`] = async () => decode(font);
  }
  const names = Object.keys(calls);
  const times = Object.fromEntries(names.map((n) => [n, []]));
  const load = os.loadavg();
  const end = nowNs() + budgetMs * 20e6;
  // A fresh order each round: a call that turns the event loop runs the
  // finalizers of the results before it, so a fixed order would charge
  // each call for its neighbour.
  let seed = 12345;
  const order = [...names];
  for (let round = 0; round < 500 || (nowNs() < end && round < 40000); round++) {
    const took = {};
    for (let k = order.length - 1; k > 0; k--) {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      const j = seed % (k + 1);
      [order[k], order[j]] = [order[j], order[k]];
    }
    for (const name of order) {
      const t0 = nowNs();
      await calls[name]();
      took[name] = nowNs() - t0;
    }
    if (round >= 100) for (const n of names) times[n].push(took[n]);
  }
  const m = Object.fromEntries(names.map((n) => [n, median(times[n]) / 1000]));
  const noop = m.randomFill - m.randomFillSync;
  const loadAfter = os.loadavg();
  console.log(`\ndecodeAsync awaited one at a time, ${font.length}-byte font (${builds[0][1].decode(font).length} out), ` +
    `${times.randomFill.length} rounds, medians in us; load average ${load[0].toFixed(1)} before, ` +
    `${loadAfter[0].toFixed(1)} after, on ${os.availableParallelism?.() ?? os.cpus().length} CPUs:`);
  console.log(`  randomFill ${m.randomFill.toFixed(1)}, randomFillSync ${m.randomFillSync.toFixed(1)}: ` +
    `round trip ${noop.toFixed(1)}`);
  const beyond = {};
  for (const [label] of builds) {
    const a = m[`decodeAsync ${label}`];
    const d = m[`decode ${label}`];
    const pairs = times.randomFill.map((_, i) => (times[`decodeAsync ${label}`][i] - times[`decode ${label}`][i]) -
      (times.randomFill[i] - times.randomFillSync[i]));
    beyond[label] = median(pairs) / 1000;
    console.log(`  ${label}: decodeAsync ${a.toFixed(1)}, decode ${d.toFixed(1)}: over decode ${(a - d).toFixed(1)}; ` +
      `beyond the round trip ${(a - d - noop).toFixed(1)} (of the medians), ${beyond[label].toFixed(1)} (median of pairs)`);
  }
  return beyond['this build'];
}

// A child of freshProcesses(): `calls` decodes of one font in turn with the
// floor, in a process of its own, each result kept until garbage collection
// finds it; prints the medians. With `peak`, one decode (or, with `floor`,
// one floor call) after a warm-up instead, and how far it raised the peak
// resident set (VmHWM) over the resident set before it.
function freshChild(job) {
  const { module, font, start, size, calls, peak, floor: floorOnly } = JSON.parse(job);
  const { decode } = require(module);
  const { decompress } = require(floorAddonPath);
  const input = fs.readFileSync(font);
  if (peak) {
    const status = (key) => 1024 * Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm')
      .exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
    const warm = fs.readFileSync(path.join(root, 'node_modules/katex/dist/fonts/KaTeX_Size4-Regular.woff2'));
    decode(warm);
    try { fs.writeFileSync('/proc/self/clear_refs', '5'); } catch {}
    const before = status('VmRSS');
    const out = floorOnly ? decompress(input, start, size, false) : decode(input);
    process.stdout.write(JSON.stringify({ growth: status('VmHWM') - before, length: out.length }));
    return;
  }
  const d = [];
  const f = [];
  const r = [];
  let sink;
  for (let i = 0; i < calls; i++) {
    const t = [0, 0];
    for (const k of i % 2 ? [0, 1] : [1, 0]) {
      const t0 = nowNs();
      sink = k === 0 ? decode(input) : decompress(input, start, size, false);
      t[k] = nowNs() - t0;
    }
    d.push(t[0]);
    f.push(t[1]);
    r.push(t[0] / t[1]);
  }
  if (sink === undefined) throw new Error('nothing decoded');
  process.stdout.write(JSON.stringify({ decodeNs: median(d), floorNs: median(f), ratio: median(r) }));
}

function inFreshProcess(job) {
  const child = spawnSync(...onCpu(process.execPath, [__filename, `--fresh-child=${JSON.stringify(job)}`]),
    { encoding: 'utf8' });
  if (child.status !== 0) throw new Error(`fresh process failed: ${child.stderr}`);
  return JSON.parse(child.stdout);
}

// Outputs of 1 MiB or more in fresh processes, where the first touch of
// new pages shows: each process times its own run of decodes against the
// floor, results kept until collected. Then the peak memory of one decode
// beside the floor's, for inputs above 100 KB.
function freshProcesses(core, processes) {
  if (processes === 0) return;
  const modules = [['decode', addonPath], ...(baselinePath ? [['baseline', baselinePath]] : [])];
  const big = core.fonts.filter((f) => f.output >= 1 << 20);
  if (big.length) {
    console.log(`\nOutputs of 1 MiB or more, ${processes} fresh processes each (60 calls a process, decode`);
    console.log('and floor in turn, results kept until collected): per-process median decode / floor');
  }
  for (const font of big) {
    const size = zlib.brotliDecompressSync(fs.readFileSync(font.path).subarray(font.stream_start)).length;
    const runs = Object.fromEntries(modules.map(([name]) => [name, []]));
    for (let p = 0; p < processes; p++) {
      for (const [name, module] of modules) {
        runs[name].push(inFreshProcess({ module, font: font.path, start: font.stream_start, size, calls: 60 }).ratio);
      }
    }
    for (const [name] of modules) {
      const v = runs[name];
      console.log(`${fontName(font).padEnd(44)} ${name.padEnd(8)} ${v.map((x) => x.toFixed(3)).join(' ')}` +
        `  median ${median(v).toFixed(3)}, max/min ${(Math.max(...v) / Math.min(...v)).toFixed(3)}`);
    }
  }
  console.log('\nPeak memory of one decode in a fresh process (VmHWM growth, KiB), inputs above 100 KB:');
  console.log(`${'font'.padEnd(44)} ${pad('out KB', 7)} ${pad('floor', 7)} ${modules.map(([n]) => `${pad(n, 8)} ${pad('/floor', 6)}`).join(' ')}`);
  const shares = modules.map(() => []);
  for (const font of core.fonts.filter((f) => f.input > 100000)) {
    const size = zlib.brotliDecompressSync(fs.readFileSync(font.path).subarray(font.stream_start)).length;
    const job = { font: font.path, start: font.stream_start, size, peak: true };
    const floorGrowth = inFreshProcess({ ...job, module: addonPath, floor: true }).growth;
    const cells = modules.map(([, module], k) => {
      const growth = inFreshProcess({ ...job, module }).growth;
      shares[k].push(growth / floorGrowth);
      return `${pad((growth / 1024).toFixed(0), 8)} ${pad((growth / floorGrowth).toFixed(2), 6)}`;
    });
    console.log(`${fontName(font).padEnd(44)} ${pad(kb(font.output), 7)} ${pad((floorGrowth / 1024).toFixed(0), 7)} ${cells.join(' ')}`);
  }
  modules.forEach(([name], k) => {
    if (shares[k].length) {
      console.log(`  ${name}: growth / the floor's, median ${median(shares[k]).toFixed(2)}, worst ${Math.max(...shares[k]).toFixed(2)}`);
    }
  });
}

async function main() {
  const childArg = args.find((a) => a.startsWith('--fresh-child='));
  if (childArg) {
    freshChild(childArg.slice('--fresh-child='.length));
    return;
  }
  const started = Date.now();
  if (wasmOnly || wasmEncodeOnly) {
    if (wasmOnly) await wasmBenchmark();
    wasmEncodeBenchmark();
    console.log(`\nbench finished in ${((Date.now() - started) / 1000).toFixed(0)} s`);
    return;
  }
  if (asyncOnly) {
    await asyncRoundTrip(process.env.WOFF2_MODULE || addonPath);
    return;
  }
  buildAll();
  if (!jsOnly || !fs.existsSync(coreJson)) {
    console.log('Core: decode_woff2 against the Brotli floor (one-call decompression of the same stream)');
    run(...onCpu(coreBinary, ['--summary_only', '--peak_memory', `--budget_ms=${budgetMs}`, `--json=${coreJson}`]));
  }
  const core = JSON.parse(fs.readFileSync(coreJson, 'utf8'));
  await jsBenchmark(core);
  freshProcesses(core, freshArg ? Number(freshArg.split('=')[1]) : 10);
  // In a process of its own, whose thread pool is not pinned to one CPU.
  run(process.execPath, [__filename, '--async-only', `--budget-ms=${budgetMs}`,
    ...(baselinePath ? [`--baseline=${baselinePath}`] : [])]);
  console.log(`\nbench finished in ${((Date.now() - started) / 1000).toFixed(0)} s`);
}

main();
