'use strict';
// The module as users get it: the packed tarball, with its prebuilt module,
// installed into an empty folder on a machine without build tools; a forced
// source build there; and the example script that the setup runs.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createHash } = require('node:crypto');
const { spawnSync } = require('node:child_process');

const { decode } = require('../../index.js');
const { buildWoff2, readWoff2 } = require('./helpers/woff2-file.js');

const ROOT = path.join(__dirname, '../..');
const EXAMPLE = path.join(ROOT, 'examples/decode-file.mjs');
const FONT = path.join(ROOT, 'node_modules/source-code-pro/WOFF2/TTF/SourceCodePro-Regular.ttf.woff2');

// The environment of a plain shell: no settings of an npm run that started
// these tests leak into the nested npm and node runs.
const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !/^npm_|^INIT_CWD$/i.test(k)));

function spawn(command, args, options) {
  return spawnSync(command, args, { encoding: 'utf8', env, ...options });
}

function run(command, args, options) {
  const child = spawn(command, args, options);
  assert.equal(child.status, 0, `${command} ${args.join(' ')} failed:\n${child.stdout}\n${child.stderr}`);
  return child.stdout;
}

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-sfnt-test-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A machine without build tools: a PATH that holds only node, npm and the
// shell npm runs scripts with, no cmake, cc, c++, g++ or clang, and a
// pkg-config search path that finds nothing.
function bareMachine(dir) {
  const bin = path.join(dir, 'bin');
  const empty = path.join(dir, 'empty');
  fs.mkdirSync(bin);
  fs.mkdirSync(empty);
  const npmCli = path.join(path.dirname(process.execPath), '..', 'lib', 'node_modules', 'npm', 'bin', 'npm-cli.js');
  const tools = { node: process.execPath, npm: fs.realpathSync(spawn('sh', ['-c', 'command -v npm']).stdout.trim() || npmCli),
    sh: fs.realpathSync('/bin/sh') };
  for (const [name, target] of Object.entries(tools)) fs.symlinkSync(target, path.join(bin, name));
  const bare = { ...env, PATH: bin, PKG_CONFIG_LIBDIR: empty };
  delete bare.CC;
  delete bare.CXX;
  return bare;
}

// Packed once, when first needed, for the tests below.
// Packing builds every platform's module and the WebAssembly one where the
// cross tools, emulators and wasm32 toolchain are installed
// (scripts/cross-tools.sh and scripts/build-wasm.sh, as CI does); elsewhere
// only this platform's, so that a clone's `npm test` needs no cross tools.
const CROSS_TOOLS = ['aarch64-linux-gnu-g++', 'qemu-aarch64', 'x86_64-w64-mingw32-g++-posix',
  'x86_64-w64-mingw32-dlltool'];
const crossBuilds = process.platform === 'linux' && process.arch === 'x64' &&
  CROSS_TOOLS.every((tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0) &&
  ['/usr/lib/wine/wine64', '/usr/lib/wasm32-wasi/libc++.a'].every((file) => fs.existsSync(file));
const PREBUILT = crossBuilds
  ? ['prebuilds/linux-arm64/woff2_sfnt.napi.glibc.node', 'prebuilds/linux-x64/woff2_sfnt.napi.glibc.node',
    'prebuilds/win32-x64/woff2_sfnt.napi.node']
  : null;

const packDir = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-sfnt-pack-'));
test.after(() => fs.rmSync(packDir, { recursive: true, force: true }));
let packedTarball;
function tarball() {
  if (packedTarball) return packedTarball;
  const dir = packDir;
  const packEnv = crossBuilds ? env : { ...env, WOFF2_PREBUILD_TARGETS: `${process.platform}-${process.arch}` };
  const [packed] = JSON.parse(run('npm', ['pack', '--json', '--pack-destination', dir], { cwd: ROOT, env: packEnv })
    .replace(/^[^[]*/, ''));
  packedTarball = { file: path.join(dir, packed.filename), files: packed.files.map((f) => f.path).sort() };
  return packedTarball;
}

function emptyApp(dir) {
  const app = path.join(dir, 'app');
  fs.mkdirSync(app);
  fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'app', private: true }));
  return app;
}

const npmInstall = (file, ...flags) => ['install', file, '--no-audit', '--no-fund', '--prefer-offline', ...flags];

// Packing runs the prebuild, and installing runs npm, of this machine; an
// emulated run leaves both to the native one (scripts/test-emulated.sh
// installs the packed tarball under the emulator itself).
const emulated = process.env.WOFF2_TEST_EMULATOR &&
  `packs and installs with this machine's npm; the run under ${process.env.WOFF2_TEST_EMULATOR} installs the tarball itself`;

test('the tarball carries the prebuilt modules and every file its install step runs', { skip: emulated }, () => {
  const { files } = tarball();
  const prebuilt = files.filter((f) => f.startsWith('prebuilds/') && !f.startsWith('prebuilds/wasm/'));
  if (PREBUILT) assert.deepEqual(prebuilt, PREBUILT);
  else assert.ok(prebuilt.some((f) => f.startsWith(`prebuilds/${process.platform}-${process.arch}/`)), prebuilt.join());
  // The WebAssembly module ships inside its two JavaScript files.
  if (PREBUILT || fs.existsSync(path.join(ROOT, 'prebuilds/wasm'))) {
    assert.deepEqual(files.filter((f) => f.startsWith('prebuilds/wasm/')),
      ['prebuilds/wasm/woff2_sfnt.cjs', 'prebuilds/wasm/woff2_sfnt.mjs']);
  }
  assert.ok(!files.some((f) => /^(test|examples|bench|fuzz|build[^/]*)\//.test(f)), files.join(', '));
  // A consumer's install runs no script and needs no dependency; the
  // scripts a consumer may run name shipped files.
  const { scripts, dependencies } = JSON.parse(fs.readFileSync(path.join(ROOT, 'package.json'), 'utf8'));
  for (const name of ['preinstall', 'install', 'postinstall']) assert.equal(scripts[name], undefined, name);
  assert.equal(dependencies, undefined);
  for (const name of ['prepare', 'build-from-source']) {
    const file = /^node (\S+)$/.exec(scripts[name])?.[1];
    assert.ok(file && files.includes(file), `${name}: ${scripts[name]}`);
  }
});

test('installed without build tools, the prebuilt module loads through require and import', { skip: emulated }, async (t) => {
  const dir = tempDir(t);
  const bare = bareMachine(dir);
  const app = emptyApp(dir);
  run('npm', npmInstall(tarball().file), { cwd: app, env: bare });
  const installed = path.join(app, 'node_modules/woff2-sfnt');
  assert.ok(!fs.existsSync(path.join(installed, 'build')), 'nothing was built');

  // Each program decodes the font both ways and prints a digest of each result.
  const body = `
    const digest = (b) => createHash('sha256').update(b).digest('hex');
    const input = readFileSync(process.argv[2]);
    decodeAsync(input).then((out) => console.log(digest(decode(input)), digest(out)));`;
  const programs = {
    require: ['app.cjs', `const { createHash } = require('node:crypto');
      const { readFileSync } = require('node:fs');
      const { decode, decodeAsync } = require('woff2-sfnt');${body}`],
    import: ['app.mjs', `import { createHash } from 'node:crypto';
      import { readFileSync } from 'node:fs';
      import { decode, decodeAsync } from 'woff2-sfnt';${body}`],
  };
  const want = createHash('sha256').update(decode(fs.readFileSync(FONT))).digest('hex');
  // Each module the tarball carries, forced in turn: the native one, and
  // the WebAssembly one where it was built.
  const backends = ['native', ...(fs.existsSync(path.join(installed, 'prebuilds/wasm')) ? ['wasm'] : [])];
  for (const [format, [file, source]] of Object.entries(programs)) {
    fs.writeFileSync(path.join(app, file), source);
    for (const backend of backends) {
      const out = run(process.execPath, [file, FONT], { cwd: app, env: { ...bare, WOFF2_SFNT_BACKEND: backend } });
      assert.equal(out.trim(), `${want} ${want}`, `${format}, ${backend}`);
    }
  }
  if (PREBUILT) assert.deepEqual(backends, ['native', 'wasm']);

  // Loading asks nothing costly of the process: its C library (a process
  // report, milliseconds) is asked only when no module loads.
  const quiet = run(process.execPath, ['-e', `process.report.getReport = () => { throw new Error('report'); };
    require('woff2-sfnt'); console.log('loaded');`], { cwd: app, env: bare });
  assert.equal(quiet.trim(), 'loaded');

  // The command, as npx finds it in the app.
  const converted = path.join(app, 'font.ttf');
  run(path.join(app, 'node_modules/.bin/woff2-sfnt'), [FONT, '-o', converted], { cwd: app });
  assert.ok(fs.readFileSync(converted).equals(decode(fs.readFileSync(FONT))), 'woff2-sfnt');
});

test('a source build, asked for, fetches its npm tools and keeps only the module', { skip: emulated }, async (t) => {
  const dir = tempDir(t);
  const app = emptyApp(dir);
  run('npm', npmInstall(tarball().file), { cwd: app });
  run('npm', ['explore', 'woff2-sfnt', '--', 'npm', 'run', 'build-from-source'], { cwd: app });
  const installed = path.join(app, 'node_modules/woff2-sfnt');
  assert.deepEqual(fs.readdirSync(path.join(installed, 'build'), { recursive: true }).sort(),
    ['Release', path.join('Release', 'woff2_sfnt.node')]);
  assert.ok(!fs.existsSync(path.join(installed, 'node_modules')), 'the tools were fetched elsewhere');
  const digest = run(process.execPath, ['-e', `const m = require('woff2-sfnt');
    console.log(require.resolve('woff2-sfnt') && m.backend,
      require('node:crypto').createHash('sha256').update(m.decode(require('node:fs').readFileSync(process.argv[1]))).digest('hex'));`,
  FONT], { cwd: app, env: { ...env, WOFF2_SFNT_BACKEND: 'native' } });
  assert.equal(digest.trim(), `native ${createHash('sha256').update(decode(fs.readFileSync(FONT))).digest('hex')}`);
});

test('a source build asked for without cmake stops at once with one clear message', { skip: emulated }, async (t) => {
  const dir = tempDir(t);
  const bare = bareMachine(dir);
  const app = emptyApp(dir);
  run('npm', npmInstall(tarball().file), { cwd: app, env: bare });
  const child = spawn('npm', ['explore', 'woff2-sfnt', '--', 'npm', 'run', 'build-from-source'], { cwd: app, env: bare });
  assert.notEqual(child.status, 0);
  const said = child.stderr.split('\n');
  const message = said.slice(said.findIndex((l) => l.startsWith('woff2-sfnt:')));
  assert.match(message[0], /^woff2-sfnt: cannot build the module from source \(npm run build-from-source\); missing:$/);
  for (const [need, from] of [['CMake 3.20', 'cmake on Debian'], ['a C++20 compiler', 'g++ on Debian'],
    ['pkg-config', 'pkg-config on Debian'], ['the Brotli development files', 'libbrotli-dev on Debian']]) {
    assert.ok(message.some((l) => l.startsWith(`  - ${need}`) && l.includes(from)), `${need}:\n${child.stderr}`);
  }
  assert.doesNotMatch(child.stderr, /CMake Error|cmake-js|ERR!|OMG/);
});

test('the example converts a file and reports what it wrote', async (t) => {
  const dir = tempDir(t);
  const entries = readWoff2(fs.readFileSync(FONT)).entries;
  const tables = entries.filter((e) => e.tag !== 'loca');
  tables.splice(tables.findIndex((e) => e.tag === 'glyf') + 1, 0, entries.find((e) => e.tag === 'loca'));
  const all = tables.map((_, i) => i);
  const cases = [
    ['a single font', fs.readFileSync(FONT), /TrueType, 1 font, 18 tables/],
    ['a collection', buildWoff2({ flavor: 'ttcf', tables, collection: { fonts: [{ indices: all }, { indices: all }] } }),
      new RegExp(`collection \\(ttcf\\), 2 fonts, ${tables.length} tables`)],
  ];
  for (const [name, input, summary] of cases) {
    const from = path.join(dir, 'in.woff2');
    const to = path.join(dir, 'out.bin');
    fs.writeFileSync(from, input);
    const out = run(process.execPath, [EXAMPLE, from, to], { cwd: ROOT });
    assert.match(out, summary, name);
    assert.ok(out.includes(`${to} (${decode(input).length} bytes)`), name);
    assert.ok(fs.readFileSync(to).equals(decode(input)), name);
  }

  const bad = path.join(dir, 'bad.woff2');
  fs.writeFileSync(bad, 'not a font');
  const failed = spawnSync(process.execPath, [EXAMPLE, bad, path.join(dir, 'never')], { encoding: 'utf8', env });
  assert.equal(failed.status, 1);
  assert.match(failed.stderr, /ERR_WOFF2_INVALID: Truncated header/);
  assert.ok(!fs.existsSync(path.join(dir, 'never')));
});
