#!/usr/bin/env node
'use strict';
// The woff2-sfnt command: decodes WOFF2 files into sfnt fonts and encodes
// sfnt fonts into WOFF2, each way by the input's first bytes, beside the
// inputs or into a folder, several at a time on the thread pool; or prints
// what WOFF2 files hold without decoding them.

const fs = require('node:fs');
const path = require('node:path');
const util = require('node:util');

const woff2 = require('..');
const { FileRun, FileError, isSystemPath, readFully } = require('./file-io.js');

const { decodeAsync, encodeAsync, inspect } = woff2;
// The compiled module's jobs from one file descriptor to another, which
// index.js does not export; none on Windows or with the WebAssembly module.
const fileJobs = woff2.backend === 'native' && process.platform !== 'win32'
  ? require('../native-module.js').load(path.join(__dirname, '..')) : null;
const hasFileJobs = typeof fileJobs?.decodeFile === 'function' && typeof fileJobs?.encodeFile === 'function';

const HELP = `Usage: woff2-sfnt [options] FILE|FOLDER...

Decodes WOFF2 files into TrueType (.ttf), CFF (.otf) or collection (.ttc) files,
each written beside its input with .woff2 replaced by that extension, and
encodes TrueType, CFF and collection files into WOFF2 (.woff2 in place of
.ttf, .otf or .ttc), each way by what the file holds. A folder stands for the
*.woff2, *.ttf, *.otf and *.ttc files in it (not those in its subfolders); -
reads standard input and, by default, writes standard output. No output may
be one of the run's inputs.

Options:
  -o, --output FILE   write the one input's font to FILE (- for standard output)
  --out-dir DIR       write the fonts into DIR, created when missing
  -f, --force         replace files and symlinks that exist (a symlink itself,
                      not what it points to); write a font to a terminal
  --quality N         Brotli quality of the encoder, 0 to 11 (default 11)
  --effort max        let the encoder search for a smaller file (slower)
  --info              print what each WOFF2 file holds, decoding nothing
  --json              the same as JSON (also with --info)
  -h, --help          print this help
  --version           print the version

Exit status: 0 when every input succeeded, 1 when any failed, 2 for a usage error.`;

const OPTIONS = {
  output: { type: 'string', short: 'o' },
  'out-dir': { type: 'string' },
  force: { type: 'boolean', short: 'f' },
  quality: { type: 'string' },
  effort: { type: 'string' },
  info: { type: 'boolean' },
  json: { type: 'boolean' },
  help: { type: 'boolean', short: 'h' },
  version: { type: 'boolean' },
};

const STDIO = '-';
const EXTENSIONS = { '00010000': '.ttf', '4f54544f': '.otf', '74746366': '.ttc' };
const WOFF2_NAME = /\.woff2$/i;
const SFNT_NAME = /\.(ttf|otf|ttc)$/i;
const WOFF2_HEAD = Buffer.from('wOF2', 'latin1');
// The files a folder stands for.
const FONT_NAME = /\.(woff2|ttf|otf|ttc)$/i;
// sfnt versions the encoder takes (and `true`, which it refuses with a text of
// its own); anything else is decoded.
const SFNT_SIGNATURES = new Set(['00010000', '4f54544f', '74746366', '74727565']);
const isSfnt = (bytes) => bytes.length >= 4 && SFNT_SIGNATURES.has(bytes.toString('hex', 0, 4));

class UsageError extends Error {}

// Control characters (C0, DEL and C1) in a name or message, escaped so that
// none reaches a terminal raw.
const printable = (text) => String(text).replace(/[\x00-\x1f\x7f-\x9f]/g,
  (c) => `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`);

const displayName = (file) => (file === STDIO ? '<stdin>' : printable(file));

// What a file that is not WOFF2 is, by its first four bytes.
const NOT_WOFF2 = {
  '774f4646': 'a WOFF 1.0 file', '00010000': 'a TrueType font', '74727565': 'a TrueType font',
  '4f54544f': 'a CFF font', '74746366': 'a font collection (TTC)',
};

function notWoff2Hint(error, bytes, reads = 'not WOFF2') {
  const what = error.message === 'Invalid magic word' && bytes?.length >= 4 && NOT_WOFF2[bytes.toString('hex', 0, 4)];
  return what ? `; this is ${what}, ${reads}` : '';
}

// An error's message without what the file name already says: Node's system
// errors repeat their code and the path ("ENOENT: ..., open 'x'").
function describe(error) {
  let message = error.message;
  if (error.syscall) message = message.replace(/^[A-Z0-9_]+: /, '').replace(/, [a-z]+( '.*')?$/s, '');
  return printable(error.code ? `${message} (${error.code})` : message);
}

function parse(argv) {
  let parsed;
  try {
    parsed = util.parseArgs({ args: argv, options: OPTIONS, allowPositionals: true, strict: true });
  } catch (error) {
    throw new UsageError(error.message);
  }
  const { values, positionals } = parsed;
  if (values.help || values.version) return { values, inputs: [] };
  if (positionals.length === 0) throw new UsageError('no input given');
  // --info --json is JSON.
  if (values.json) values.info = false;
  if ((values.info || values.json) && (values.output !== undefined || values['out-dir'] !== undefined
    || values.force)) {
    throw new UsageError('--info and --json write no files: -o, --out-dir and --force do not apply');
  }
  if (values.output !== undefined && values['out-dir'] !== undefined) {
    throw new UsageError('-o and --out-dir exclude each other');
  }
  if ((values.info || values.json) && (values.quality !== undefined || values.effort !== undefined)) {
    throw new UsageError('--info and --json encode nothing: --quality and --effort do not apply');
  }
  if (values.quality !== undefined && !/^(\d|1[01])$/.test(values.quality)) {
    throw new UsageError(`--quality takes an integer from 0 to 11, not '${printable(values.quality)}'`);
  }
  if (values.effort !== undefined && values.effort !== 'max' && values.effort !== 'default') {
    throw new UsageError(`--effort takes max or default, not '${printable(values.effort)}'`);
  }
  if (positionals.includes(STDIO) && positionals.length > 1) {
    throw new UsageError('- (standard input) must be the only input');
  }
  if (positionals.includes(STDIO) && values['out-dir'] !== undefined) {
    throw new UsageError('standard input has no name to write into --out-dir; use -o');
  }
  const toStdout = values.output === STDIO || (values.output === undefined && positionals[0] === STDIO);
  if (toStdout && !values.info && !values.json && !values.force && process.stdout.isTTY) {
    throw new UsageError('standard output is a terminal, where a font is no use; redirect it, or use --force');
  }
  return { values, inputs: positionals };
}

// A folder's name as path.join gives it and resolved, each with a trailing
// separator: an entry's path is then the prefix and its name, which holds no
// separator, joined once for the whole folder.
function folderPrefixes(dir) {
  return { joined: path.join(dir, 'x').slice(0, -1), resolved: path.join(path.resolve(dir), 'x').slice(0, -1) };
}

// The files to work on: each argument, a folder replaced by its *.woff2
// files in name order, each file once, as `{ file, inFolder }` (a folder's
// with the `folder` argument and the entry's `name`). `several`
// tells whether -o may apply. Read synchronously, as all file names and
// bytes are (see file-io.js).
function expandInputs(args) {
  const files = [];
  const failures = [];
  let folders = 0;
  for (const arg of args) {
    let stat = null;
    try {
      if (arg !== STDIO) stat = fs.statSync(arg);
    } catch {
      // Read as a file, which then fails with what is wrong.
    }
    if (!stat?.isDirectory()) {
      files.push(arg);
      continue;
    }
    folders++;
    let entries;
    try {
      entries = fs.readdirSync(arg, { withFileTypes: true });
    } catch (error) {
      failures.push(`${printable(arg)}: ${describe(error)}`);
      continue;
    }
    const names = entries.filter((entry) => !entry.isDirectory() && FONT_NAME.test(entry.name))
      .map((entry) => entry.name).sort();
    if (names.length === 0) failures.push(`${printable(arg)}: no .woff2, .ttf, .otf or .ttc files in this folder`);
    // Its resolved name too, for telling the same file named twice apart.
    const { joined, resolved } = folderPrefixes(arg);
    for (const name of names) files.push({ file: joined + name, inFolder: true, key: resolved + name, folder: arg, name });
  }
  const seen = new Set();
  const unique = files.map((item) => (typeof item === 'string' ? { file: item, inFolder: false } : item))
    .filter(({ file, key = file === STDIO ? file : path.resolve(file) }) => !seen.has(key) && seen.add(key))
    .map(({ file, inFolder, folder, name }) => ({ file, inFolder, folder, name }));
  return { files: unique, failures, several: args.length > 1 || folders > 0 };
}

// Skips a folder entry that is not a regular file (a FIFO, a link to a
// device), said in its own line and the summary; names it as a failure when
// it was named itself.
class Skipped extends Error {}

function notRegular({ inFolder }) {
  if (inFolder) return new Skipped('skipped, not a regular file');
  return new FileError('not a regular file; - reads standard input', 'EINVAL');
}

async function readInput(files, item) {
  if (item.file === STDIO) return files.readStdin();
  const bytes = files.readRegular(item.file);
  if (bytes !== null) return bytes;
  throw notRegular(item);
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
// `font` is the output, or its first four bytes.
function outputPath(file, font, values) {
  if (values.output !== undefined) return values.output;
  if (file === STDIO) return STDIO;
  return renamed(values['out-dir'] !== undefined ? path.join(values['out-dir'], path.basename(file)) : file, font);
}

// An input's name (or path) made the output's by those rules, which look at
// its end only.
function renamed(base, font) {
  // An encoded font: .ttf, .otf or .ttc replaced by .woff2, or .woff2 added.
  if (font.toString('latin1', 0, 4) === 'wOF2') return base.replace(SFNT_NAME, '') + '.woff2';
  const extension = EXTENSIONS[font.toString('hex', 0, 4)];
  if (!WOFF2_NAME.test(base)) return base + extension;
  const stem = base.replace(WOFF2_NAME, '');
  return stem.toLowerCase().endsWith(extension) ? stem : stem + extension;
}

// A failure to write `output`, named by it.
const placeError = (error, output) => (error instanceof FileError ? error
  : new FileError(`${output}: ${describe(error)}`));

// A font's first four bytes from the big-endian number a file job gives.
function headOf(number) {
  const head = Buffer.alloc(4);
  head.writeUInt32BE(number);
  return head;
}

// Whether a descriptor is a terminal. Only a character device is asked, as
// Node's tty module (which process.stderr loads) takes milliseconds to load.
function isTerminal(fd) {
  try {
    if (!fs.fstatSync(fd).isCharacterDevice()) return false;
  } catch {
    return false;
  }
  return require('node:tty').isatty(fd);
}

// Failures, each on its own line; on a terminal while decoding, also a
// progress line and a summary.
class Reporter {
  constructor(total, { progress }) {
    this.total = total;
    this.decoded = 0;
    this.failedFiles = 0;
    this.failures = 0;
    this.skippedFiles = 0;
    this.bytes = 0;
    this.tty = progress && isTerminal(2);
    this.start = process.hrtime.bigint();
  }

  starting({ file }) {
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

  succeeded({ file }, output, length) {
    this.decoded++;
    this.bytes += length;
    if (this.tty && this.total === 1 && output !== STDIO) {
      process.stderr.write(`${displayName(file)} -> ${printable(output)} (${length} bytes)\n`);
    }
    this.progress();
  }

  skipped({ file }, why) {
    this.skippedFiles++;
    this.line(`${displayName(file)}: ${why}`);
  }

  line(text) {
    if (this.tty) process.stderr.write('\r\x1b[K');
    process.stderr.write(`${text}\n`);
    this.progress();
  }

  // A failure that is not one input's, such as an empty folder.
  failure(text) {
    this.failures++;
    this.line(text);
  }

  failed({ file }, error) {
    this.failedFiles++;
    this.failure(`${displayName(file)}: ${describe(error)}${error.hint ?? ''}`);
  }

  finish() {
    if (!this.tty || this.total <= 1) return;
    const seconds = Number(process.hrtime.bigint() - this.start) / 1e9;
    const skipped = this.skippedFiles > 0 ? `${this.skippedFiles} skipped, ` : '';
    process.stderr.write(`\r\x1b[K${this.decoded} of ${this.total} files decoded, ${this.failedFiles} failed, `
      + `${skipped}${this.bytes} bytes written in ${seconds.toFixed(2)} s\n`);
  }
}

async function convert(files, items, values, reporter) {
  if (values['out-dir'] !== undefined) {
    try {
      fs.mkdirSync(values['out-dir'], { recursive: true });
    } catch (error) {
      reporter.failure(`${printable(values['out-dir'])}: ${describe(error)}`);
      return;
    }
  }
  // Outputs already taken by an input of this run, which no later one may
  // replace, --force or not.
  const claimed = new Map();
  const encodeOptions = {
    ...(values.quality !== undefined ? { quality: Number(values.quality) } : {}),
    ...(values.effort !== undefined ? { effort: values.effort } : {}),
  };

  // Each output folder's prefixes, found once: a folder entry's output is
  // then its folder's and its name.
  const outputFolders = new Map();
  function outputFolder(dir) {
    let folder = outputFolders.get(dir);
    if (folder === undefined) {
      folder = folderPrefixes(dir);
      outputFolders.set(dir, folder);
    }
    return folder;
  }

  // Where an item's font goes, as `output` and as `key`, its resolved path,
  // which tells two spellings of one file apart.
  function destination(item, font) {
    if (item.name !== undefined && values.output === undefined) {
      const folder = outputFolder(values['out-dir'] ?? item.folder);
      const name = renamed(item.name, font);
      return { output: folder.joined + name, key: folder.resolved + name };
    }
    const output = outputPath(item.file, font, values);
    return { output, key: output === STDIO ? output : path.resolve(output) };
  }

  // Outputs that a running file job links into place itself, each with a
  // promise that settles when the job has ended and its output is claimed
  // or given up.
  const pending = new Map();
  // Folders that take no unnamed files.
  const noUnnamedFiles = new Set();

  // Takes `output` for `item`, unless an earlier input of the run has; one
  // that a running job may still link is waited for.
  async function claim({ output, key }, item) {
    while (pending.has(key)) await pending.get(key);
    if (claimed.has(key)) {
      throw new FileError(`${output} is also the output of ${claimed.get(key)}`, 'EEXIST');
    }
    claimed.set(key, item.file === STDIO ? '<stdin>' : item.file);
  }

  const runJob = (encode, input, target) => (encode
    ? fileJobs.encodeFile(input.fd, input.size, target, encodeOptions)
    : fileJobs.decodeFile(input.fd, input.size, target));

  // A folder's or a named file's font, converted by a pool thread from the
  // opened input, which only its first bytes are read of here.
  async function convertFile(item, folder) {
    const input = files.openRegular(item.file);
    if (input === null) throw notRegular(item);
    try {
      const buffer = Buffer.alloc(8);
      const head = buffer.subarray(0, fs.readSync(input.fd, buffer, 0, 8, 0));
      const encode = isSfnt(head);
      return await linkedJob(item, folder, input, head, encode)
        ?? await temporaryFileJob(item, folder, input, head, encode)
        ?? await convertBytes(item, readFully(input.fd, input.size));
    } finally {
      fs.closeSync(input.fd);
    }
  }

  // The job writes an unnamed file in the output's folder and links it into
  // place once whole, where nothing is there: for an output whose name is
  // known beforehand, an encoded font's or a decoded one's by the flavor in
  // its header, and that no other input of the run takes. Null where it
  // cannot run so (a folder without unnamed files, such an output).
  async function linkedJob(item, folder, input, head, encode) {
    const flavor = head.length === 8 && EXTENSIONS[head.toString('hex', 4, 8)] ? head.subarray(4, 8) : null;
    const expected = encode ? WOFF2_HEAD : flavor;
    if (expected === null || noUnnamedFiles.has(folder)) return null;
    const { output, key } = destination(item, expected);
    if (claimed.has(key) || pending.has(key)) return null;
    let ended;
    pending.set(key, new Promise((resolve) => { ended = resolve; }));
    try {
      let result;
      try {
        result = await runJob(encode, input, { folder, file: output, head: expected.readUInt32BE(0) });
      } catch (error) {
        if (error.syscall !== 'open') throw fileJobError(error, item, head);
        noUnnamedFiles.add(folder);
        return null;
      }
      if (result.fd < 0) {
        claimed.set(key, item.file);
        return { output, length: result.length };
      }
      // Not linked: something is there, or the font is not of the flavor
      // its header says. Its bytes go the way of any other output.
      let font;
      try {
        font = readFully(result.fd, result.length);
      } finally {
        fs.closeSync(result.fd);
      }
      if (destination(item, font).key === key) claimed.set(key, item.file);
      pending.delete(key);
      return await writeFont(item, font);
    } finally {
      pending.delete(key);
      ended();
    }
  }

  // The job writes a temporary file beside the output, named after the
  // input as the output's name needs the font's flavor, which is moved into
  // place as write() moves its own. Null where no temporary file can be
  // made, which writing the output then tells of.
  async function temporaryFileJob(item, folder, input, head, encode) {
    let temporary;
    try {
      temporary = files.createTemporary(path.join(folder, path.basename(item.file)));
    } catch {
      return null;
    }
    let result;
    try {
      result = await runJob(encode, input, temporary.fd);
    } catch (error) {
      files.closeTemporary(temporary, false);
      throw fileJobError(error, item, head);
    }
    const written = files.closeTemporary(temporary, true);
    const target = destination(item, headOf(result.head));
    const { output } = target;
    try {
      await claim(target, item);
    } catch (error) {
      files.discard(written);
      throw error;
    }
    try {
      await files.place(written, output, { force: values.force, bytes: () => fs.readFileSync(written) });
    } catch (error) {
      throw placeError(error, output);
    }
    return { output, length: result.length };
  }

  // The error of a file job as the same step here would give it: a failed
  // read or write as Node's system error, a write's naming the output.
  function fileJobError(error, item, head) {
    if (error.errno === undefined) {
      error.hint = notWoff2Hint(error, head);
      return error;
    }
    const [code, message] = util.getSystemErrorMap().get(-error.errno) ?? ['EIO', 'i/o error'];
    const system = Object.assign(new Error(`${code}: ${message}, ${error.syscall}`),
      { code, errno: -error.errno, syscall: error.syscall });
    if (error.syscall !== 'write') return system;
    return placeError(system, destination(item, headOf(error.head)).output);
  }

  // The folder an item's output goes to when a file job may fill it: not
  // for standard input or -o, which may name a device, nor in /dev or /proc.
  const jobFolders = new Map();
  function fileJobFolder(item) {
    if (!hasFileJobs || item.file === STDIO || values.output !== undefined) return undefined;
    const folder = values['out-dir'] ?? item.folder ?? path.dirname(item.file);
    if (!jobFolders.has(folder)) jobFolders.set(folder, !isSystemPath(path.join(folder, 'x')));
    return jobFolders.get(folder) ? folder : undefined;
  }

  // Writes a converted font to its output, claimed here unless its job has
  // claimed it already.
  async function writeFont(item, font) {
    const target = destination(item, font);
    const { output } = target;
    if (output === STDIO) {
      files.checkStdout();
      await writeStdout(font);
      return { output, length: font.length };
    }
    if (claimed.get(target.key) !== item.file) await claim(target, item);
    try {
      await files.write(output, font, { force: values.force });
    } catch (error) {
      throw placeError(error, output);
    }
    return { output, length: font.length };
  }

  async function convertOne(item) {
    const folder = fileJobFolder(item);
    if (folder !== undefined) return convertFile(item, folder);
    return convertBytes(item, await readInput(files, item));
  }

  async function convertBytes(item, input) {
    // An sfnt font or collection is encoded; anything else is decoded.
    const font = await (isSfnt(input) ? encodeAsync(input, encodeOptions) : decodeAsync(input)).catch((error) => {
      error.hint = notWoff2Hint(error, input);
      throw error;
    });
    return writeFont(item, font);
  }

  // As many decodes in flight as the thread pool runs at once.
  const width = Math.max(1, Number.parseInt(process.env.UV_THREADPOOL_SIZE, 10) || 4);
  let next = 0;
  async function worker() {
    while (next < items.length) {
      const item = items[next++];
      reporter.starting(item);
      try {
        const { output, length } = await convertOne(item);
        reporter.succeeded(item, output, length);
      } catch (error) {
        if (error instanceof Skipped) reporter.skipped(item, error.message);
        else reporter.failed(item, error);
      }
    }
  }
  // File jobs hold no bytes until a pool thread takes them: several more are
  // queued behind the running ones, so that no thread waits for the next
  // one to be opened here, each holding two descriptors.
  const queued = items.every((item) => fileJobFolder(item) !== undefined);
  const inFlight = queued ? Math.max(width, Math.min(width * 4, 128)) : width;
  await Promise.all(Array.from({ length: Math.min(inFlight, items.length) }, worker));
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

// inspect's object as JSON: a font's table indices as a plain list, and DEL
// and C1 controls escaped too, as JSON leaves them raw.
function toJson(value) {
  const text = JSON.stringify(value, (key, v) => (v instanceof Uint16Array ? Array.from(v) : v), 2);
  return text.replace(/[\x7f-\x9f]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

async function printInfo(files, items, values, several, reporter) {
  const results = [];
  for (const item of items) {
    let input;
    try {
      input = await readInput(files, item);
      results.push({ item, info: inspect(input) });
    } catch (error) {
      if (error instanceof Skipped) {
        reporter.skipped(item, error.message);
        continue;
      }
      error.hint = notWoff2Hint(error, input, 'and --info reads WOFF2 files');
      reporter.failed(item, error);
      results.push({ item, error });
    }
  }
  const name = ({ file }) => (file === STDIO ? '<stdin>' : file);
  let text;
  if (!values.json) {
    const shown = results.filter((r) => r.info);
    if (shown.length === 0) return;
    text = shown.map(({ item, info }) => formatInfo(displayName(item.file), info)).join('\n\n');
  } else {
    // Every input has an entry: inspect's object, or the error that
    // stopped it. One input that succeeded gives inspect's object alone.
    const entries = results.map(({ item, info, error }) => (info
      ? { file: name(item), ...info }
      : { file: name(item), error: { message: error.message, code: error.code } }));
    if (entries.length === 0) return;
    if (several) text = toJson(entries);
    else text = toJson(results[0].error ? entries[0] : results[0].info);
  }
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
    process.stdout.write(`${require('../package.json').version}\n`);
    return 0;
  }

  const { files: items, failures, several } = expandInputs(inputs);
  if (several && values.output !== undefined) {
    process.stderr.write("woff2-sfnt: -o names one output; with several inputs use --out-dir\n"
      + "Try 'woff2-sfnt --help'.\n");
    return 2;
  }
  const files = new FileRun();
  files.noteInputs(items.filter(({ file }) => file !== STDIO).map(({ file }) => file));
  if (inputs.includes(STDIO)) files.noteStdin();
  files.removeTemporariesOnSignals();

  const reporter = new Reporter(items.length, { progress: !values.info && !values.json });
  for (const line of failures) reporter.failure(line);
  if (values.info || values.json) await printInfo(files, items, values, several, reporter);
  else await convert(files, items, values, reporter);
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
