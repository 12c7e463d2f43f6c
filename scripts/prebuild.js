#!/usr/bin/env node
'use strict';
// Builds the prebuilt modules, checks each one and puts it where the loader
// looks for it: prebuilds/<platform>-<arch>/woff2_sfnt.napi[.glibc].node.
// On Linux x64 (Debian 12 or the like) it builds linux-x64 and cross-builds
// linux-arm64 and win32-x64, with the tools that scripts/cross-tools.sh
// installs; elsewhere it builds this platform's module only.
// On Linux x64 it also builds the WebAssembly module (scripts/build-wasm.sh)
// into prebuilds/wasm/, which must decode the same fonts to the same bytes
// and encode the fonts they decode to the same bytes.
// WOFF2_PREBUILD_TARGETS, a comma-separated list, picks some of them
// (`wasm` names the WebAssembly module).
// `npm pack` runs this first, so the tarball carries them. Each target
// builds in build-prebuild-<target>/ and leaves build/ alone.
//
// Before a module is kept, it must: export the Node-API entry point only,
// keep Brotli private, need no library or glibc symbol version newer than
// every supported system has (scripts/check-module.js), keep AVX2 and
// AVX-512 instructions in their kernels and, for Windows, keep aligned
// vector moves off the stack; and it must load in its platform's own Node
// (under qemu or wine) and decode the dev dependencies' fonts to the same
// bytes as the linux-x64 module.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const check = require('./check-module.js');
const { foreignNode, windowsPath } = require('./foreign-node.js');

const root = path.resolve(__dirname, '..');
const host = `${process.platform}-${process.arch}`;

const TARGETS = {
  'linux-x64': { name: 'woff2_sfnt.napi.glibc.node', strip: ['strip', '--strip-all'], x86: true },
  'linux-arm64': {
    name: 'woff2_sfnt.napi.glibc.node',
    toolchain: 'linux-arm64',
    arch: 'arm64',
    tools: ['aarch64-linux-gnu-g++', 'qemu-aarch64'],
    strip: ['aarch64-linux-gnu-strip', '--strip-all'],
  },
  'win32-x64': {
    name: 'woff2_sfnt.napi.node',
    toolchain: 'win32-x64',
    tools: ['x86_64-w64-mingw32-g++-posix', 'x86_64-w64-mingw32-dlltool'],
    strip: ['x86_64-w64-mingw32-strip', '--strip-unneeded'],
    x86: true,
    windows: true,
  },
};

function fail(message) {
  console.error(`prebuild: ${message}`);
  process.exit(1);
}

function run(command, args, options = {}) {
  const child = spawnSync(command, args, { cwd: root, encoding: 'utf8', maxBuffer: 1 << 28, ...options });
  if (child.error || child.status !== 0) {
    fail(`${command} ${args.join(' ')} failed${child.error ? `: ${child.error.message}` : ''}\n` +
      `${child.stdout ?? ''}${child.stderr ?? ''}`);
  }
  return child.stdout;
}

// What a target needs; on a host other than Linux x64 the one target is
// the host itself, built natively.
const recipe = (target) => (host === 'linux-x64' ? TARGETS[target] : {});

const WASM = 'wasm';

const installed = (command) => spawnSync('sh', ['-c', `command -v ${command}`]).status === 0;

function chosenTargets() {
  const asked = process.env.WOFF2_PREBUILD_TARGETS;
  if (host !== 'linux-x64') {
    if (asked && asked !== host) fail(`only ${host} builds on ${host}; the other modules are made on Linux x64`);
    return [host];
  }
  const all = [...Object.keys(TARGETS), WASM];
  const targets = asked ? asked.split(',').map((t) => t.trim()).filter(Boolean) : all;
  for (const t of targets) if (!all.includes(t)) fail(`unknown target ${t}; the targets are ${all.join(', ')}`);
  return targets;
}

// The cmake-js build of one target, in a child process; resolves to the
// built module's path.
function build(target, env) {
  const t = recipe(target);
  const out = path.join(root, `build-prebuild-${target}`);
  const args = [require.resolve('cmake-js/bin/cmake-js'), 'build', '--out', out];
  if (process.platform === 'linux') args.push('--CDWOFF2_STATIC_RUNTIME=ON');
  if (t.arch) args.push('--arch', t.arch);
  if (t.toolchain) args.push(`--CDCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'toolchains', `${t.toolchain}.cmake`)}`);
  if (t.windows) {
    const brotli = path.join(root, 'build-brotli-win32-x64', 'prefix');
    run('bash', [path.join(root, 'scripts', 'mingw-brotli.sh'), brotli]);
    args.push(`--CDWOFF2_MINGW_BROTLI=${brotli}`);
  }
  return new Promise((resolve) => {
    const child = spawn(process.execPath, args, { cwd: root, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let log = '';
    child.stdout.on('data', (d) => { log += d; });
    child.stderr.on('data', (d) => { log += d; });
    child.on('close', (status) => {
      if (status !== 0) fail(`the ${target} build failed:\n${log}`);
      resolve(path.join(out, 'Release', 'woff2_sfnt.node'));
    });
  });
}

// The dev dependencies' WOFF2 files, as [name, file] pairs.
function devFonts() {
  const { devDependencies = {} } = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  const fonts = [];
  for (const pkg of Object.keys(devDependencies).sort()) {
    const dir = path.join(root, 'node_modules', pkg);
    if (!fs.existsSync(dir)) continue;
    for (const file of fs.readdirSync(dir, { recursive: true }).sort()) {
      if (file.endsWith('.woff2')) fonts.push([`${pkg}/${file}`, path.join(dir, file)]);
    }
  }
  if (fonts.length === 0) fail('the check decodes the dev dependencies\' fonts; run `npm ci` first');
  return fonts;
}

// The digests of the fonts decoded by `file` in the platform's own Node.
function digests(target, file, fonts, runner) {
  const convert = recipe(target)?.windows ? windowsPath : (f) => f;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-sfnt-prebuild-'));
  try {
    const list = path.join(dir, 'fonts.json');
    fs.writeFileSync(list, JSON.stringify(fonts.map(([name, f]) => [name, convert(f)])));
    // Output goes to files: Node under wine cannot write to a pipe of this machine.
    const [out, err] = ['digests.json', 'stderr.txt'].map((f) => path.join(dir, f));
    const fds = [out, err].map((f) => fs.openSync(f, 'w'));
    const [command, ...args] = runner.command;
    const child = spawnSync(command, [...args, ...[path.join(root, 'scripts', 'font-digests.js'), file, list].map(convert)],
      { cwd: root, env: { ...process.env, ...runner.env }, stdio: ['ignore', ...fds] });
    fds.forEach((fd) => fs.closeSync(fd));
    if (child.error || child.status !== 0) {
      fail(`${target}: the module did not decode the fonts in ${runner.command.join(' ')}: ` +
        `${child.error?.message ?? fs.readFileSync(err, 'utf8')}`);
    }
    return JSON.parse(fs.readFileSync(out, 'utf8'));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Fails unless every decode and every encode that `got` holds has the
// linux-x64 module's bytes; `cleanup` runs first. Returns how many encodes
// were compared.
function compareDigests(target, fonts, got, reference, cleanup = () => {}) {
  const keys = Object.keys(reference);
  const isEncode = (k) => /@q\d+$/.test(k);
  const differ = (encoded) => keys.filter((k) => isEncode(k) === encoded && got[k] !== reference[k]);
  const decodes = differ(false);
  const encodes = differ(true);
  if (decodes.length > 0 || encodes.length > 0) {
    cleanup();
    if (decodes.length > 0) fail(`${target}: ${decodes.length} of ${fonts.length} fonts decode to other bytes than on linux-x64: ${decodes.slice(0, 5).join(', ')}`);
    fail(`${target}: ${encodes.length} encodes come out other than on linux-x64: ${encodes.slice(0, 5).join(', ')}`);
  }
  return keys.filter(isEncode).length;
}

// The WebAssembly module, built by its script (which installs its toolchain
// where it is missing) and checked against the linux-x64 module's bytes:
// the decoded fonts, and the decoded fonts encoded again (the tests compare
// the other qualities on a sample).
function buildWasm(fonts, reference, referenceModule) {
  run('bash', [path.join(root, 'scripts', 'build-wasm.sh')], { stdio: ['ignore', 'ignore', 'pipe'] });
  const dir = path.join(root, 'prebuilds', WASM);
  const file = path.join(dir, 'woff2_sfnt.cjs');
  const got = digests(WASM, file, fonts, { command: [process.execPath], env: {} });
  const encodes = compareDigests(WASM, fonts, got, reference, () => fs.rmSync(dir, { recursive: true, force: true }));
  const sizes = fs.readdirSync(dir).map((f) => `${f} ${fs.statSync(path.join(dir, f)).size} bytes`).join(', ');
  console.log(`prebuild: prebuilds/wasm (${sizes}); ${fonts.length} of ${fonts.length} fonts decode, and ${encodes} encodes of them come out, as the linux-x64 bytes`);
}

async function main() {
  const chosen = chosenTargets();
  const targets = chosen.filter((t) => t !== WASM);
  for (const target of targets) {
    const missing = (recipe(target).tools ?? []).filter((tool) => !installed(tool));
    if (missing.length > 0) fail(`${target} needs ${missing.join(', ')}: run scripts/cross-tools.sh (as root) to install the cross tools`);
  }
  // The foreign Node binaries come first: wine's prefix also serves the build.
  const runners = {};
  for (const target of targets) {
    runners[target] = target === host ? { command: [process.execPath], env: {} } : foreignNode(root, target);
  }
  const built = await Promise.all(targets.map((target) => build(target, runners[target].env)));

  const fonts = devFonts();
  let reference;
  const referenceModule = path.join(root, 'prebuilds', 'linux-x64', TARGETS['linux-x64'].name);
  for (const [i, target] of [...targets.entries()].sort(([, a], [, b]) => (a === 'linux-x64' ? -1 : b === 'linux-x64' ? 1 : 0))) {
    const t = recipe(target);
    const unstripped = built[i];
    if (t.x86) run('bash', [path.join(root, 'scripts', 'check_simd_isolation.sh'), unstripped]);
    if (t.windows) {
      const moves = check.alignedStackVectorMoves(unstripped);
      if (moves.length > 0) fail(`${target}: aligned vector moves on the stack, which fault on Windows:\n  ${moves.slice(0, 10).join('\n  ')}`);
    }

    // The module is stripped and checked beside the build and copied into
    // prebuilds/ once it passes; a failed check leaves none there.
    const dir = path.join(root, 'prebuilds', target);
    fs.rmSync(dir, { recursive: true, force: true });
    const name = t.name ?? ['woff2_sfnt', 'napi', ...(process.platform === 'linux' ? ['glibc'] : []), 'node'].join('.');
    const file = path.join(path.dirname(unstripped), '..', 'stripped', name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.copyFileSync(unstripped, file);
    // Debug and local symbols go; the dynamic symbols the loader needs stay.
    if (t.strip) run(t.strip[0], [...t.strip.slice(1), file]);
    else if (process.platform === 'darwin') run('strip', ['-x', file]);

    let facts = '';
    // binutils read every format here, on Linux.
    if (process.platform === 'linux') {
      const info = check.inspect(file);
      const problems = check.problems(info, { prebuilt: true });
      if (problems.length > 0) fail(`${target}:\n  ${problems.join('\n  ')}`);
      facts = `; ${check.summary(info)}`;
    }

    const got = digests(target, file, fonts, runners[target]);
    if (target === 'linux-x64' || (!reference && !fs.existsSync(referenceModule))) {
      reference = got;
      facts += `; decodes ${fonts.length} fonts`;
    } else {
      reference ??= digests('linux-x64', referenceModule, fonts, { command: [process.execPath], env: {} });
      const encodes = compareDigests(target, fonts, got, reference);
      facts += `; ${fonts.length} of ${fonts.length} fonts decode, and ${encodes} encodes of them come out, as the linux-x64 bytes`;
    }
    fs.mkdirSync(dir, { recursive: true });
    fs.copyFileSync(file, path.join(dir, name));
    console.log(`prebuild: ${path.relative(root, path.join(dir, name))} (${fs.statSync(file).size} bytes)${facts}`);
  }
  if (chosen.includes(WASM)) {
    reference ??= digests('linux-x64', referenceModule, fonts, { command: [process.execPath], env: {} });
    buildWasm(fonts, reference, referenceModule);
  }
}

main();
