#!/usr/bin/env node
'use strict';
// Builds the module from source. In a checkout of the repository it is the
// `prepare` step of `npm install`: it builds, keeps the build folder and runs
// the example. A consumer's install runs no script at all (a prebuilt or the
// WebAssembly module serves every platform); there `npm run
// build-from-source` (run through `npm explore woff2-sfnt --`) checks the
// build tools, fetches cmake-js and the Node-API headers, builds and keeps
// only the module.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { isInstalledCopy, BUILT } = require('../native-module.js');

const root = path.resolve(__dirname, '..');
const installed = isInstalledCopy(root);

const PACKAGES = {
  cmake: 'CMake 3.20 or later: cmake on Debian, Ubuntu, Fedora and Alpine, `brew install cmake` on macOS, ' +
    'or `pip install cmake`',
  compiler: 'a C++20 compiler (GCC 10 or Clang 14 or later): g++ on Debian, Ubuntu and Alpine, ' +
    'gcc-c++ on Fedora, `xcode-select --install` on macOS',
  pkgConfig: 'pkg-config: pkg-config on Debian and Ubuntu, pkgconf-pkg-config on Fedora, pkgconf on Alpine, ' +
    '`brew install pkg-config` on macOS (not needed where a CMake package configuration of Brotli, as vcpkg\'s, is found)',
  brotli: 'the Brotli development files: libbrotli-dev on Debian and Ubuntu, brotli-devel on Fedora, ' +
    'brotli-dev on Alpine, `brew install brotli` on macOS',
};

function fail(lines) {
  console.error(lines.join('\n'));
  process.exit(1);
}

// An installed copy has no build tools of npm's own: cmake-js and the
// Node-API headers, at the versions the package's own build uses, are
// fetched into a folder of their own for the build. Gives the path of
// cmake-js's command.
function buildTools(toolsDir) {
  if (cmakeJsInstalled()) return require.resolve('cmake-js/bin/cmake-js');
  const { devDependencies } = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  const tools = ['cmake-js', 'node-api-headers'].map((name) => `${name}@${devDependencies[name]}`);
  const npm = process.env.npm_execpath;
  const [command, args] = npm && npm.endsWith('.js') ? [process.execPath, [npm]] : ['npm', []];
  const child = spawnSync(command, [...args, 'install', '--prefix', toolsDir, '--no-save', '--no-package-lock',
    '--no-audit', '--no-fund', '--ignore-scripts', ...tools], { cwd: toolsDir, stdio: ['ignore', 'inherit', 'inherit'] });
  if (child.status !== 0) fail([`woff2-sfnt: could not fetch ${tools.join(' and ')} for the build from source.`]);
  return require.resolve('cmake-js/bin/cmake-js', { paths: [toolsDir] });
}

function runs(command, args, input) {
  const child = spawnSync(command, args, { encoding: 'utf8', input, stdio: [input ? 'pipe' : 'ignore', 'pipe', 'pipe'] });
  return child.error ? null : child;
}

// The build tools that are plainly missing, found before CMake runs. Whether
// the compiler speaks C++20 and where Brotli comes from, CMake finds out and
// reports in a message of its own (see CMakeLists.txt).
function missingTools() {
  const missing = [];
  const cmake = runs('cmake', ['--version']);
  const version = cmake && /cmake version (\d+)\.(\d+)/.exec(cmake.stdout);
  if (!version || Number(version[1]) * 100 + Number(version[2]) < 320) {
    missing.push(version ? `${PACKAGES.cmake} (found ${version[0]})` : PACKAGES.cmake);
  }
  // The Visual Studio generator finds MSVC itself.
  if (process.platform !== 'win32') {
    const named = process.env.CXX ? [process.env.CXX.trim().split(/\s+/)[0]] : ['c++', 'g++', 'clang++'];
    if (!named.some((cxx) => runs(cxx, ['--version']))) {
      missing.push(process.env.CXX ? `${PACKAGES.compiler} (CXX=${process.env.CXX} does not run)` : PACKAGES.compiler);
    }
  }
  if (missing.length > 0) {
    // Name the rest of what the build needs too, so that one round of installing is enough.
    const pkgConfig = runs('pkg-config', ['--version']);
    if (!pkgConfig) missing.push(PACKAGES.pkgConfig);
    if (!pkgConfig || runs('pkg-config', ['--exists', 'libbrotlidec']).status !== 0) missing.push(PACKAGES.brotli);
  }
  return missing;
}

// The text of the configure step's own message about a missing
// prerequisite, if that is why the build failed.
function prerequisiteMessage(log) {
  const lines = log.split('\n');
  const start = lines.findIndex((line) => line.trim().startsWith('woff2-sfnt:'));
  if (start < 0) return null;
  const end = lines.findIndex((line, i) => i > start && /^(Call Stack|CMake |-- )/.test(line));
  return lines.slice(start, end < 0 ? undefined : end).map((line) => line.trim()).join('\n').trim()
    .replace(/([^\n])\n(?=[^\n])/g, '$1 ');
}

function build(why) {
  const missing = missingTools();
  if (missing.length > 0) {
    fail([`woff2-sfnt: cannot build the module from source (${why}); missing:`,
      ...missing.map((m) => `  - ${m}`),
      'See "Building from source" in the README of woff2-sfnt.']);
  }
  // One configure and one build; the combined output goes to a log that is
  // shown only when the build fails, or in a checkout. The fetched tools and
  // the log share a temporary folder, removed afterwards.
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-sfnt-build-'));
  let child;
  let output;
  try {
    const cmakeJs = buildTools(work);
    const logFile = path.join(work, 'build.log');
    const log = fs.openSync(logFile, 'w');
    child = spawnSync(process.execPath, [cmakeJs, 'build'], { cwd: root, stdio: ['ignore', log, log] });
    fs.closeSync(log);
    output = fs.readFileSync(logFile, 'utf8');
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  if (child.status !== 0 || !fs.existsSync(path.join(root, BUILT))) {
    const message = prerequisiteMessage(output);
    if (message) fail([message, 'See "Building from source" in the README of woff2-sfnt.']);
    fail([output, `woff2-sfnt: the build from source failed (${why}); its output is above.`]);
  }
  if (!installed) process.stdout.write(output);
}

// Removes all of the build folder but the module.
function keepOnlyTheModule() {
  const buildDir = path.join(root, 'build');
  const kept = fs.readFileSync(path.join(root, BUILT));
  fs.rmSync(buildDir, { recursive: true, force: true });
  fs.mkdirSync(path.dirname(path.join(root, BUILT)), { recursive: true });
  fs.writeFileSync(path.join(root, BUILT), kept, { mode: 0o755 });
}

function cmakeJsInstalled() {
  try {
    require.resolve('cmake-js/bin/cmake-js');
    return true;
  } catch {
    return false;
  }
}

function main() {
  if (installed) {
    build('npm run build-from-source');
    keepOnlyTheModule();
    return;
  }
  // `npm pack` and `npm publish` run prepare too: they need no build here.
  if (['pack', 'publish'].includes(process.env.npm_command)) return;
  if (process.env.INIT_CWD && path.resolve(process.env.INIT_CWD) === root) {
    build('a checkout always builds');
    // The sample's output goes into the build folder, not a new temporary
    // folder each time.
    const sample = path.join(path.dirname(require.resolve('katex/package.json', { paths: [root] })),
      'dist', 'fonts', 'KaTeX_Main-Regular.woff2');
    const example = spawnSync(process.execPath, [path.join(root, 'examples', 'decode-file.mjs'), sample,
      path.join(root, 'build', 'KaTeX_Main-Regular.ttf')], { stdio: 'inherit' });
    process.exit(example.status ?? 1);
  }
  // A checkout installed into another project as a git dependency, after
  // its own dependencies, cmake-js among them.
  if (cmakeJsInstalled()) {
    build('a checkout always builds');
  } else {
    console.error(`woff2-sfnt: not built; run \`npm install\` in ${root} to build it.`);
  }
}

main();
