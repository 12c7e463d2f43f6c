'use strict';
// How the command reads its inputs and writes its outputs, as compressors and
// copy tools do: an input is read only from a regular file (or standard input,
// up to the largest size a WOFF2 file can declare); a file output is written
// to a temporary file beside it and renamed into place only once whole; a
// device or FIFO is written in place and never replaced; and no output is
// ever one of the run's inputs.
//
// Files are read and written synchronously on the main thread: each step is
// a system call of microseconds, where an asynchronous one would wait its
// turn on the thread pool behind the decodes. A file is thus written and
// moved into place within one step of the event loop, and a signal is
// handled between files, never while a temporary file stands. Only a device
// or FIFO, which may wait without end, is written asynchronously.

const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');

const { O_RDONLY, O_WRONLY, O_CREAT, O_EXCL } = fs.constants;
// Opening a FIFO to read would wait for a writer; without waiting, the
// descriptor is checked and refused at once. Windows has no such flag.
const O_NONBLOCK = fs.constants.O_NONBLOCK ?? 0;

// A WOFF2 header's `length` is a 32-bit number.
const MAX_INPUT = 2 ** 32 - 1;

// A failure of one input or output, printed as `FILE: message (code)`.
class FileError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
}

const identity = (stat) => `${stat.dev}:${stat.ino}`;
const inPlace = (stat) => stat.isCharacterDevice() || stat.isBlockDevice() || stat.isFIFO();

// /dev and /proc hold devices and links to open descriptors (/dev/stdout),
// never a user's files: whatever a path there leads to is written in place.
const isSystemPath = (file) => process.platform !== 'win32' && /^\/(dev|proc)\//.test(path.resolve(file));

// Writes all of `bytes`, however few a call takes.
function writeAll(fd, bytes) {
  let written = 0;
  while (written < bytes.length) written += fs.writeSync(fd, bytes, written, bytes.length - written);
}

function tooLarge(what) {
  return new FileError(`${what} is larger than 4 GiB, the most a WOFF2 file can hold`, 'EFBIG');
}

// What one run has read and is writing: the identities of its inputs, which
// no output may be, and the temporary files that a failure or a signal
// removes.
class FileRun {
  constructor() {
    this.inputs = new Set();
    this.temporaries = new Set();
    this.count = 0;
  }

  // Notes the identity of every named input before anything is written, so
  // that an output cannot replace an input that is still to be read.
  noteInputs(files) {
    for (const file of files) {
      try {
        this.inputs.add(identity(fs.statSync(file, { bigint: true })));
      } catch {
        // Not there to protect; reading it fails later.
      }
    }
  }

  noteStdin() {
    try {
      this.inputs.add(identity(fs.fstatSync(0, { bigint: true })));
    } catch {
      // No standard input to protect.
    }
  }

  // Fails when standard output is one of the inputs (`>> input.woff2`).
  checkStdout() {
    let stat;
    try {
      stat = fs.fstatSync(1, { bigint: true });
    } catch {
      return;
    }
    if (this.inputs.has(identity(stat))) throw new FileError('standard output is an input of this run', 'EINVAL');
  }

  // The bytes of a regular file, or null for anything else (a device, a
  // FIFO, a folder), which is not read at all.
  readRegular(file) {
    const fd = fs.openSync(file, O_RDONLY | O_NONBLOCK);
    try {
      const stat = fs.fstatSync(fd, { bigint: true });
      if (!stat.isFile()) return null;
      this.inputs.add(identity(stat));
      if (stat.size > BigInt(MAX_INPUT)) throw tooLarge(file);
      // Read what the file held when opened, and no more should it grow.
      const size = Number(stat.size);
      const bytes = Buffer.allocUnsafe(size);
      let length = 0;
      while (length < size) {
        const bytesRead = fs.readSync(fd, bytes, length, size - length, length);
        if (bytesRead === 0) break;
        length += bytesRead;
      }
      return length === size ? bytes : bytes.subarray(0, length);
    } finally {
      fs.closeSync(fd);
    }
  }

  // Standard input, read to its end or failing past the size limit.
  async readStdin() {
    const chunks = [];
    let total = 0;
    for await (const chunk of process.stdin) {
      total += chunk.length;
      if (total > MAX_INPUT) {
        process.stdin.destroy();
        throw tooLarge('standard input');
      }
      chunks.push(chunk);
    }
    return Buffer.concat(chunks, total);
  }

  // Writes `bytes` to `file`. Without `force` nothing that exists is
  // replaced; with it a file or a symlink (not what the link points to) is.
  // Gives a promise only for a device or FIFO, written in place.
  write(file, bytes, { force }) {
    // Most outputs are new: linked into place at once, which fails for
    // whatever the path names already, then looked at below.
    if (!isSystemPath(file) && this.writeNew(file, bytes, { replace: false, exists: null })) return;
    const link = fs.lstatSync(file, { bigint: true, throwIfNoEntry: false });
    if (!link) return this.writeNew(file, bytes, { replace: false });
    // What the path leads to; null for a dangling link.
    let target = link;
    if (link.isSymbolicLink()) {
      try {
        target = fs.statSync(file, { bigint: true });
      } catch {
        target = null;
      }
    }
    if (target && this.inputs.has(identity(target))) {
      throw new FileError(`${file} is an input of this run`, 'EINVAL');
    }
    if (target?.isDirectory()) throw new FileError(`${file} is a folder`, 'EISDIR');
    if (target && (inPlace(target) || isSystemPath(file))) return this.writeInPlace(file, bytes, { force });
    if (!force) throw new FileError(`${file} exists; --force overwrites it`, 'EEXIST');
    return this.writeNew(file, bytes, { replace: true });
  }

  // A device, a FIFO or a process's descriptor: opened as it is, never
  // created, removed or renamed over. Asynchronous, as the only writes here
  // that may wait without end (a FIFO nobody reads), so that a signal still
  // ends the run.
  async writeInPlace(file, bytes, { force }) {
    const handle = await fsp.open(file, O_WRONLY);
    try {
      const stat = await handle.stat({ bigint: true });
      if (this.inputs.has(identity(stat))) throw new FileError(`${file} is an input of this run`, 'EINVAL');
      if (!force && require('node:tty').isatty(handle.fd)) {
        throw new FileError(`${file} is a terminal; --force writes a font to it`, 'EINVAL');
      }
      // A regular file reached through /proc or /dev/stdout starts afresh.
      if (stat.isFile()) await handle.truncate(0);
      await handle.writeFile(bytes);
    } finally {
      await handle.close();
    }
  }

  // A temporary file beside `file`, filled and closed, then moved into
  // place: renamed over `file` when it may be replaced, else linked, which
  // fails rather than replace a file that appeared meanwhile. With `exists`
  // given, a path that exists returns it instead of failing.
  writeNew(file, bytes, { replace, exists }) {
    const temporary = this.createTemporary(file);
    try {
      try {
        writeAll(temporary.fd, bytes);
      } finally {
        fs.closeSync(temporary.fd);
      }
      if (replace) {
        fs.renameSync(temporary.path, file);
      } else if (!this.linkNew(temporary.path, file, exists !== undefined)) {
        fs.unlinkSync(temporary.path);
        return exists;
      }
      return true;
    } catch (error) {
      try {
        fs.unlinkSync(temporary.path);
      } catch {
        // Moved into place, or gone already.
      }
      throw error;
    } finally {
      this.temporaries.delete(temporary.path);
    }
  }

  // False when `file` exists and `quiet` asks for no error.
  linkNew(temporary, file, quiet) {
    try {
      fs.linkSync(temporary, file);
    } catch (error) {
      if (error.code === 'EEXIST' && quiet) return false;
      if (error.code === 'EEXIST') throw new FileError(`${file} exists; --force overwrites it`, 'EEXIST');
      // A file system without hard links: check once more, then rename.
      if (!['EPERM', 'ENOTSUP', 'EOPNOTSUPP', 'ENOSYS', 'EMLINK', 'EXDEV'].includes(error.code)) throw error;
      if (fs.lstatSync(file, { throwIfNoEntry: false })) {
        if (quiet) return false;
        throw new FileError(`${file} exists; --force overwrites it`, 'EEXIST');
      }
      fs.renameSync(temporary, file);
      return true;
    }
    fs.unlinkSync(temporary);
    return true;
  }

  createTemporary(file) {
    const stem = path.join(path.dirname(file), `.${path.basename(file)}.`);
    for (;;) {
      const name = `${stem}${process.pid}-${++this.count}-${Math.random().toString(36).slice(2, 8)}.tmp`;
      try {
        // 0666 less the umask, as any new file.
        const fd = fs.openSync(name, O_WRONLY | O_CREAT | O_EXCL, 0o666);
        this.temporaries.add(name);
        return { fd, path: name };
      } catch (error) {
        if (error.code !== 'EEXIST') throw error;
      }
    }
  }

  // On SIGINT or SIGTERM: the temporary files go, then the process ends by
  // the same signal.
  removeTemporariesOnSignals() {
    const signals = ['SIGINT', 'SIGTERM'];
    const onSignal = (signal) => {
      for (const name of this.temporaries) {
        try {
          fs.unlinkSync(name);
        } catch {
          // Gone already.
        }
      }
      for (const s of signals) process.removeListener(s, onSignal);
      process.kill(process.pid, signal);
    };
    for (const s of signals) process.on(s, onSignal);
  }
}

module.exports = { FileRun, FileError, MAX_INPUT };
