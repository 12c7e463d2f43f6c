'use strict';
// The woff2-sfnt command run as a child process over real fonts, in
// temporary folders: the files it writes, its output streams and exit status.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { decode, encode, inspect } = require('../../index.js');
const { buildWoff2, readWoff2 } = require('./helpers/woff2-file.js');
const { ROOT, BIN, KATEX, TTF, OTF, tempDir, run, assertRun } = require('./helpers/cli.js');

// A collection of two fonts from a real font's stored tables.
function collection() {
  const { entries } = readWoff2(fs.readFileSync(path.join(KATEX, 'KaTeX_Size4-Regular.woff2')));
  const all = entries.map((_, i) => i);
  return buildWoff2({ flavor: 'ttcf', tables: entries, collection: { fonts: [{ indices: all }, { indices: all }] } });
}

const bytesOf = (file) => fs.readFileSync(file);
// inspect's object as the command's JSON gives it: table indices as plain lists.
const asJson = (info) => JSON.parse(JSON.stringify(info, (k, v) => (v instanceof Uint16Array ? [...v] : v)));

test('one input: the output is named by its flavor and holds decode\'s bytes', async (t) => {
  const dir = tempDir(t);
  const cases = [
    // [input bytes, input name, extra arguments, output name]
    [bytesOf(TTF), 'a.woff2', [], 'a.ttf'],
    [bytesOf(OTF), 'b.woff2', [], 'b.otf'],
    [collection(), 'c.woff2', [], 'c.ttc'],
    [bytesOf(TTF), 'd.WOFF2', [], 'd.ttf'],
    [bytesOf(OTF), 'e.font', [], 'e.font.otf'],
    [bytesOf(TTF), 'f.woff2.bak', [], 'f.woff2.bak.ttf'],
    // Source Code Pro's naming: the flavor's extension is not doubled.
    [bytesOf(OTF), 'i.otf.woff2', [], 'i.otf'],
    [bytesOf(OTF), 'j.ttf.woff2', [], 'j.ttf.otf'],
    [bytesOf(OTF), 'g.woff2', ['-o', 'named.bin'], 'named.bin'],
    [bytesOf(TTF), 'h.woff2', ['--out-dir', 'made/here'], 'made/here/h.ttf'],
  ];
  for (const [input, name, args, output] of cases) {
    await t.test(`${name} ${args.join(' ')}`, () => {
      fs.writeFileSync(path.join(dir, name), input);
      const result = run([name, ...args], { cwd: dir });
      assertRun(result, 0, name);
      assert.equal(result.stdout.length, 0);
      assert.equal(result.stderr, '', 'nothing is printed off a terminal');
      assert.ok(bytesOf(path.join(dir, output)).equals(decode(input)), output);
    });
  }
});

test('standard input and standard output', () => {
  const input = bytesOf(OTF);
  const piped = run(['-'], { input });
  assertRun(piped, 0, '-');
  assert.ok(piped.stdout.equals(decode(input)));

  const toStdout = run([OTF, '-o', '-']);
  assertRun(toStdout, 0, '-o -');
  assert.ok(toStdout.stdout.equals(decode(input)));

  const json = run(['--json', '-'], { input });
  assertRun(json, 0, '--json -');
  assert.deepEqual(JSON.parse(json.stdout), inspect(input));

  const bad = run(['-'], { input: Buffer.from('wOF2') });
  assertRun(bad, 1, 'bad stdin');
  assert.equal(bad.stderr, '<stdin>: Truncated header (ERR_WOFF2_INVALID)\n');
  assert.equal(bad.stdout.length, 0);
});

// A folder of KaTeX fonts with things the command must leave alone: another
// file type and a subfolder with a WOFF2 file of its own.
function fontFolder(dir) {
  const fonts = path.join(dir, 'fonts');
  fs.mkdirSync(path.join(fonts, 'sub'), { recursive: true });
  const names = fs.readdirSync(KATEX).filter((n) => n.endsWith('.woff2'));
  for (const name of names) fs.copyFileSync(path.join(KATEX, name), path.join(fonts, name));
  fs.copyFileSync(TTF, path.join(fonts, 'sub', 'nested.woff2'));
  fs.writeFileSync(path.join(fonts, 'notes.txt'), 'not a font');
  return { fonts, names };
}

test('a folder decodes each of its .woff2 files, beside it or into --out-dir', (t) => {
  const dir = tempDir(t);
  const { fonts, names } = fontFolder(dir);
  assert.equal(names.length, 20);

  // Into --out-dir first: the fonts decoded beside their inputs are inputs too.
  for (const [args, outDir] of [[[fonts, '--out-dir', path.join(dir, 'out')], path.join(dir, 'out')], [[fonts], fonts]]) {
    // Two threads for twenty fonts: the work queue must keep feeding them.
    const result = run(args, { env: { UV_THREADPOOL_SIZE: '2' } });
    assertRun(result, 0, args.join(' '));
    for (const name of names) {
      const output = path.join(outDir, name.replace(/\.woff2$/, '.ttf'));
      assert.ok(bytesOf(output).equals(decode(bytesOf(path.join(KATEX, name)))), output);
    }
    const written = fs.readdirSync(outDir).filter((n) => n.endsWith('.ttf'));
    assert.equal(written.length, names.length, 'only the folder\'s own .woff2 files');
  }
  assert.deepEqual(fs.readdirSync(path.join(fonts, 'sub')), ['nested.woff2']);
});

// A preload that counts the decodes in flight, by decodeAsync or by the
// compiled module's decodeFile, and writes the most seen at once into
// `report` when the process exits. Each call is held open for 50 ms, so
// calls that the command lets run together do overlap.
function concurrencyProbe(dir, report) {
  const probe = path.join(dir, 'probe.js');
  fs.writeFileSync(probe, `
    const api = require(${JSON.stringify(path.join(ROOT, 'index.js'))});
    const binding = api.backend === 'native'
      ? require(${JSON.stringify(path.join(ROOT, 'native-module.js'))}).load(${JSON.stringify(ROOT)}) : {};
    let now = 0, most = 0;
    const counted = (decode) => (...args) => {
      most = Math.max(most, ++now);
      return decode(...args)
        .then((font) => new Promise((resolve) => setTimeout(resolve, 50, font)))
        .finally(() => { now--; });
    };
    api.decodeAsync = counted(api.decodeAsync);
    if (binding.decodeFile) binding.decodeFile = counted(binding.decodeFile);
    process.on('exit', () => require('node:fs').writeFileSync(${JSON.stringify(report)}, String(most)));`);
  return probe;
}

test('a folder decodes in parallel: as many at once as the thread pool has threads, a few more queued', (t) => {
  const dir = tempDir(t);
  const { fonts, names } = fontFolder(dir);
  const report = path.join(dir, 'most');
  const probe = concurrencyProbe(dir, report);
  for (const threads of [1, 3, 64]) {
    const result = run([fonts, '--out-dir', path.join(dir, `out-${threads}`)],
      { env: { UV_THREADPOOL_SIZE: String(threads), NODE_OPTIONS: `--require ${probe}` } });
    assertRun(result, 0, `${threads} threads`);
    // Decodes that go from file to file on the pool queue up to four times
    // as many, which hold no bytes until they run.
    const most = Number(fs.readFileSync(report, 'utf8'));
    assert.ok(most >= Math.min(threads, names.length) && most <= Math.min(4 * threads, names.length),
      `${threads} threads: ${most} at once`);
  }
});

test('several inputs: failures are reported per file and the rest still decode', (t) => {
  const dir = tempDir(t);
  fs.copyFileSync(TTF, path.join(dir, 'good.woff2'));
  fs.copyFileSync(OTF, path.join(dir, 'also-good.woff2'));
  fs.writeFileSync(path.join(dir, 'short.woff2'), 'wOF2');
  const cut = bytesOf(TTF).subarray(0, 60);
  fs.writeFileSync(path.join(dir, 'cut.woff2'), cut);
  const result = run(['good.woff2', 'short.woff2', 'missing.woff2', 'cut.woff2', 'also-good.woff2', 'out'],
    { cwd: dir });
  assertRun(result, 1, 'mixed inputs');
  const lines = result.stderr.trim().split('\n').sort();
  assert.deepEqual(lines, [
    'cut.woff2: Table Directory truncated (ERR_WOFF2_INVALID)',
    'missing.woff2: no such file or directory (ENOENT)',
    'out: no such file or directory (ENOENT)',
    'short.woff2: Truncated header (ERR_WOFF2_INVALID)',
  ]);
  assert.ok(bytesOf(path.join(dir, 'good.ttf')).equals(decode(bytesOf(TTF))));
  assert.ok(bytesOf(path.join(dir, 'also-good.otf')).equals(decode(bytesOf(OTF))));
  assert.deepEqual(fs.readdirSync(dir).filter((n) => !n.endsWith('.woff2')).sort(), ['also-good.otf', 'good.ttf']);

  const empty = path.join(dir, 'empty');
  fs.mkdirSync(empty);
  const none = run([empty]);
  assertRun(none, 1, 'empty folder');
  assert.equal(none.stderr, `${empty}: no .woff2, .ttf, .otf or .ttc files in this folder\n`);
});

test('an existing file is replaced only with --force', (t) => {
  const dir = tempDir(t);
  fs.copyFileSync(TTF, path.join(dir, 'a.woff2'));
  fs.writeFileSync(path.join(dir, 'a.ttf'), 'keep me');
  const refused = run(['a.woff2'], { cwd: dir });
  assertRun(refused, 1, 'no --force');
  assert.equal(refused.stderr, 'a.woff2: a.ttf exists; --force overwrites it (EEXIST)\n');
  assert.equal(fs.readFileSync(path.join(dir, 'a.ttf'), 'utf8'), 'keep me');

  assertRun(run(['a.woff2', '--force'], { cwd: dir }), 0, '--force');
  assert.ok(bytesOf(path.join(dir, 'a.ttf')).equals(decode(bytesOf(TTF))));

  // Two inputs of one run never write the same file, not even with --force.
  fs.copyFileSync(TTF, path.join(dir, 'a'));
  const clash = run(['a.woff2', 'a', '--force'], { cwd: dir, env: { UV_THREADPOOL_SIZE: '1' } });
  assertRun(clash, 1, 'two inputs, one output');
  assert.equal(clash.stderr, 'a: a.ttf is also the output of a.woff2 (EEXIST)\n');

  // An output that a failing input would have taken goes to the next one.
  fs.writeFileSync(path.join(dir, 'b.woff2'), bytesOf(TTF).subarray(0, 60));
  fs.copyFileSync(TTF, path.join(dir, 'b'));
  const second = run(['b.woff2', 'b'], { cwd: dir, env: { UV_THREADPOOL_SIZE: '1' } });
  assertRun(second, 1, 'the first of two inputs fails');
  assert.equal(second.stderr, 'b.woff2: Table Directory truncated (ERR_WOFF2_INVALID)\n');
  assert.ok(bytesOf(path.join(dir, 'b.ttf')).equals(decode(bytesOf(TTF))));
});

test('usage errors exit with 2 and write nothing', (t) => {
  const dir = tempDir(t);
  fs.copyFileSync(TTF, path.join(dir, 'a.woff2'));
  fs.copyFileSync(OTF, path.join(dir, 'b.woff2'));
  const cases = [
    [[], /no input given/],
    [['--frobnicate', 'a.woff2'], /Unknown option '--frobnicate'/],
    [['a.woff2', '-o'], /argument missing/],
    [['a.woff2', 'b.woff2', '-o', 'x.ttf'], /-o names one output/],
    [['.', '-o', 'x.ttf'], /-o names one output/],
    [['a.woff2', '-o', 'x.ttf', '--out-dir', 'd'], /exclude each other/],
    [['-', 'a.woff2'], /must be the only input/],
    [['-', '--out-dir', 'd'], /standard input has no name/],
    [['--info', '--force', 'a.woff2'], /write no files/],
    [['--json', '-o', 'x', 'a.woff2'], /write no files/],
  ];
  for (const [args, message] of cases) {
    const result = run(args, { cwd: dir });
    assertRun(result, 2, args.join(' '));
    assert.match(result.stderr, message, args.join(' '));
    assert.match(result.stderr, /Try 'woff2-sfnt --help'/);
  }
  assert.deepEqual(fs.readdirSync(dir).sort(), ['a.woff2', 'b.woff2']);
});

test('--help and --version', () => {
  const help = run(['--help']);
  assertRun(help, 0, '--help');
  assert.match(help.stdout.toString(), /^Usage: woff2-sfnt/);
  const version = run(['--version']);
  assertRun(version, 0, '--version');
  assert.equal(version.stdout.toString(), `${require('../../package.json').version}\n`);
});

test('--json prints inspect\'s object; several inputs give a list naming each file', (t) => {
  const one = run(['--json', TTF]);
  assertRun(one, 0, '--json');
  assert.deepEqual(JSON.parse(one.stdout), inspect(bytesOf(TTF)));
  assert.ok(run(['--info', '--json', TTF]).stdout.equals(one.stdout), '--info --json is --json');

  const dir = tempDir(t);
  const ttc = path.join(dir, 'c.woff2');
  fs.writeFileSync(ttc, collection());
  const corrupt = path.join(dir, 'corrupt.woff2');
  const { streamStart } = readWoff2(bytesOf(OTF));
  fs.writeFileSync(corrupt, Buffer.concat([bytesOf(OTF).subarray(0, streamStart), Buffer.from('not brotli')]));
  const several = run(['--json', ttc, corrupt]);
  assertRun(several, 0, '--json, several');
  const listed = JSON.parse(several.stdout);
  assert.deepEqual(listed, [
    { file: ttc, ...asJson(inspect(bytesOf(ttc))) },
    { file: corrupt, ...asJson(inspect(bytesOf(corrupt))) },
  ]);
  assert.deepEqual(listed[0].fonts[1].tableIndices, [...inspect(bytesOf(ttc)).fonts[1].tableIndices]);
  const folder = run(['--json', dir]);
  assert.equal(JSON.parse(folder.stdout).length, 2, 'a folder gives a list');

  // A failed input keeps its entry, and its line on stderr and the status.
  const bad = path.join(dir, 'bad.woff2');
  fs.writeFileSync(bad, 'nope');
  const error = { message: 'Truncated header', code: 'ERR_WOFF2_INVALID' };
  const withBad = run(['--json', ttc, bad]);
  assertRun(withBad, 1, '--json with a bad file');
  assert.deepEqual(JSON.parse(withBad.stdout)[1], { file: bad, error });
  assert.equal(withBad.stderr, `${bad}: Truncated header (ERR_WOFF2_INVALID)\n`);
  const onlyBad = run(['--json', bad]);
  assertRun(onlyBad, 1, '--json, one bad file');
  assert.deepEqual(JSON.parse(onlyBad.stdout), { file: bad, error });
});

test('--info prints the header, every table and a collection\'s fonts', (t) => {
  const dir = tempDir(t);
  const ttc = path.join(dir, 'c.woff2');
  fs.writeFileSync(ttc, collection());
  fs.writeFileSync(path.join(dir, 'bad.woff2'), 'nope');
  const result = run(['--info', ttc, OTF, path.join(dir, 'bad.woff2')]);
  assertRun(result, 1, '--info with a bad file');
  assert.equal(result.stderr, `${path.join(dir, 'bad.woff2')}: Truncated header (ERR_WOFF2_INVALID)\n`);
  const text = result.stdout.toString();

  const info = inspect(bytesOf(ttc));
  assert.ok(text.startsWith(`${ttc}: collection, ${info.numTables} tables, length ${info.length}\n`
    + `  majorVersion ${info.majorVersion}, minorVersion ${info.minorVersion}, totalSfntSize ${info.totalSfntSize}, `
    + `totalCompressedSize ${info.totalCompressedSize}\n`), text);
  const glyf = info.tables.findIndex((e) => e.tag === 'glyf');
  assert.match(text, new RegExp(`\\n +${glyf}  glyf +${info.tables[glyf].origLength} +`
    + `${info.tables[glyf].transformLength}  version 0, transformed\\n`));
  const all = info.tables.map((_, i) => i).join(' ');
  assert.match(text, new RegExp(`\\n  font 0: truetype, tables ${all}\\n  font 1: truetype, tables ${all}\\n`));

  const cff = inspect(bytesOf(OTF));
  assert.ok(text.includes(`\n\n${OTF}: cff, ${cff.numTables} tables`), 'files are separated by a blank line');
  for (const table of cff.tables) {
    assert.match(text, new RegExp(`\\n +\\d+  ${table.tag.replace('/', '\\/').padEnd(4)} +${table.origLength} +version 0\\n`));
  }
});

// Progress and the summary appear only on a terminal, here a pseudo-terminal
// made by script(1).
test('on a terminal: a progress line and a summary', (t) => {
  if (spawnSync('script', ['--version']).status !== 0) {
    t.skip('script(1) is not installed');
    return;
  }
  const dir = tempDir(t);
  const { fonts, names } = fontFolder(dir);
  fs.writeFileSync(path.join(fonts, 'zz-bad.woff2'), 'bad');
  const command = `'${process.execPath}' '${BIN}' '${fonts}' --out-dir '${path.join(dir, 'out')}'`;
  const child = spawnSync('script', ['-qec', command, '/dev/null'], { encoding: 'utf8' });
  assert.equal(child.status, 1, child.stdout);
  const screen = child.stdout;
  const total = names.length + 1;
  assert.match(screen, new RegExp(`\\[0/${total}\\] ${fonts}/KaTeX_AMS-Regular\\.woff2`));
  assert.match(screen, new RegExp(`\\[${total}/${total}\\] `));
  assert.match(screen, new RegExp(`${fonts}/zz-bad\\.woff2: Truncated header \\(ERR_WOFF2_INVALID\\)\\r?\\n`));
  assert.match(screen, new RegExp(`${names.length} of ${total} files decoded, 1 failed, \\d+ bytes written in [\\d.]+ s\\r?\\n$`));
});

test('on a terminal: no font is written to it without --force', (t) => {
  if (spawnSync('script', ['--version']).status !== 0) {
    t.skip('script(1) is not installed');
    return;
  }
  const dir = tempDir(t);
  const onTerminal = (args, stdin = '') => spawnSync('script', ['-qec',
    `'${process.execPath}' '${BIN}' ${args}${stdin}; echo "status $?"`, '/dev/null'], { cwd: dir });
  for (const [args, stdin] of [[`'${TTF}' -o -`, ''], ['-', ` < '${TTF}'`]]) {
    const refused = onTerminal(args, stdin).stdout.toString('latin1');
    assert.match(refused, /standard output is a terminal, where a font is no use; redirect it, or use --force/, args);
    assert.match(refused, /status 2\r?\n$/, args);
    const forced = onTerminal(`${args} --force`, stdin).stdout;
    assert.ok(forced.includes(decode(bytesOf(TTF)).subarray(0, 12)), `${args} --force writes the font`);
  }
});

test('names are printed with control characters escaped',
  { skip: process.platform === 'win32' && 'Windows allows no control characters in names' }, (t) => {
  const dir = tempDir(t);
  // ESC, DEL and the C1 control CSI (U+009B), each able to drive a terminal.
  const name = 'evil\x1b[2J\x7f\u009b31m.woff2';
  const shown = 'evil\\x1b[2J\\x7f\\x9b31m.woff2';
  fs.writeFileSync(path.join(dir, name), 'nope');
  fs.copyFileSync(TTF, path.join(dir, `ok-${name}`));
  const raw = /[\x00-\x08\x0b-\x1f\x7f-\x9f]/;

  const failed = run([name], { cwd: dir });
  assertRun(failed, 1, 'a bad file');
  assert.equal(failed.stderr, `${shown}: Truncated header (ERR_WOFF2_INVALID)\n`);
  const info = run(['--info', `ok-${name}`], { cwd: dir });
  assertRun(info, 0, '--info');
  assert.ok(info.stdout.toString().startsWith(`ok-${shown}: truetype`));
  const json = run(['--json', `ok-${name}`, name], { cwd: dir });
  assert.doesNotMatch(json.stdout.toString(), raw);
  assert.deepEqual(JSON.parse(json.stdout).map((e) => e.file), [`ok-${name}`, name]);
  for (const result of [failed, info, json]) assert.doesNotMatch(result.stderr, raw);
});

test('sfnt fonts are encoded, a WOFF 1.0 file is named for what it is', (t) => {
  const dir = tempDir(t);
  const ttf = decode(bytesOf(TTF));
  const otf = decode(bytesOf(OTF));
  fs.writeFileSync(path.join(dir, 'font.ttf'), ttf);
  fs.writeFileSync(path.join(dir, 'font.otf'), otf);
  fs.writeFileSync(path.join(dir, 'c.ttc'), decode(collection()));
  fs.writeFileSync(path.join(dir, 'font.woff'), Buffer.concat([Buffer.from('wOFF'), ttf]));

  const encoded = run(['font.ttf', 'c.ttc', '--quality', '5'], { cwd: dir });
  assertRun(encoded, 0, 'encode');
  assert.ok(decode(bytesOf(path.join(dir, 'font.woff2'))).equals(decode(encode(ttf, { quality: 5 }))));
  assert.ok(bytesOf(path.join(dir, 'c.woff2')).equals(encode(decode(collection()), { quality: 5 })));
  const named = run(['font.otf', '-o', 'named.woff2', '--effort', 'max', '--quality', '4'], { cwd: dir });
  assertRun(named, 0, 'encode -o');
  assert.ok(bytesOf(path.join(dir, 'named.woff2')).equals(encode(otf, { quality: 4, effort: 'max' })));

  const woff = run(['font.woff', '-o', 'out'], { cwd: dir });
  assertRun(woff, 1, 'WOFF 1.0');
  assert.equal(woff.stderr, 'font.woff: Invalid magic word (ERR_WOFF2_INVALID); this is a WOFF 1.0 file, not WOFF2\n');
  const info = run(['--info', 'font.ttf'], { cwd: dir });
  assertRun(info, 1, '--info on an sfnt');
  assert.equal(info.stderr, 'font.ttf: Invalid magic word (ERR_WOFF2_INVALID); this is a TrueType font, '
    + 'and --info reads WOFF2 files\n');
  for (const [args, message] of [[['font.ttf', '--quality', '12'], /--quality takes an integer from 0 to 11/],
    [['font.ttf', '--effort', 'more'], /--effort takes max or default/],
    [['--info', '--quality', '3', 'font.ttf'], /encode nothing/]]) {
    const bad = run(args, { cwd: dir });
    assertRun(bad, 2, args.join(' '));
    assert.match(bad.stderr, message);
  }
});

// A folder's sfnt and WOFF2 files convert each their way; a pair that would
// write each other (a.ttf and a.woff2) converts neither.
test('a folder holding both kinds converts each, but never one input into another', (t) => {
  const dir = tempDir(t);
  const fonts = path.join(dir, 'fonts');
  fs.mkdirSync(fonts);
  fs.copyFileSync(TTF, path.join(fonts, 'web.woff2'));
  fs.writeFileSync(path.join(fonts, 'desk.otf'), decode(bytesOf(OTF)));
  fs.copyFileSync(TTF, path.join(fonts, 'a.woff2'));
  fs.writeFileSync(path.join(fonts, 'a.ttf'), decode(bytesOf(TTF)));
  const before = bytesOf(path.join(fonts, 'a.ttf'));
  const result = run([fonts, '--quality', '2']);
  assertRun(result, 1, 'a folder of both kinds');
  assert.deepEqual(result.stderr.split('\n').sort(), ['',
    `${path.join(fonts, 'a.ttf')}: ${path.join(fonts, 'a.woff2')} is an input of this run (EINVAL)`,
    `${path.join(fonts, 'a.woff2')}: ${path.join(fonts, 'a.ttf')} is an input of this run (EINVAL)`]);
  assert.ok(bytesOf(path.join(fonts, 'web.ttf')).equals(decode(bytesOf(TTF))));
  assert.ok(decode(bytesOf(path.join(fonts, 'desk.woff2'))).equals(decode(encode(decode(bytesOf(OTF)), { quality: 2 }))));
  assert.ok(bytesOf(path.join(fonts, 'a.ttf')).equals(before));
  assert.ok(bytesOf(path.join(fonts, 'a.woff2')).equals(bytesOf(TTF)));
});
