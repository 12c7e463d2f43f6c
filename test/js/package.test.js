'use strict';
// The module as users get it: the packed tarball installed into an empty
// folder, built there from source, loaded through require and import; and
// the example script that the setup runs.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { decode } = require('../../index.js');
const { buildWoff2, readWoff2 } = require('./helpers/woff2-file.js');

const ROOT = path.join(__dirname, '../..');
const EXAMPLE = path.join(ROOT, 'examples/decode-file.mjs');
const FONT = path.join(ROOT, 'node_modules/source-code-pro/WOFF2/TTF/SourceCodePro-Regular.ttf.woff2');

// The environment of a plain shell: no settings of an npm run that started
// these tests leak into the nested npm and node runs.
const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !/^npm_|^INIT_CWD$/i.test(k)));

function run(command, args, options) {
  const child = spawnSync(command, args, { encoding: 'utf8', env, ...options });
  assert.equal(child.status, 0, `${command} ${args.join(' ')} failed:\n${child.stdout}\n${child.stderr}`);
  return child.stdout;
}

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-sfnt-test-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test('the packed tarball installs, builds and decodes in an empty folder', async (t) => {
  const dir = tempDir(t);
  // Packing runs the prepare script, the example, which writes into TMPDIR.
  const packed = run('npm', ['pack', '--pack-destination', dir], { cwd: ROOT, env: { ...env, TMPDIR: dir } });
  assert.match(packed, /TrueType, 1 font, 14 tables/);
  const tarball = fs.readdirSync(dir).find((name) => name.endsWith('.tgz'));
  assert.ok(tarball, 'npm pack wrote no tarball');

  const app = path.join(dir, 'app');
  fs.mkdirSync(app);
  fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'app', private: true }));
  run('npm', ['install', path.join(dir, tarball), '--no-audit', '--no-fund', '--prefer-offline'], { cwd: app });

  const installed = path.join(app, 'node_modules/woff2-sfnt');
  const shipped = fs.readdirSync(installed).sort();
  assert.deepEqual(shipped, ['CMakeLists.txt', 'LICENSE', 'README.md', 'bin', 'build', 'index.d.ts', 'index.js',
    'index.mjs', 'package.json', 'src']);
  assert.ok(fs.existsSync(path.join(installed, 'build/Release/woff2_sfnt.node')), 'not built on install');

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
  const want = require('node:crypto').createHash('sha256').update(decode(fs.readFileSync(FONT))).digest('hex');
  for (const [format, [file, source]] of Object.entries(programs)) {
    fs.writeFileSync(path.join(app, file), source);
    const out = run(process.execPath, [file, FONT], { cwd: app });
    assert.equal(out.trim(), `${want} ${want}`, format);
  }

  // The command, as npx finds it in the app.
  const converted = path.join(app, 'font.ttf');
  run(path.join(app, 'node_modules/.bin/woff2-sfnt'), [FONT, '-o', converted], { cwd: app });
  assert.ok(fs.readFileSync(converted).equals(decode(fs.readFileSync(FONT))), 'woff2-sfnt');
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
