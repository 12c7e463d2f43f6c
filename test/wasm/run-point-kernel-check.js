#!/usr/bin/env node
'use strict';
// Runs the point kernel check (test/wasm/point_kernel_check.cc, built as the
// WASI command woff2_point_kernel_check.wasm) under node:wasi, over random
// runs and the simple glyphs of every dev font, which it reads through a
// preopened node_modules.
//   node test/wasm/run-point-kernel-check.js <woff2_point_kernel_check.wasm>

const fs = require('node:fs');
const path = require('node:path');
const { WASI } = require('node:wasi');

const root = path.join(__dirname, '../..');
const modules = path.join(root, 'node_modules');
const FONT_PACKAGES = ['katex', 'source-code-pro', '@tabler/icons-webfont', 'remixicon',
  '@phosphor-icons/web', '@fontsource/dejavu-sans'];
const fonts = FONT_PACKAGES.flatMap((name) => fs.readdirSync(path.join(modules, name), { recursive: true })
  .filter((f) => f.endsWith('.woff2')).map((f) => `/fonts/${name}/${f}`)).sort();
if (fonts.length < 50) throw new Error(`only ${fonts.length} dev fonts found: run npm ci`);

const wasmFile = process.argv[2];
if (!wasmFile) throw new Error('usage: run-point-kernel-check.js <woff2_point_kernel_check.wasm>');
const wasi = new WASI({ version: 'preview1', args: ['point_kernel_check', ...fonts], preopens: { '/fonts': modules }, returnOnExit: true });
const instance = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(wasmFile)), wasi.getImportObject());
const status = wasi.start(instance);
if (status !== 0) {
  console.error(`point kernel check failed (exit status ${status})`);
  process.exit(1);
}
