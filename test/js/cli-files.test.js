'use strict';
// The woff2-sfnt command never loses a file: a failed or interrupted write
// leaves the file that was there, a symlink is replaced and not followed, a
// device is written in place, an input is never an output, and only regular
// files are read.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const { decode } = require('../../index.js');
const { BIN, TTF, OTF, tempDir, run, assertRun } = require('./helpers/cli.js');

const posix = process.platform !== 'win32';
const isRoot = process.getuid?.() === 0;
const font = decode(fs.readFileSync(TTF));

// The folder's names, but the temporary files that must not be left behind.
const listing = (dir) => fs.readdirSync(dir).sort();

function folder(t, files) {
  const dir = tempDir(t);
  for (const [name, content] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), content);
  return dir;
}

test('a write that fails part way leaves the file that was there', { skip: !posix && 'no ulimit' }, (t) => {
  const dir = folder(t, { 'keep.ttf': 'keep me' });
  fs.copyFileSync(TTF, path.join(dir, 'keep.woff2'));
  // 10 blocks of 512 bytes: the font does not fit.
  const result = run(['keep.woff2', '--force'], { cwd: dir, shell: 'ulimit -f 10;' });
  assertRun(result, 1, 'under a file-size limit');
  assert.match(result.stderr, /^keep\.woff2: keep\.ttf: file too large \(EFBIG\)\n$/);
  assert.equal(fs.readFileSync(path.join(dir, 'keep.ttf'), 'utf8'), 'keep me');
  assert.deepEqual(listing(dir), ['keep.ttf', 'keep.woff2']);
});

test('a device is written in place, never removed', { skip: !posix && 'no devices' }, async (t) => {
  assertRun(run([TTF, '-o', '/dev/null']), 0, '-o /dev/null');
  assertRun(run([TTF, '-o', '/dev/null', '--force']), 0, '-o /dev/null --force');
  assert.ok(fs.statSync('/dev/null').isCharacterDevice());

  // A FIFO nobody reads waits without end, but SIGTERM still ends the run.
  await t.test('a FIFO nobody reads', async (t) => {
    const fifo = path.join(tempDir(t), 'out.fifo');
    assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
    const child = spawn(process.execPath, [BIN, TTF, '-o', fifo]);
    const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal)));
    setTimeout(() => child.kill('SIGTERM'), 1000);
    const fallback = setTimeout(() => child.kill('SIGKILL'), 10000);
    assert.equal(await ended, 'SIGTERM');
    clearTimeout(fallback);
    assert.ok(fs.statSync(fifo).isFIFO());
  });

  // A full disk, as a device node of the test's own that behaves as /dev/full.
  await t.test('a full device', { skip: !isRoot && 'mknod needs root' }, (t) => {
    const dir = tempDir(t);
    const full = path.join(dir, 'full');
    assert.equal(spawnSync('mknod', [full, 'c', '1', '7']).status, 0);
    const result = run([TTF, '-o', full, '--force']);
    assertRun(result, 1, '-o full --force');
    assert.match(result.stderr, /no space left on device \(ENOSPC\)/);
    assert.ok(fs.statSync(full).isCharacterDevice(), 'the device node is still there');
    assert.deepEqual(listing(dir), ['full']);
  });
});

test('a symlink in the output folder is replaced, not written through', { skip: !posix && 'symlinks' }, (t) => {
  const dir = folder(t, { 'elsewhere.txt': 'not yours' });
  const out = path.join(dir, 'out');
  fs.mkdirSync(out);
  fs.symlinkSync('../elsewhere.txt', path.join(out, 'f.ttf'));
  fs.symlinkSync('../nowhere.ttf', path.join(out, 'g.ttf'));
  fs.copyFileSync(TTF, path.join(dir, 'f.woff2'));
  fs.copyFileSync(TTF, path.join(dir, 'g.woff2'));

  const refused = run(['f.woff2', 'g.woff2', '--out-dir', 'out'], { cwd: dir });
  assertRun(refused, 1, 'without --force');
  assert.deepEqual(refused.stderr.split('\n').sort(), ['',
    'f.woff2: out/f.ttf exists; --force overwrites it (EEXIST)',
    'g.woff2: out/g.ttf exists; --force overwrites it (EEXIST)']);
  assert.equal(fs.readlinkSync(path.join(out, 'g.ttf')), '../nowhere.ttf');

  assertRun(run(['f.woff2', 'g.woff2', '--out-dir', 'out', '--force'], { cwd: dir }), 0, '--force');
  assert.equal(fs.readFileSync(path.join(dir, 'elsewhere.txt'), 'utf8'), 'not yours');
  assert.deepEqual(listing(dir), ['elsewhere.txt', 'f.woff2', 'g.woff2', 'out'], 'no file made outside the folder');
  for (const name of ['f.ttf', 'g.ttf']) {
    const file = path.join(out, name);
    assert.ok(fs.lstatSync(file).isFile(), `${name} is a file now`);
    assert.ok(fs.readFileSync(file).equals(font));
  }
  assert.deepEqual(listing(out), ['f.ttf', 'g.ttf']);
});

test('no output is one of the run\'s inputs', (t) => {
  const original = fs.readFileSync(TTF);
  const dir = folder(t, { 'x.woff2': original, 'a.woff2': original, 'a.ttf': fs.readFileSync(OTF) });
  const cases = [
    // [arguments, standard input, what fails]
    [['x.woff2', '-o', 'x.woff2', '--force'], undefined, 'x.woff2: x.woff2 is an input of this run (EINVAL)'],
    [['x.woff2', '-o', 'hard.ttf', '--force'], undefined, 'x.woff2: hard.ttf is an input of this run (EINVAL)'],
    [['x.woff2', '-o', 'soft.ttf', '--force'], undefined, 'x.woff2: soft.ttf is an input of this run (EINVAL)'],
    // a.ttf is a WOFF2 file too: a.woff2's output may not replace it, even
    // before it is read.
    [['a.woff2', 'a.ttf', '--force'], undefined, 'a.woff2: a.ttf is an input of this run (EINVAL)'],
    [['-', '-o', 'x.woff2', '--force'], 'x.woff2', '<stdin>: x.woff2 is an input of this run (EINVAL)'],
  ];
  fs.linkSync(path.join(dir, 'x.woff2'), path.join(dir, 'hard.ttf'));
  if (posix) fs.symlinkSync('x.woff2', path.join(dir, 'soft.ttf'));
  for (const [args, stdinFile, message] of cases) {
    if (args.includes('soft.ttf') && !posix) continue;
    const stdin = stdinFile && fs.openSync(path.join(dir, stdinFile), 'r');
    const result = run(args, { cwd: dir, stdin, env: { UV_THREADPOOL_SIZE: '1' } });
    if (stdin) fs.closeSync(stdin);
    assertRun(result, 1, args.join(' '));
    assert.ok(result.stderr.split('\n').includes(message), `${args.join(' ')}:\n${result.stderr}`);
    assert.ok(fs.readFileSync(path.join(dir, 'x.woff2')).equals(original), args.join(' '));
    assert.ok(fs.readFileSync(path.join(dir, 'a.ttf')).equals(fs.readFileSync(OTF)), args.join(' '));
  }
  assert.deepEqual(listing(dir), ['a.ttf', 'a.ttf.otf', 'a.woff2', 'hard.ttf', ...(posix ? ['soft.ttf'] : []),
    'x.woff2']);
});

test('only regular files are read: FIFOs and devices in a folder are skipped', { skip: !posix && 'FIFOs' }, (t) => {
  const dir = tempDir(t);
  const fonts = path.join(dir, 'fonts');
  fs.mkdirSync(fonts);
  fs.copyFileSync(TTF, path.join(fonts, 'good.woff2'));
  fs.symlinkSync('/dev/zero', path.join(fonts, 'zero.woff2'));
  assert.equal(spawnSync('mkfifo', [path.join(fonts, 'fifo.woff2')]).status, 0);
  fs.symlinkSync(dir, path.join(fonts, 'folder.woff2'));

  const result = run([fonts], { timeout: 20000 });
  assertRun(result, 0, 'a folder with a FIFO and a link to /dev/zero');
  assert.deepEqual(result.stderr.split('\n').sort(), ['',
    `${fonts}/fifo.woff2: skipped, not a regular file`,
    `${fonts}/folder.woff2: skipped, not a regular file`,
    `${fonts}/zero.woff2: skipped, not a regular file`]);
  assert.ok(fs.readFileSync(path.join(fonts, 'good.ttf')).equals(font));
  assert.deepEqual(listing(fonts), ['fifo.woff2', 'folder.woff2', 'good.ttf', 'good.woff2', 'zero.woff2']);

  // Named, they fail.
  const named = run([path.join(fonts, 'fifo.woff2'), path.join(fonts, 'zero.woff2')], { timeout: 20000 });
  assertRun(named, 1, 'a FIFO and a device named');
  assert.match(named.stderr, /fifo\.woff2: not a regular file; - reads standard input \(EINVAL\)\n/);
  assert.match(named.stderr, /zero\.woff2: not a regular file; - reads standard input \(EINVAL\)\n/);
});

const emulated = process.env.WOFF2_TEST_EMULATOR && `4 GiB through ${process.env.WOFF2_TEST_EMULATOR} takes minutes`;
test('standard input is read up to 4 GiB', { skip: (!posix && 'no /dev/zero') || emulated }, () => {
  const zero = fs.openSync('/dev/zero', 'r');
  const result = run(['-', '-o', '/dev/null'], { stdin: zero, timeout: 120000 });
  fs.closeSync(zero);
  assertRun(result, 1, 'endless standard input');
  assert.equal(result.stderr, '<stdin>: standard input is larger than 4 GiB, the most a WOFF2 file can hold (EFBIG)\n');
});

// A preload that signals the command whenever it is about to move a
// finished font into place, while the temporary file is whole and the old
// file still stands. The process ends by the signal, leaving no temporary
// file and each output as it was or whole.
test('SIGINT or SIGTERM during a write leaves no temporary file and no part of a font', { skip: !posix && 'signals' }, async (t) => {
  for (const signal of ['SIGINT', 'SIGTERM']) {
    await t.test(signal, (t) => {
      const dir = folder(t, { 'a.ttf': 'keep me' });
      fs.copyFileSync(TTF, path.join(dir, 'a.woff2'));
      fs.copyFileSync(TTF, path.join(dir, 'b.woff2'));
      const preload = path.join(dir, 'stop.js');
      fs.writeFileSync(preload, `
        const fs = require('node:fs');
        for (const name of ['renameSync', 'linkSync']) {
          const real = fs[name];
          fs[name] = (...args) => { process.kill(process.pid, '${signal}'); return real(...args); };
        }`);
      const result = run(['a.woff2', 'b.woff2', '--force'], {
        cwd: dir, env: { NODE_OPTIONS: `--require ${preload}`, UV_THREADPOOL_SIZE: '1' },
      });
      assert.equal(result.signal, signal, result.stderr);
      const a = fs.readFileSync(path.join(dir, 'a.ttf'));
      assert.ok(a.equals(font) || a.toString() === 'keep me', 'a.ttf is whole');
      const left = listing(dir).filter((name) => !['a.ttf', 'a.woff2', 'b.woff2', 'stop.js', 'b.ttf'].includes(name));
      assert.deepEqual(left, [], 'no temporary file');
      if (listing(dir).includes('b.ttf')) assert.ok(fs.readFileSync(path.join(dir, 'b.ttf')).equals(font), 'b.ttf is whole');
    });
  }
});
