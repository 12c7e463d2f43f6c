'use strict';
// Real fonts with bytes flipped, inserted and cut, and with their table data
// mutated and compressed again so that the glyf rebuild sees the damage.
// Every decode either throws an error of the README's table or returns a
// sound font, and decoding the same input twice gives the same outcome.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { decode } = require('../../index.js');
const ERRORS = require('./helpers/error-catalogue.js');
const { readWoff2 } = require('./helpers/woff2-file.js');
const { random, mutators } = require('./helpers/mutations.js');
const sfnt = require('./helpers/sfnt.js');

const modules = path.join(__dirname, '../../node_modules');
const FONTS = [
  'katex/dist/fonts/KaTeX_Main-Regular.woff2',
  'katex/dist/fonts/KaTeX_Size4-Regular.woff2',
  'katex/dist/fonts/KaTeX_AMS-Regular.woff2',
  'katex/dist/fonts/KaTeX_Typewriter-Regular.woff2',
  'source-code-pro/WOFF2/VF/SourceCodeVF-Italic.ttf.woff2',
  'source-code-pro/WOFF2/VF/SourceCodeVF-Upright.otf.woff2',
].map((f) => ({ name: path.basename(f), file: fs.readFileSync(path.join(modules, f)) }));

const codeOf = (message) => (message === 'Out of memory' ? 'ERR_WOFF2_OUT_OF_MEMORY'
  : message.startsWith('Unsupported feature: ') ? 'ERR_WOFF2_UNSUPPORTED' : 'ERR_WOFF2_INVALID');

function outcome(input) {
  try {
    return { font: decode(input) };
  } catch (err) {
    assert.ok(err instanceof Error);
    assert.ok(ERRORS.includes(err.message), `unlisted error: ${err.message}`);
    assert.equal(err.code, codeOf(err.message), err.message);
    return { message: err.message };
  }
}

// What the input says about glyf and loca, read apart from the decoder:
// whether they are rebuilt, and in which loca format.
function rebuiltLocaFormat(input) {
  try {
    const glyf = readWoff2(input).entries.find((e) => e.tag === 'glyf');
    if (!glyf || !glyf.transformed || glyf.data.length < 36) return null;
    return { long: glyf.data.readUInt16BE(6) !== 0 };
  } catch {
    return null;
  }
}

// The checks that hold for any decoded file: every record inside the file
// and 4-byte aligned, no two distinct tables overlapping each other or the
// headers, and a rebuilt loca that never decreases and ends at its glyf's
// length.
function checkRecordsAndLoca(out, fonts, headerEnd, loca) {
  const ranges = new Map();
  for (const font of fonts) {
    for (const r of font.records) {
      assert.equal(r.offset % 4, 0, `${r.tag} offset`);
      assert.ok(r.offset + r.length <= out.length, `${r.tag} runs past the file`);
      ranges.set(`${r.offset}:${r.length}`, r);
    }
    const tables = sfnt.tablesOf(out, font);
    if (loca && tables.has('loca') && tables.has('glyf')) {
      const offsets = sfnt.locaOffsets(tables.get('loca'), loca.long);
      for (let i = 1; i < offsets.length; i++) assert.ok(offsets[i - 1] <= offsets[i], `loca decreases at ${i}`);
      assert.equal(offsets[offsets.length - 1], tables.get('glyf').length, 'last loca entry');
    }
  }
  let end = headerEnd;
  for (const r of [...ranges.values()].sort((a, b) => a.offset - b.offset || a.length - b.length)) {
    assert.ok(r.offset >= end, `${r.tag} at ${r.offset} overlaps what ends at ${end}`);
    end = r.offset + ((r.length + 3) & ~3);
  }
}

// A decoded file gets the full structural check, whose loca test reads the
// format from head; where head and the rebuilt loca legitimately disagree,
// or loca was stored as it is, the checks above stand in for it.
const checked = { full: 0, partial: 0 };
function checkDecoded(out, input) {
  const loca = rebuiltLocaFormat(input);
  const collection = out.toString('latin1', 0, 4) === 'ttcf';
  const fonts = collection ? sfnt.readTtc(out).fonts : [sfnt.readSfnt(out, 0)];
  const headerEnd = collection
    ? 12 + 4 * fonts.length + fonts.reduce((n, f) => n + 12 + 16 * f.numTables, 0)
    : 12 + 16 * fonts[0].numTables;
  const locaMatchesHead = fonts.every((font) => {
    const tables = sfnt.tablesOf(out, font);
    if (!tables.has('loca')) return true;
    const head = tables.get('head');
    return !collection && loca && tables.has('glyf') && head && head.length >= 54 &&
      (head.readInt16BE(50) !== 0) === loca.long;
  });
  checkRecordsAndLoca(out, fonts, headerEnd, loca);
  if (locaMatchesHead) {
    if (collection) sfnt.checkTtc(out);
    else sfnt.checkSfnt(out);
    checked.full++;
  } else {
    checked.partial++;
  }
}

test('the README lists exactly the failures of the table, in its order and with their kinds', () => {
  const readme = fs.readFileSync(path.join(__dirname, '../../README.md'), 'utf8');
  const section = readme.slice(readme.indexOf('| message |'));
  const listed = [...section.matchAll(/^\| (.+?) \| (Invalid|Unsupported|OutOfMemory) \|/gm)]
    .map((m) => ({ text: m[1], kind: m[2] }));
  assert.deepEqual(listed, ERRORS.failures.map(({ text, kind }) => ({ text, kind })));
  // The host paragraph names every text of the binding's own table.
  const host = section.slice(section.indexOf('Host errors'), section.indexOf('## Building'));
  for (const text of ERRORS.host) {
    assert.ok(host.replace(/\s+/g, ' ').includes(text), `README lacks "${text}"`);
  }
});

test('mutated real fonts throw a listed error or decode to a sound font', async (t) => {
  const rng = random(0x5eed);
  const perFont = { flip: 60, insert: 30, cut: 30, tables: 120 };
  const seen = {};
  for (const font of FONTS) {
    const context = { file: font.file, parsed: readWoff2(font.file) };
    for (const [kind, count] of Object.entries(perFont)) {
      for (let i = 0; i < count; i++) {
        const input = mutators[kind](rng, context);
        const first = outcome(input);
        const second = outcome(input);
        assert.deepEqual(second, first, `${font.name} ${kind} #${i}: the second decode differs`);
        const label = first.font ? 'decoded' : first.message;
        seen[kind] ??= {};
        seen[kind][label] = (seen[kind][label] || 0) + 1;
        if (first.font) {
          try {
            checkDecoded(first.font, input);
          } catch (err) {
            err.message = `${font.name} ${kind} #${i}: ${err.message}`;
            throw err;
          }
        }
      }
    }
  }
  for (const [kind, counts] of Object.entries(seen)) t.diagnostic(`${kind}: ${JSON.stringify(counts)}`);
  t.diagnostic(`decoded files checked fully ${checked.full}, without head's loca format ${checked.partial}`);
  // The table mutations must reach the glyf rebuild, both its failures and
  // its successes.
  assert.ok(seen.tables['Stream truncated'] > 0 && seen.tables.decoded > 0);
});
