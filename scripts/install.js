#!/usr/bin/env node
'use strict';
// The package's install step. An installed copy keeps a prebuilt module that
// loads on this machine and builds nothing; without one, or with
// --build-from-source, it checks the build tools, builds from source with
// cmake-js and keeps only the module. A checkout of the repository always
// builds and keeps its build folder; when `npm install` runs in the
// checkout itself it then runs the example. A checkout linked into another
// project whose own dependencies are not installed is left unbuilt.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { prebuiltPaths, isInstalledCopy, BUILT } = require('../native-module.js');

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

// npm passes `--build-from-source` on as npm_config_build_from_source: "true",
// or a list of package names.
function buildFromSourceAsked() {
  const value = process.env.npm_config_build_from_source;
  if (!value || value === 'false') return false;
  return value === 'true' || value.split(',').map((s) => s.trim()).includes('woff2-sfnt');
}

// Why no prebuilt module serves, or null when one loads.
function prebuiltProblem() {
  const files = prebuiltPaths(root);
  if (files.length === 0) return `there is no prebuilt module for ${process.platform}-${process.arch}`;
  const errors = [];
  for (const file of files) {
    try {
      require(file);
      return null;
    } catch (error) {
      errors.push(`${path.relative(root, file)}: ${error.message.split('\n')[0]}`);
    }
  }
  return `the prebuilt module does not load here (${errors.join('; ')})`;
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
  // shown only when the build fails, or in a checkout.
  const logDir = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-sfnt-build-'));
  const logFile = path.join(logDir, 'build.log');
  const log = fs.openSync(logFile, 'w');
  const child = spawnSync(process.execPath, [require.resolve('cmake-js/bin/cmake-js'), 'build'],
    { cwd: root, stdio: ['ignore', log, log] });
  fs.closeSync(log);
  const output = fs.readFileSync(logFile, 'utf8');
  fs.rmSync(logDir, { recursive: true, force: true });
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
  if (!installed) {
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
    // A checkout linked into another project: its own dependencies, cmake-js
    // among them, are there only once `npm install` has run in it.
    if (cmakeJsInstalled()) {
      build('a checkout always builds');
    } else {
      console.error(`woff2-sfnt: not built; run \`npm install\` in ${root} to build it.`);
    }
    return;
  }
  let why;
  if (buildFromSourceAsked()) {
    why = '--build-from-source was given';
  } else {
    why = prebuiltProblem();
    if (why === null) return;
  }
  build(why);
  keepOnlyTheModule();
}

main();
