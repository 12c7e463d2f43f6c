#!/usr/bin/env node
'use strict';
// Builds the module for the platform this runs on, strips it and puts it
// where the loader looks for prebuilt modules:
// prebuilds/<platform>-<arch>/woff2_sfnt.napi[.<libc>].node. `npm pack` runs
// this first, so the tarball carries it. The build has its own folder and
// leaves build/ alone.

const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { libc } = require('../native-module.js');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build-prebuild');
const target = path.join(root, 'prebuilds', `${process.platform}-${process.arch}`);
const name = ['woff2_sfnt', 'napi', ...(process.platform === 'linux' ? [libc()] : []), 'node'].join('.');

function run(command, args) {
  const child = spawnSync(command, args, { cwd: root, stdio: ['ignore', 'ignore', 'inherit'] });
  if (child.status !== 0) {
    console.error(`prebuild: ${command} ${args.join(' ')} failed${child.error ? `: ${child.error.message}` : ''}`);
    process.exit(1);
  }
}

run(process.execPath, [require.resolve('cmake-js/bin/cmake-js'), 'rebuild', '--out', buildDir]);
fs.rmSync(target, { recursive: true, force: true });
fs.mkdirSync(target, { recursive: true });
const file = path.join(target, name);
fs.copyFileSync(path.join(buildDir, 'Release', 'woff2_sfnt.node'), file);
// Debug and local symbols go; the dynamic symbols the loader needs stay.
if (process.platform === 'darwin') run('strip', ['-x', file]);
else if (process.platform !== 'win32') run('strip', ['--strip-all', file]);

// The module must load and decode before it is shipped.
run(process.execPath, ['-e', `
  const { decode } = require(${JSON.stringify(file)});
  try { decode(Buffer.alloc(0)); } catch (e) { if (e.code === 'ERR_WOFF2_INVALID') process.exit(0); }
  process.exit(1);`]);
console.log(`prebuild: ${path.relative(root, file)} (${fs.statSync(file).size} bytes)`);
