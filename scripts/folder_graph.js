#!/usr/bin/env node
'use strict';
// Prints which top-level folders of src/ include which, with the number of
// includes along each edge, and exits non-zero when an include is not on
// the allow-list below, when a folder is not on it, or when the folders form
// a cycle: every folder builds only on the folders it is allowed.
//   node scripts/folder_graph.js [SRC_DIR]

const fs = require('node:fs');
const path = require('node:path');

const src = path.resolve(process.argv[2] ?? path.join(__dirname, '..', 'src'));
const folders = fs.readdirSync(src, { withFileTypes: true })
  .filter((d) => d.isDirectory()).map((d) => d.name).sort();

// Which folder may include which. The decoder (decode, glyf_decoder) and the
// encoder (encode, glyf_encoder) share the ground and the format folders and
// never include each other; only the Node binding sees both.
const ALLOWED = {
  base: [],
  glyf_format: ['base'],
  ttf_header: ['base'],
  glyf_decoder: ['base', 'glyf_format'],
  glyf_encoder: ['base', 'glyf_format'],
  woff2: ['base', 'glyf_decoder', 'glyf_format', 'ttf_header'],
  decode: ['base', 'glyf_decoder', 'glyf_format', 'ttf_header', 'woff2'],
  encode: ['base', 'glyf_encoder', 'glyf_format', 'ttf_header', 'woff2'],
  // The Node binding and the WebAssembly module's C interface; each names the
  // point kernel in use, and the module reads encode's options by the
  // binding's rules.
  lib: ['base', 'decode', 'encode', 'glyf_decoder', 'woff2'],
  wasm: ['base', 'decode', 'encode', 'glyf_decoder', 'lib', 'woff2'],
};

function* sources(dir) {
  for (const d of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, d.name);
    if (d.isDirectory()) yield* sources(p);
    else if (/\.(h|cc|cpp|hpp)$/.test(d.name)) yield p;
  }
}

// edges.get(a).get(b): how many includes in folder a name a file of folder b.
const edges = new Map(folders.map((f) => [f, new Map()]));
for (const folder of folders) {
  for (const file of sources(path.join(src, folder))) {
    for (const m of fs.readFileSync(file, 'utf8').matchAll(/^\s*#\s*include\s+"([^"]+)"/gm)) {
      const target = m[1].split('/')[0];
      if (target === folder || !edges.has(target)) continue;
      const out = edges.get(folder);
      out.set(target, (out.get(target) ?? 0) + 1);
    }
  }
}

for (const folder of folders) {
  const out = [...edges.get(folder)].sort(([a], [b]) => a.localeCompare(b));
  console.log(`${folder} -> ${out.length ? out.map(([t, n]) => `${t} (${n})`).join(', ') : '(nothing)'}`);
}

const refused = [];
for (const folder of folders) {
  if (!(folder in ALLOWED)) {
    refused.push(`folder ${folder} is not on the allow-list`);
    continue;
  }
  for (const target of edges.get(folder).keys()) {
    if (!ALLOWED[folder].includes(target)) refused.push(`${folder} may not include ${target}`);
  }
}
if (refused.length) {
  for (const r of refused) console.error(r);
  process.exit(1);
}

// A depth-first search that reports each cycle it closes.
const state = new Map();
const stack = [];
const cycles = [];
function visit(f) {
  state.set(f, 'open');
  stack.push(f);
  for (const t of edges.get(f).keys()) {
    if (state.get(t) === 'open') cycles.push([...stack.slice(stack.indexOf(t)), t].join(' -> '));
    else if (!state.has(t)) visit(t);
  }
  stack.pop();
  state.set(f, 'done');
}
for (const f of folders) if (!state.has(f)) visit(f);

if (cycles.length) {
  for (const c of cycles) console.error(`cycle: ${c}`);
  process.exit(1);
}
// Folders listed from the ground up: each builds only on those before it.
const order = [];
const placed = new Set();
while (order.length < folders.length) {
  for (const f of folders) {
    if (!placed.has(f) && [...edges.get(f).keys()].every((t) => placed.has(t))) {
      order.push(f);
      placed.add(f);
    }
  }
}
console.log(`layers, from the ground up: ${order.join(' <- ')}`);
