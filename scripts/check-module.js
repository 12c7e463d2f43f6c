#!/usr/bin/env node
'use strict';
// Reads a compiled module's dynamic linking with binutils (readelf for ELF,
// objdump for PE), whatever its architecture, and names what is wrong with
// it: an export besides the Node-API entry point, any trace of Brotli, and
// for a prebuilt module a library or a glibc symbol version that not every
// supported system has.
//   node scripts/check-module.js [--prebuilt] FILE...

const fs = require('node:fs');
const { spawnSync } = require('node:child_process');

const ENTRY_POINTS = ['napi_register_module_v1', 'node_api_module_get_api_version_v1'];
// glibc 2.17 keeps Ubuntu 18.04, RHEL 7 and Amazon Linux 2.
const NEWEST_GLIBC = '2.17';
// What every glibc system has; libstdc++ is not among them, a prebuilt module
// carries its own.
const LINUX_LIBRARIES = /^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|libgcc_s\.so\.1|ld-linux[-\w.]*\.so\.[12])$/;
// The Windows module imports from Node, the system and the C runtime only:
// no libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll.
const WINDOWS_LIBRARIES = /^(node\.exe|kernel32\.dll|msvcrt\.dll|ucrtbase\.dll|api-ms-win-crt-[\w-]+\.dll)$/i;

function tool(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 1 << 30 });
  if (result.error || result.status !== 0) {
    throw new Error(`${command} ${args.join(' ')} failed: ${result.error?.message ?? result.stderr}`);
  }
  return result.stdout;
}

function format(file) {
  const head = Buffer.alloc(4);
  const fd = fs.openSync(file, 'r');
  fs.readSync(fd, head, 0, 4, 0);
  fs.closeSync(fd);
  if (head.equals(Buffer.from('\x7fELF', 'latin1'))) return 'elf';
  if (head.toString('latin1', 0, 2) === 'MZ') return 'pe';
  throw new Error(`${file}: neither an ELF nor a PE file`);
}

const versionKey = (v) => v.split('.').map(Number);
function newest(versions) {
  return versions.slice().sort((a, b) => {
    const [x, y] = [versionKey(a), versionKey(b)];
    for (let i = 0; i < Math.max(x.length, y.length); i++) if ((x[i] ?? 0) !== (y[i] ?? 0)) return (x[i] ?? 0) - (y[i] ?? 0);
    return 0;
  }).at(-1);
}

// { format, needed, exports, imports, versions: { GLIBC: [...], ... } }
function readElf(file) {
  const exports = [];
  const imports = [];
  for (const line of tool('readelf', ['-W', '--dyn-syms', file]).split('\n')) {
    const f = line.trim().split(/\s+/);
    if (f.length < 8 || !/^\d+:$/.test(f[0])) continue;
    const [, , , type, bind, vis, ndx, name] = f;
    if (!name || type === 'SECTION' || type === 'FILE') continue;
    const plain = name.replace(/@.*/, '');
    if (ndx === 'UND') imports.push(plain);
    else if ((bind === 'GLOBAL' || bind === 'WEAK') && vis !== 'HIDDEN' && vis !== 'INTERNAL') exports.push(plain);
  }
  const needed = [...tool('readelf', ['-W', '-d', file]).matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
  const versions = {};
  const section = tool('readelf', ['-W', '-V', file]).split(/Version needs section/)[1] ?? '';
  for (const [, family, version] of section.matchAll(/Name: ([A-Z]+)_([\d.]+)/g)) {
    (versions[family] ??= []).push(version);
  }
  return { format: 'elf', needed, exports, imports, versions };
}

function readPe(file) {
  const text = tool('objdump', ['-p', file]);
  const needed = [...text.matchAll(/^\s*DLL Name: (\S+)/gm)].map((m) => m[1]);
  const table = text.split(/\[Ordinal\/Name Pointer\] Table/)[1] ?? '';
  const exports = [...table.split(/\n\s*\n/)[0].matchAll(/^\s*\[\s*\d+\]\s+(\S+)/gm)].map((m) => m[1]);
  // Imported names follow each "DLL Name:" line as "<hint> <name>" rows.
  const imports = [...text.matchAll(/^\t[0-9a-f]+\s+\d+\s+(\S+)$/gm)].map((m) => m[1]);
  return { format: 'pe', needed, exports, imports, versions: {} };
}

function inspect(file) {
  return format(file) === 'elf' ? readElf(file) : readPe(file);
}

// The problems of one module; `prebuilt` adds the rules for what ships.
function problems(info, { prebuilt = false } = {}) {
  const found = [];
  const extra = info.exports.filter((name) => !ENTRY_POINTS.includes(name));
  if (extra.length > 0) found.push(`exports more than the entry point: ${extra.slice(0, 8).join(', ')}`);
  if (!info.exports.includes(ENTRY_POINTS[0])) found.push(`does not export ${ENTRY_POINTS[0]}`);
  const brotli = [...info.needed, ...info.exports, ...info.imports].filter((name) => /brotli/i.test(name));
  if (brotli.length > 0) found.push(`Brotli is not private: ${brotli.slice(0, 8).join(', ')}`);
  if (!prebuilt) return found;
  const allowed = info.format === 'elf' ? LINUX_LIBRARIES : WINDOWS_LIBRARIES;
  const libraries = info.needed.filter((name) => !allowed.test(name));
  if (libraries.length > 0) found.push(`needs libraries not every system has: ${libraries.join(', ')}`);
  const glibc = newest(info.versions.GLIBC ?? []);
  if (glibc && newest([glibc, NEWEST_GLIBC]) !== NEWEST_GLIBC) {
    found.push(`needs glibc ${glibc}, newer than ${NEWEST_GLIBC}`);
  }
  return found;
}

// One line on what the module needs, for the prebuild's log.
function summary(info) {
  if (info.format === 'pe') return `imports from ${info.needed.join(', ')}`;
  const v = (family) => newest(info.versions[family] ?? []) ?? 'none';
  return `glibc ${v('GLIBC')}, libstdc++ ${v('GLIBCXX')} (CXXABI ${v('CXXABI')}), libgcc_s ${v('GCC')}; ` +
    `libraries ${info.needed.join(', ')}`;
}

// Aligned moves of 32- or 64-byte vectors from or to a stack address, which
// fault where the stack is aligned to 16 bytes only, as GCC leaves it on
// Windows. Gives "function: instruction" lines.
function alignedStackVectorMoves(file) {
  const found = [];
  let fn = '';
  for (const line of tool('objdump', ['-d', '-C', '--no-show-raw-insn', file]).split('\n')) {
    const label = /^[0-9a-f]+ <(.*)>:$/.exec(line);
    if (label) {
      fn = label[1];
      continue;
    }
    const insn = line.split('\t')[1];
    if (insn && /^v?mov(aps|apd|dqa|dqa32|dqa64|ntps|ntpd|ntdq|ntdqa)\s/.test(insn) &&
        /%[yz]mm/.test(insn) && /\(%[re]?(sp|bp)[),]/.test(insn)) {
      found.push(`${fn}: ${insn.trim()}`);
    }
  }
  return found;
}

module.exports = { inspect, problems, summary, alignedStackVectorMoves, NEWEST_GLIBC };

if (require.main === module) {
  const args = process.argv.slice(2);
  const prebuilt = args.includes('--prebuilt');
  let failed = false;
  for (const file of args.filter((a) => a !== '--prebuilt')) {
    const info = inspect(file);
    const found = problems(info, { prebuilt });
    console.log(`${file}: ${summary(info)}${found.length ? '' : ': ok'}`);
    for (const problem of found) console.log(`  ${problem}`);
    failed ||= found.length > 0;
  }
  process.exit(failed ? 1 : 0);
}
