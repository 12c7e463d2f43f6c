#!/usr/bin/env node
'use strict';
// Runs the JavaScript tests with the official Node.js of another platform
// and that platform's prebuilt module forced (WOFF2_SFNT_MODULE), then
// installs the packed tarball into an empty app and loads it there through
// require and import, with nothing forced.
//   node scripts/test-emulated.js arm64|win32
// scripts/test-emulated.sh installs the tools and makes the modules first.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { createHash } = require('node:crypto');

const { foreignNode, windowsPath } = require('./foreign-node.js');

const root = path.resolve(__dirname, '..');
const PLATFORMS = {
  arm64: { target: 'linux-arm64', module: 'woff2_sfnt.napi.glibc.node', emulator: 'qemu-aarch64', convert: (f) => f },
  win32: { target: 'win32-x64', module: 'woff2_sfnt.napi.node', emulator: 'wine64', convert: windowsPath },
};
const FONT = path.join(root, 'node_modules/source-code-pro/WOFF2/TTF/SourceCodePro-Regular.ttf.woff2');

const platform = PLATFORMS[process.argv[2]];
if (!platform) {
  console.error('usage: node scripts/test-emulated.js arm64|win32');
  process.exit(2);
}
const runner = foreignNode(root, platform.target);
runner.hold?.();
const { convert } = platform;

function fail(message) {
  console.error(`test-emulated ${platform.target}: ${message}`);
  process.exit(1);
}

// Runs the foreign node with its output in a file (Node under wine cannot
// write to a pipe of this machine); gives the status and the output.
function runNode(args, { env = {}, cwd = root } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-sfnt-emulated-'));
  const log = path.join(dir, 'output.txt');
  const fd = fs.openSync(log, 'w');
  const [command, ...pre] = runner.command;
  const child = spawnSync(command, [...pre, ...args], {
    cwd, stdio: ['ignore', fd, fd], env: { ...process.env, ...runner.env, ...env },
  });
  fs.closeSync(fd);
  const output = fs.readFileSync(log, 'utf8');
  fs.rmSync(dir, { recursive: true, force: true });
  if (child.error) fail(`${command} did not start: ${child.error.message}`);
  return { status: child.status, output };
}

function testSuite() {
  const modulePath = path.join(root, 'prebuilds', platform.target, platform.module);
  if (!fs.existsSync(modulePath)) fail(`${path.relative(root, modulePath)} is missing: run npm run prebuild`);
  const env = { WOFF2_TEST_EMULATOR: platform.emulator, WOFF2_SFNT_MODULE: convert(modulePath) };
  if (runner.wrapper) {
    Object.assign(env, {
      NODE_OPTIONS: `--require ${path.join(root, 'scripts', 'emulated-exec.js')}`,
      WOFF2_EMULATED_NODE: runner.binary,
      WOFF2_EMULATED_NODE_WRAPPER: runner.wrapper,
    });
  }
  const start = Date.now();
  const { status, output } = runNode(['--test', 'test/js/'], { env });
  const seconds = ((Date.now() - start) / 1000).toFixed(0);
  const counts = Object.fromEntries([...output.matchAll(/^# (tests|pass|fail|skipped) (\d+)$/gm)].map((m) => [m[1], m[2]]));
  if (status !== 0) {
    process.stdout.write(output);
    fail(`the tests failed (${counts.fail ?? '?'} of ${counts.tests ?? '?'}) in ${seconds} s`);
  }
  for (const line of output.split('\n')) if (/# SKIP/.test(line)) console.log(`  skipped: ${line.trim()}`);
  console.log(`test-emulated ${platform.target}: ${counts.pass} passed, ${counts.skipped} skipped of ` +
    `${counts.tests} tests in ${seconds} s under ${platform.emulator}`);
}

// The tarball as a consumer gets it, in an app of its own: the loader must
// find the module for this platform among the prebuilt ones.
function installedCopy() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-sfnt-emulated-app-'));
  try {
    const packed = spawnSync('npm', ['pack', '--ignore-scripts', '--json', '--pack-destination', dir],
      { cwd: root, encoding: 'utf8' });
    if (packed.status !== 0) fail(`npm pack failed: ${packed.stderr}`);
    const [{ filename }] = JSON.parse(packed.stdout.replace(/^[^[]*/, ''));
    const app = path.join(dir, 'app');
    const installed = path.join(app, 'node_modules', 'woff2-sfnt');
    fs.mkdirSync(installed, { recursive: true });
    spawnSync('tar', ['-xzf', path.join(dir, filename), '-C', installed, '--strip-components=1']);
    fs.writeFileSync(path.join(app, 'package.json'), '{ "name": "app", "private": true }');
    // Each program writes the digest of its output and the module file it loaded.
    const body = `
      const out = decode(readFileSync(process.argv[2]));
      const loaded = Object.keys(require.cache).filter((f) => f.endsWith('.node'));
      writeFileSync(process.argv[3], JSON.stringify({ digest: createHash('sha256').update(out).digest('hex'), loaded }));`;
    fs.writeFileSync(path.join(app, 'app.cjs'), `const { createHash } = require('node:crypto');
      const { readFileSync, writeFileSync } = require('node:fs');
      const { decode } = require('woff2-sfnt');${body}`);
    fs.writeFileSync(path.join(app, 'app.mjs'), `import { createHash } from 'node:crypto';
      import { readFileSync, writeFileSync } from 'node:fs';
      import { createRequire } from 'node:module';
      import { decode } from 'woff2-sfnt';
      const require = createRequire(import.meta.url);${body}`);
    const want = createHash('sha256').update(require(path.join(root, 'index.js')).decode(fs.readFileSync(FONT))).digest('hex');
    for (const program of ['app.cjs', 'app.mjs']) {
      const result = path.join(dir, `${program}.json`);
      const { status, output } = runNode([convert(path.join(app, program)), convert(FONT), convert(result)], { cwd: app });
      if (status !== 0) fail(`the installed copy did not load through ${program}:\n${output}`);
      const { digest, loaded } = JSON.parse(fs.readFileSync(result, 'utf8'));
      const expected = convert(path.join(installed, 'prebuilds', platform.target, platform.module));
      if (loaded.length !== 1 || loaded[0].toLowerCase() !== expected.toLowerCase()) {
        fail(`${program} loaded ${loaded.join(', ') || 'no module'}, not ${expected}`);
      }
      if (digest !== want) fail(`${program}: the installed copy decodes to other bytes than the native module`);
    }
    console.log(`test-emulated ${platform.target}: the installed tarball loads ` +
      `prebuilds/${platform.target}/${platform.module} through require and import and decodes to the native bytes`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

testSuite();
installedCopy();
