'use strict';
// How the command reads its inputs and writes its outputs, as compressors and
// copy tools do: an input is read only from a regular file (or standard input,
// up to the largest size a WOFF2 file can declare); a file output is written
// to a temporary file beside it and renamed into place only once whole; a
// device or FIFO is written in place and never replaced; and no output is
// ever one of the run's inputs.
//
// Files are opened, linked and renamed synchronously on the main thread:
// each step is a system call of microseconds, where an asynchronous one
// would wait its turn on the thread pool behind the decodes. The bytes of a
// file are read and written either here too, or, where the compiled module
// can, by the pool thread that converts them: from a descriptor that
// openRegular gives, into one that createTemporary gives (moved into place
// here once the job is done and it is closed) or into a file without a name
// that the pool thread links into place itself. A signal removes every
// temporary file that stands. Only a device or FIFO, which may wait without
// end, is written asynchronously.

const fs = require('node:fs');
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

// The first `size` bytes of the file behind `fd`, or fewer where it ends.
function readFully(fd, size) {
  const bytes = Buffer.allocUnsafe(size);
  let length = 0;
  while (length < size) {
    const bytesRead = fs.readSync(fd, bytes, length, size - length, length);
    if (bytesRead === 0) break;
    length += bytesRead;
  }
  return length === size ? bytes : bytes.subarray(0, length);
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
    this.unnoted = [];
    this.temporaries = new Set();
    this.count = 0;
  }

  // Takes the names of the run's inputs, whose identities are noted before
  // any output replaces or writes into something that exists, so that an
  // output cannot replace an input that is still to be read. Until then
  // every output is a new file, which no input can be.
  noteInputs(files) {
    this.unnoted = files;
  }

  // Whether `stat` is that of an input of the run.
  isInput(stat) {
    for (const file of this.unnoted) {
      try {
        this.inputs.add(identity(fs.statSync(file, { bigint: true })));
      } catch {
        // Not there to protect; reading it fails later.
      }
    }
    this.unnoted = [];
    return this.inputs.has(identity(stat));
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
    if (this.isInput(stat)) throw new FileError('standard output is an input of this run', 'EINVAL');
  }

  // A regular file opened to read, as `{ fd, size }`, or null for anything
  // else (a device, a FIFO, a folder), which is closed unread. What the file
  // held when opened is what is read of it, however it grows.
  openRegular(file) {
    const fd = fs.openSync(file, O_RDONLY | O_NONBLOCK);
    try {
      const stat = fs.fstatSync(fd, { bigint: true });
      if (!stat.isFile()) {
        fs.closeSync(fd);
        return null;
      }
      this.inputs.add(identity(stat));
      if (stat.size > BigInt(MAX_INPUT)) throw tooLarge(file);
      return { fd, size: Number(stat.size) };
    } catch (error) {
      fs.closeSync(fd);
      throw error;
    }
  }

  // The bytes of a regular file, or null for anything else.
  readRegular(file) {
    const input = this.openRegular(file);
    if (input === null) return null;
    try {
      return readFully(input.fd, input.size);
    } finally {
      fs.closeSync(input.fd);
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
    // A path in /dev or /proc gets no temporary file beside it.
    const temporary = isSystemPath(file) ? null : this.writeTemporary(file, bytes);
    return this.place(temporary, file, { force, bytes: () => bytes });
  }

  // Moves the whole, closed temporary file `temporary` (null when none is
  // made yet) to `file`, by the rules of write(); `bytes()` gives what it
  // holds, for a destination written in place. The temporary file is gone
  // afterwards, moved or removed, whatever fails.
  place(temporary, file, { force, bytes }) {
    try {
      // Most outputs are new: linked into place at once, which fails for
      // whatever the path names already, then looked at below.
      if (temporary !== null && this.linkNew(temporary, file, true)) {
        temporary = this.moved(temporary);
        return undefined;
      }
      const link = fs.lstatSync(file, { bigint: true, throwIfNoEntry: false });
      if (!link) {
        temporary ??= this.writeTemporary(file, bytes());
        this.linkNew(temporary, file, false);
        temporary = this.moved(temporary);
        return undefined;
      }
      // What the path leads to; null for a dangling link.
      let target = link;
      if (link.isSymbolicLink()) {
        try {
          target = fs.statSync(file, { bigint: true });
        } catch {
          target = null;
        }
      }
      if (target && this.isInput(target)) {
        throw new FileError(`${file} is an input of this run`, 'EINVAL');
      }
      if (target?.isDirectory()) throw new FileError(`${file} is a folder`, 'EISDIR');
      if (target && (inPlace(target) || isSystemPath(file))) {
        const data = bytes();
        temporary = this.discard(temporary);
        return this.writeInPlace(file, data, { force });
      }
      if (!force) throw new FileError(`${file} exists; --force overwrites it`, 'EEXIST');
      temporary ??= this.writeTemporary(file, bytes());
      fs.renameSync(temporary, file);
      temporary = this.moved(temporary);
      return undefined;
    } finally {
      this.discard(temporary);
    }
  }

  // A device, a FIFO or a process's descriptor: opened as it is, never
  // created, removed or renamed over. Asynchronous, as the only writes here
  // that may wait without end (a FIFO nobody reads), so that a signal still
  // ends the run.
  async writeInPlace(file, bytes, { force }) {
    const handle = await require('node:fs/promises').open(file, O_WRONLY);
    try {
      const stat = await handle.stat({ bigint: true });
      if (this.isInput(stat)) throw new FileError(`${file} is an input of this run`, 'EINVAL');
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

  // A new temporary file beside `file` that holds `bytes`, closed; its path.
  writeTemporary(file, bytes) {
    const temporary = this.createTemporary(file);
    try {
      writeAll(temporary.fd, bytes);
    } catch (error) {
      this.closeTemporary(temporary, false);
      throw error;
    }
    return this.closeTemporary(temporary, true);
  }

  // Closes a temporary file's descriptor. Returns its path when `keep` asks
  // for it and closing succeeds; else the file is removed (and a failed
  // close thrown).
  closeTemporary(temporary, keep) {
    try {
      fs.closeSync(temporary.fd);
    } catch (error) {
      this.discard(temporary.path);
      throw error;
    }
    if (keep) return temporary.path;
    this.discard(temporary.path);
    return null;
  }

  // Removes a temporary file that was not moved into place; null.
  discard(temporary) {
    if (temporary === null) return null;
    try {
      fs.unlinkSync(temporary);
    } catch {
      // Gone already.
    }
    return this.moved(temporary);
  }

  // Forgets a temporary file that is no longer there; null.
  moved(temporary) {
    this.temporaries.delete(temporary);
    return null;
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

  // A new, empty temporary file beside `file`, open to write, as
  // `{ fd, path }`; a signal removes it until it is moved or discarded.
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

module.exports = { FileRun, FileError, MAX_INPUT, isSystemPath, readFully };
