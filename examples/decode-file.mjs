#!/usr/bin/env node
// Converts a WOFF2 file into an sfnt font or TTC collection and prints what it
// wrote.
//
//   node examples/decode-file.mjs [input.woff2] [output]
//
// Without an input it converts a KaTeX font from the dev dependencies; without
// an output it writes into a new temporary folder.
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';

import { decodeAsync } from 'woff2-sfnt';

const FLAVORS = {
  '00010000': ['TrueType', '.ttf'],
  '4f54544f': ['CFF (OTTO)', '.otf'],
  '74746366': ['collection (ttcf)', '.ttc'],
};

function sampleFont() {
  const katex = dirname(createRequire(import.meta.url).resolve('katex'));
  return join(katex, 'fonts', 'KaTeX_Main-Regular.woff2');
}

// The number of fonts and of distinct tables (a collection's fonts may share
// tables) of an sfnt or TTC file.
function describe(sfnt) {
  const isCollection = sfnt.toString('latin1', 0, 4) === 'ttcf';
  const fontOffsets = isCollection
    ? Array.from({ length: sfnt.readUInt32BE(8) }, (_, i) => sfnt.readUInt32BE(12 + 4 * i))
    : [0];
  const tableOffsets = new Set();
  for (const at of fontOffsets) {
    const numTables = sfnt.readUInt16BE(at + 4);
    for (let i = 0; i < numTables; i++) tableOffsets.add(sfnt.readUInt32BE(at + 12 + 16 * i + 8));
  }
  return { fonts: fontOffsets.length, tables: tableOffsets.size };
}

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

async function main([inputPath = sampleFont(), outputPath]) {
  const input = readFileSync(inputPath);
  const sfnt = await decodeAsync(input);
  const [flavor, extension] = FLAVORS[sfnt.toString('hex', 0, 4)] ?? ['unknown', '.sfnt'];
  const output = outputPath
    ?? join(mkdtempSync(join(tmpdir(), 'woff2-sfnt-')), basename(inputPath, '.woff2') + extension);
  writeFileSync(output, sfnt);

  const { fonts, tables } = describe(sfnt);
  console.log(`${inputPath} (${input.length} bytes)`);
  console.log(`  -> ${output} (${sfnt.length} bytes)`);
  console.log(`  ${flavor}, ${plural(fonts, 'font')}, ${plural(tables, 'table')}`);
}

main(process.argv.slice(2)).catch((error) => {
  console.error(`decode-file: ${error.code ? `${error.code}: ` : ''}${error.message}`);
  process.exitCode = 1;
});
