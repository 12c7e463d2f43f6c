#!/usr/bin/env node
'use strict';
// Prints how often each failure text of the build's catalogue appears in
// src/ (each should appear once: in its table).
//   node scripts/count_failure_texts.js [CATALOGUE_JSON]
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');
const catalogue = JSON.parse(fs.readFileSync(process.argv[2] ?? path.join(root, 'build/failure-catalogue.json'), 'utf8'));
const files = [];
(function walk(dir) {
  for (const d of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, d.name);
    if (d.isDirectory()) walk(p);
    else if (/\.(h|cc)$/.test(d.name)) files.push(fs.readFileSync(p, 'utf8'));
  }
})(path.join(root, 'src'));
for (const text of [...catalogue.failures.map((f) => f.text), ...catalogue.host]) {
  const n = files.reduce((sum, s) => sum + s.split(text).length - 1, 0);
  console.log(`${n}  ${text}`);
}
