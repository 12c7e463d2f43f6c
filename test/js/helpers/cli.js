'use strict';
// Runs the woff2-sfnt command as a child process, in temporary folders.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const ROOT = path.join(__dirname, '..', '..', '..');
const BIN = path.join(ROOT, 'bin', 'woff2-sfnt.js');
const modules = path.join(ROOT, 'node_modules');
const KATEX = path.join(modules, 'katex/dist/fonts');
const TTF = path.join(KATEX, 'KaTeX_Main-Regular.woff2');
const OTF = path.join(modules, 'source-code-pro/WOFF2/OTF/SourceCodePro-Regular.otf.woff2');

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-sfnt-cli-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Runs the command in `cwd`; stdout is kept as bytes. `stdin` may be a file
// descriptor or 'inherit' instead of bytes in `input`; `shell` runs it
// behind a shell command such as `ulimit -f 10;`.
function run(args, { cwd, input, stdin, env, timeout, shell } = {}) {
  const options = {
    cwd, input, env: { ...process.env, ...env }, maxBuffer: 64 << 20, timeout,
    ...(stdin !== undefined ? { stdio: [stdin, 'pipe', 'pipe'] } : {}),
  };
  const child = shell === undefined
    ? spawnSync(process.execPath, [BIN, ...args], options)
    : spawnSync('sh', ['-c', `${shell} exec "$0" "$@"`, process.execPath, BIN, ...args], options);
  return { status: child.status, signal: child.signal, stdout: child.stdout, stderr: child.stderr.toString() };
}

function assertRun(result, status, what) {
  assert.equal(result.status, status, `${what}: exit ${result.status} (${result.signal})\n${result.stderr}`);
}

module.exports = { ROOT, BIN, modules, KATEX, TTF, OTF, tempDir, run, assertRun };
