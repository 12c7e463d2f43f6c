'use strict';
// The WebAssembly module (prebuilds/wasm, built by scripts/build-wasm.sh):
// a module with no imports, which decodes, inspects and encodes every dev
// font to the native module's results through both of its entries, gives
// back memory after a call that needed much of it, and goes on after its
// memory ran out inside an encode.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { spawnSync } = require('node:child_process');

const { buildWoff2 } = require('./helpers/woff2-file.js');

const ROOT = path.join(__dirname, '../..');
const DIR = path.join(ROOT, 'prebuilds/wasm');
const MiB = 1 << 20;

// Without the module the tests skip, unless the WebAssembly run asks for them.
const built = fs.existsSync(path.join(DIR, 'woff2_sfnt.cjs'));
const skip = built ? false : 'the WebAssembly module is not built (scripts/build-wasm.sh)';
if (!built && process.env.WOFF2_SFNT_REQUIRE_WASM) throw new Error(`${DIR}: ${skip}`);

const wasm = built ? require(path.join(DIR, 'woff2_sfnt.cjs')) : undefined;
const nativeModule = require('../../native-module.js');
let native;
try {
  native = nativeModule.load(ROOT);
} catch {
  native = undefined;
}

const modules = path.join(ROOT, 'node_modules');
const FONT_PACKAGES = ['katex', 'source-code-pro', '@tabler/icons-webfont', 'remixicon',
  '@phosphor-icons/web', '@fontsource/dejavu-sans'];
const fonts = FONT_PACKAGES.flatMap((name) => fs.readdirSync(path.join(modules, name), { recursive: true })
  .filter((f) => f.endsWith('.woff2')).map((f) => path.join(modules, name, f))).sort();

test('the module imports nothing and instantiates with an empty import object', { skip }, () => {
  const compiled = new WebAssembly.Module(fs.readFileSync(path.join(DIR, 'woff2_sfnt.wasm')));
  assert.deepEqual(WebAssembly.Module.imports(compiled), []);
  const { exports } = new WebAssembly.Instance(compiled, {});
  assert.equal(typeof exports.decode, 'function');
  assert.equal(typeof exports.encode, 'function');
  assert.equal(wasm.backend, 'wasm');
  assert.equal(wasm.kernel, 'simd128');
  assert.equal(wasm.decodeAsyncOffThread, true, 'worker_threads under Node');
});

test('every dev font decodes and inspects to the native results, through both entries', {
  skip: skip || (native === undefined && 'no native module to compare with'),
}, async () => {
  const esm = await import(pathToFileURL(path.join(DIR, 'woff2_sfnt.mjs')).href);
  assert.ok(fonts.length > 50, `${fonts.length} fonts`);
  const held = [];
  for (const file of fonts) {
    const input = fs.readFileSync(file);
    const expected = native.decode(input);
    const label = path.relative(modules, file);
    const output = wasm.decode(input);
    assert.ok(Buffer.isBuffer(output), label);
    assert.ok(output.equals(expected), label);
    assert.ok(esm.decode(input).equals(expected), label);
    assert.deepEqual(wasm.inspect(input), native.inspect(input), label);
    held.push(wasm.memoryHeld());
  }
  assert.ok(Math.max(...held) <= 16 * MiB, `${Math.max(...held)} bytes held`);
  // decodeAsync, on the worker pool, for a share of them at once.
  const some = fonts.filter((_, i) => i % 7 === 0);
  const outputs = await Promise.all(some.map((file) => esm.decodeAsync(fs.readFileSync(file))));
  outputs.forEach((output, i) => assert.ok(output.equals(native.decode(fs.readFileSync(some[i]))), some[i]));
});

test('an instance that grew past 16 MiB is replaced by a fresh one after the call', { skip }, () => {
  const head = Buffer.alloc(54);
  head.writeUInt32BE(0x5f0f3cf5, 12);
  const large = buildWoff2({ tables: [{ tag: 'head', data: head }, { tag: 'zero', data: Buffer.alloc(24 * MiB) }] });
  const small = fs.readFileSync(fonts[0]);
  const before = wasm.decode(small);
  assert.ok(wasm.memoryHeld() > 0 && wasm.memoryHeld() <= 16 * MiB);
  const fresh = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(path.join(DIR, 'woff2_sfnt.wasm'))), {})
    .exports.memory.buffer.byteLength;
  assert.equal(wasm.decode(large).length, 12 + 2 * 16 + 56 + 24 * MiB);
  assert.equal(wasm.memoryHeld(), fresh);
  // A failure after growing gives the memory back too.
  assert.throws(() => wasm.decode(large.subarray(0, large.length - 8)), { code: 'ERR_WOFF2_INVALID' });
  assert.equal(wasm.memoryHeld(), fresh);
  assert.ok(wasm.decode(small).equals(before));
  assert.ok(wasm.memoryHeld() <= 16 * MiB);
});

// The sfnt fonts of the dev packages and the fonts their WOFF2 files decode to.
function encoderInputs() {
  const sfnts = FONT_PACKAGES.flatMap((name) => fs.readdirSync(path.join(modules, name), { recursive: true })
    .filter((f) => /\.(ttf|otf|ttc)$/.test(f)).map((f) => path.join(modules, name, f))).sort();
  return [...sfnts.map((file) => [path.relative(modules, file), fs.readFileSync(file)]),
    ...fonts.map((file) => [`decoded ${path.relative(modules, file)}`, native.decode(fs.readFileSync(file))])];
}

test('every dev font encodes to the native bytes: all at quality 2, a sample at the defaults, at effort max and at every quality', {
  skip: skip || (native === undefined && 'no native module to compare with'),
}, async () => {
  const esm = await import(pathToFileURL(path.join(DIR, 'woff2_sfnt.mjs')).href);
  const inputs = encoderInputs();
  assert.ok(inputs.length > 100, `${inputs.length} fonts`);
  for (const [label, input] of inputs) {
    assert.ok(wasm.encode(input, { quality: 2 }).equals(native.encode(input, { quality: 2 })), label);
  }
  assert.ok(wasm.memoryHeld() <= 16 * MiB, `${wasm.memoryHeld()} bytes held`);
  // TrueType fonts, a CFF font and a collection of two TrueType fonts, at
  // the defaults, through both entries and on the worker pool. Remix Icon's
  // choices at quality 11 go through the literal cost model that clang 14
  // miscompiles (cmake/wasm-brotli).
  const pick = (name) => inputs.find(([label]) => label.endsWith(path.normalize(name)))[1];
  const [main, size3] = ['KaTeX_Main-Regular.ttf', 'KaTeX_Size3-Regular.ttf'].map(pick);
  const { buildFonts, tablesOf } = require('./helpers/sfnt-build.js');
  const sample = [main, pick('SourceCodePro-Regular.otf'), pick('remixicon/fonts/remixicon.ttf'),
    buildFonts([{ tables: tablesOf(main) }, { tables: tablesOf(size3) }])];
  const encoded = await Promise.all(sample.map((input) => esm.encodeAsync(input)));
  sample.forEach((input, i) => {
    const expected = native.encode(input);
    assert.ok(encoded[i].equals(expected), `sample ${i}`);
    assert.ok(wasm.encode(input).equals(expected), `sample ${i}`);
  });
  assert.ok(esm.encode(size3, { effort: 'max' }).equals(native.encode(size3, { effort: 'max' })));
  // Every quality: each picks other parts of Brotli's encoder.
  for (let quality = 0; quality <= 11; quality++) {
    assert.ok(wasm.encode(main, { quality }).equals(native.encode(main, { quality })), `quality ${quality}`);
  }
});

test('memory running out inside an encode throws "Out of memory" and the next encode works', { skip }, () => {
  // Under a 128 MiB cap on wasm memory: quality 11 asks Brotli for more
  // than is left beside a 16 MiB table, quality 2 fits.
  const child = `
    const crypto = require('node:crypto');
    const fs = require('node:fs');
    const wasm = require(${JSON.stringify(path.join(DIR, 'woff2_sfnt.cjs'))});
    const { buildFonts } = require(${JSON.stringify(path.join(__dirname, 'helpers/sfnt-build.js'))});
    const head = Buffer.alloc(54);
    head.writeUInt32BE(0x5f0f3cf5, 12);
    const input = buildFonts([{ tables: [{ tag: 'head', data: head }, { tag: 'zzzz', data: crypto.randomBytes(${16 * MiB}) }] }]);
    const outcome = (options) => {
      try { return wasm.encode(input, options).length; } catch (e) { return { message: e.message, code: e.code }; }
    };
    const failed = outcome({ quality: 11 });
    const fits = outcome({ quality: 2 });
    const font = wasm.encode(fs.readFileSync(process.argv[1])).toString('base64');
    process.stdout.write(JSON.stringify({ failed, fits, font, held: wasm.memoryHeld() }));
  `;
  const font = path.join(modules, 'katex/dist/fonts/KaTeX_Main-Regular.ttf');
  const run = spawnSync(process.execPath, ['--wasm-max-mem-pages=2048', '-e', child, font], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const { failed, fits, font: encoded, held } = JSON.parse(run.stdout);
  assert.deepEqual(failed, { message: 'Out of memory', code: 'ERR_WOFF2_OUT_OF_MEMORY' });
  assert.ok(fits > 16 * MiB, `${JSON.stringify(fits)}`);
  assert.ok(Buffer.from(encoded, 'base64').equals(wasm.encode(fs.readFileSync(font))));
  assert.ok(held <= 16 * MiB, `${held} bytes held`);
});
