#!/usr/bin/env node
'use strict';
// The woff2-sfnt command: decodes WOFF2 files into sfnt fonts beside them or
// into a folder, several at a time on the thread pool, or prints what they
// hold without decoding them.

const fs = require('node:fs/promises');
const path = require('node:path');
const { parseArgs } = require('node:util');

const { decodeAsync, inspect } = require('..');
const { version } = require('../package.json');

const HELP = `Usage: woff2-sfnt [options] FILE|FOLDER...

Decodes WOFF2 files into TrueType (.ttf), CFF (.otf) or collection (.ttc) files,
each written beside its input with .woff2 replaced by that extension. A folder
stands for the *.woff2 files in it (not those in its subfolders); - reads
standard input and, by default, writes standard output.

Options:
  -o, --output FILE   write the one input's font to FILE (- for standard output)
  --out-dir DIR       write the fonts into DIR, created when missing
  -f, --force         overwrite files that exist
  --info              print what each file holds, decoding nothing
  --json              the same as JSON
  -h, --help          print this help
  --version           print the version

Exit status: 0 when every input succeeded, 1 when any failed, 2 for a usage error.`;

const OPTIONS = {
  output: { type: 'string', short: 'o' },
  'out-dir': { type: 'string' },
  force: { type: 'boolean', short: 'f' },
  info: { type: 'boolean' },
  json: { type: 'boolean' },
  help: { type: 'boolean', short: 'h' },
  version: { type: 'boolean' },
};

const STDIO = '-';
const EXTENSIONS = { '00010000': '.ttf', '4f54544f': '.otf', '74746366': '.ttc' };
const WOFF2_NAME = /\.woff2$/i;

class UsageError extends Error {}

// A failure of one input, printed as `FILE: message (code)`.
class InputError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
}

const displayName = (file) => (file === STDIO ? '<stdin>' : file);

// An error's message without what the file name already says: Node's system
// errors repeat their code and the path ("ENOENT: ..., open 'x'").
function describe(error) {
  let message = error.message;
  if (error.syscall) message = message.replace(/^[A-Z0-9_]+: /, '').replace(/, [a-z]+( '.*')?$/s, '');
  return error.code ? `${message} (${error.code})` : message;
}

function parse(argv) {
  let parsed;
  try {
    parsed = parseArgs({ args: argv, options: OPTIONS, allowPositionals: true, strict: true });
  } catch (error) {
    throw new UsageError(error.message);
  }
  const { values, positionals } = parsed;
  if (values.help || values.version) return { values, inputs: [] };
  if (positionals.length === 0) throw new UsageError('no input given');
  if (values.info && values.json) throw new UsageError('--info and --json exclude each other');
  if ((values.info || values.json) && (values.output !== undefined || values['out-dir'] !== undefined
    || values.force)) {
    throw new UsageError('--info and --json write no files: -o, --out-dir and --force do not apply');
  }
  if (values.output !== undefined && values['out-dir'] !== undefined) {
    throw new UsageError('-o and --out-dir exclude each other');
  }
  if (positionals.includes(STDIO) && positionals.length > 1) {
    throw new UsageError('- (standard input) must be the only input');
  }
  if (positionals.includes(STDIO) && values['out-dir'] !== undefined) {
    throw new UsageError('standard input has no name to write into --out-dir; use -o');
  }
  return { values, inputs: positionals };
}

// The files to work on: each argument, a folder replaced by its *.woff2
// files in name order, each file once. `several` tells whether -o may apply.
async function expandInputs(args) {
  const files = [];
  const failures = [];
  let folders = 0;
  for (const arg of args) {
    const stat = arg === STDIO ? null : await fs.stat(arg).catch(() => null);
    if (!stat?.isDirectory()) {
      files.push(arg);
      continue;
    }
    folders++;
    let entries;
    try {
      entries = await fs.readdir(arg, { withFileTypes: true });
    } catch (error) {
      failures.push(`${arg}: ${describe(error)}`);
      continue;
    }
    const names = entries
      .filter((entry) => !entry.isDirectory() && WOFF2_NAME.test(entry.name))
      .map((entry) => path.join(arg, entry.name))
      .sort();
    if (names.length === 0) failures.push(`${arg}: no .woff2 files in this folder`);
    files.push(...names);
  }
  const seen = new Set();
  const unique = files.filter((file) => {
    const key = file === STDIO ? file : path.resolve(file);
    return !seen.has(key) && seen.add(key);
  });
  return { files: unique, failures, several: args.length > 1 || folders > 0 };
}

async function readInput(file) {
  if (file !== STDIO) return fs.readFile(file);
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  return Buffer.concat(chunks);
}

function writeStdout(bytes) {
  return new Promise((resolve, reject) => {
    process.stdout.once('error', reject);
    process.stdout.write(bytes, (error) => (error ? reject(error) : resolve()));
  });
}

// Where a decoded font goes: -o, else the input's name (in --out-dir when
// given) with .woff2 replaced by the extension of the font's flavor, or with
// the extension added when the name does not end in .woff2. A name that
// already carries that extension ("x.otf.woff2") just loses the .woff2.
function outputPath(file, font, values) {
  if (values.output !== undefined) return values.output;
  if (file === STDIO) return STDIO;
  const base = values['out-dir'] !== undefined ? path.join(values['out-dir'], path.basename(file)) : file;
  const extension = EXTENSIONS[font.toString('hex', 0, 4)];
  if (!WOFF2_NAME.test(base)) return base + extension;
  const stem = base.replace(WOFF2_NAME, '');
  return stem.toLowerCase().endsWith(extension) ? stem : stem + extension;
}

// Failures, each on its own line; on a terminal while decoding, also a
// progress line and a summary.
class Reporter {
  constructor(total, { progress }) {
    this.total = total;
    this.decoded = 0;
    this.failedFiles = 0;
    this.failures = 0;
    this.bytes = 0;
    this.tty = progress && Boolean(process.stderr.isTTY);
    this.start = process.hrtime.bigint();
  }

  starting(file) {
    this.current = file;
    this.progress();
  }

  // n of N finished, and the file started last.
  progress() {
    if (this.tty && this.total > 1 && this.current !== undefined) {
      const finished = this.decoded + this.failedFiles;
      process.stderr.write(`\r\x1b[K[${finished}/${this.total}] ${displayName(this.current)}`);
    }
  }

  succeeded(file, output, length) {
    this.decoded++;
    this.bytes += length;
    if (this.tty && this.total === 1 && output !== STDIO) {
      process.stderr.write(`${displayName(file)} -> ${output} (${length} bytes)\n`);
    }
    this.progress();
  }

  // A failure that is not one input's, such as an empty folder.
  failure(line) {
    this.failures++;
    if (this.tty) process.stderr.write('\r\x1b[K');
    process.stderr.write(`${line}\n`);
    this.progress();
  }

  failed(file, error) {
    this.failedFiles++;
    this.failure(`${displayName(file)}: ${describe(error)}`);
  }

  finish() {
    if (!this.tty || this.total <= 1) return;
    const seconds = Number(process.hrtime.bigint() - this.start) / 1e9;
    process.stderr.write(`\r\x1b[K${this.decoded} of ${this.total} files decoded, ${this.failedFiles} failed, `
      + `${this.bytes} bytes written in ${seconds.toFixed(2)} s\n`);
  }
}

async function convert(files, values, reporter) {
  if (values['out-dir'] !== undefined) {
    try {
      await fs.mkdir(values['out-dir'], { recursive: true });
    } catch (error) {
      reporter.failure(`${values['out-dir']}: ${describe(error)}`);
      return;
    }
  }
  // Outputs already taken by an input of this run, which no later one may
  // replace, --force or not.
  const claimed = new Map();

  async function convertOne(file) {
    const font = await decodeAsync(await readInput(file));
    const output = outputPath(file, font, values);
    if (output === STDIO) {
      await writeStdout(font);
      return { output, length: font.length };
    }
    const key = path.resolve(output);
    if (claimed.has(key)) {
      throw new InputError(`${output} is also the output of ${displayName(claimed.get(key))}`, 'EEXIST');
    }
    claimed.set(key, file);
    let handle;
    try {
      handle = await fs.open(output, values.force ? 'w' : 'wx');
    } catch (error) {
      if (error.code === 'EEXIST') throw new InputError(`${output} exists; --force overwrites it`, error.code);
      throw new InputError(`${output}: ${describe(error)}`);
    }
    try {
      await handle.writeFile(font);
      await handle.close();
    } catch (error) {
      // No half-written font is left behind.
      await handle.close().catch(() => {});
      await fs.rm(output, { force: true }).catch(() => {});
      throw new InputError(`${output}: ${describe(error)}`);
    }
    return { output, length: font.length };
  }

  // As many decodes in flight as the thread pool runs at once.
  const width = Math.max(1, Number.parseInt(process.env.UV_THREADPOOL_SIZE, 10) || 4);
  let next = 0;
  async function worker() {
    while (next < files.length) {
      const file = files[next++];
      reporter.starting(file);
      try {
        const { output, length } = await convertOne(file);
        reporter.succeeded(file, output, length);
      } catch (error) {
        reporter.failed(file, error);
      }
    }
  }
  await Promise.all(Array.from({ length: Math.min(width, files.length) }, worker));
}

// A tag's four bytes, printable ASCII as it is, anything else escaped.
const showTag = (tag) => tag.replace(/[^\x20-\x7e]/g, (c) => `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`);

function formatInfo(name, info) {
  const lines = [
    `${name}: ${info.flavor}, ${info.numTables} tables, length ${info.length}`,
    `  majorVersion ${info.majorVersion}, minorVersion ${info.minorVersion}, `
      + `totalSfntSize ${info.totalSfntSize}, totalCompressedSize ${info.totalCompressedSize}`,
  ];
  if (info.tables.length > 0) {
    lines.push('  index  tag   origLength  transformLength  transform');
    info.tables.forEach((t, i) => {
      const transformLength = t.transformLength === undefined ? '' : String(t.transformLength);
      lines.push(`  ${String(i).padStart(5)}  ${showTag(t.tag).padEnd(4)}  ${String(t.origLength).padStart(10)}  `
        + `${transformLength.padStart(15)}  version ${t.transformVersion}${t.transformed ? ', transformed' : ''}`);
    });
  }
  for (const [i, font] of (info.fonts ?? []).entries()) {
    lines.push(`  font ${i}: ${font.flavor}, tables ${font.tableIndices.join(' ')}`);
  }
  if (info.fonts?.length === 0) lines.push('  no fonts');
  if (info.metadata) {
    const m = info.metadata;
    lines.push(`  metadata: offset ${m.offset}, length ${m.length}, origLength ${m.origLength}`);
  }
  if (info.privateData) {
    lines.push(`  private data: offset ${info.privateData.offset}, length ${info.privateData.length}`);
  }
  return lines.join('\n');
}

async function printInfo(files, values, several, reporter) {
  const results = [];
  for (const file of files) {
    try {
      results.push({ file: displayName(file), info: inspect(await readInput(file)) });
    } catch (error) {
      reporter.failed(file, error);
    }
  }
  if (results.length === 0) return;
  let text;
  if (!values.json) text = results.map(({ file, info }) => formatInfo(file, info)).join('\n\n');
  // One input gives inspect's object; several give a list naming each file.
  else if (several) text = JSON.stringify(results.map(({ file, info }) => ({ file, ...info })), null, 2);
  else text = JSON.stringify(results[0].info, null, 2);
  await writeStdout(`${text}\n`);
}

async function main(argv) {
  let parsed;
  try {
    parsed = parse(argv);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    process.stderr.write(`woff2-sfnt: ${error.message}\nTry 'woff2-sfnt --help'.\n`);
    return 2;
  }
  const { values, inputs } = parsed;
  if (values.help) {
    process.stdout.write(`${HELP}\n`);
    return 0;
  }
  if (values.version) {
    process.stdout.write(`${version}\n`);
    return 0;
  }

  const { files, failures, several } = await expandInputs(inputs);
  if (several && values.output !== undefined) {
    process.stderr.write("woff2-sfnt: -o names one output; with several inputs use --out-dir\n"
      + "Try 'woff2-sfnt --help'.\n");
    return 2;
  }
  const reporter = new Reporter(files.length, { progress: !values.info && !values.json });
  for (const line of failures) reporter.failure(line);
  if (values.info || values.json) await printInfo(files, values, several, reporter);
  else await convert(files, values, reporter);
  reporter.finish();
  return reporter.failures > 0 ? 1 : 0;
}

main(process.argv.slice(2)).then(
  (status) => { process.exitCode = status; },
  (error) => {
    process.stderr.write(`woff2-sfnt: ${describe(error)}\n`);
    process.exitCode = 1;
  },
);
