'use strict';
// Finds and loads the compiled module: the one built from source in this
// package (build/Release), else a prebuilt one for this platform from
// prebuilds/<platform>-<arch>/, named by tags as node-gyp-build reads them
// (`woff2_sfnt.napi.glibc.node`: Node-API, for glibc).

const fs = require('node:fs');
const path = require('node:path');

const BUILT = path.join('build', 'Release', 'woff2_sfnt.node');

// Costly (a process report takes milliseconds), so asked only to build the
// message of a failed load, or by the build scripts.
let libcOfThisProcess;
function libc() {
  if (libcOfThisProcess === undefined) {
    const header = process.report?.getReport?.().header;
    libcOfThisProcess = header?.glibcVersionRuntime ? 'glibc' : 'musl';
  }
  return libcOfThisProcess;
}

// Whether a prebuilt file's name tags fit this process: Node-API or this
// Node ABI, and the node runtime. A module for another C library is not
// told apart here: it fails to load, and the next one is tried.
function fits(file) {
  const tags = file.split('.').slice(0, -1);
  if (tags.some((t) => ['electron', 'node-webkit'].includes(t))) return false;
  const abi = tags.find((t) => /^abi\d+$/.test(t));
  if (!tags.includes('napi') && abi !== `abi${process.versions.modules}`) return false;
  const wanted = tags.find((t) => t === 'glibc' || t === 'musl');
  return wanted === undefined || process.platform === 'linux';
}

function prebuiltPaths(root) {
  const dir = path.join(root, 'prebuilds', `${process.platform}-${process.arch}`);
  let files;
  try {
    files = fs.readdirSync(dir);
  } catch {
    return [];
  }
  return files.filter((f) => f.endsWith('.node') && fits(f)).sort().map((f) => path.join(dir, f));
}

// An installed copy lies inside a node_modules folder; anything else is a
// checkout of the repository.
function isInstalledCopy(root) {
  return fs.realpathSync(root).split(path.sep).includes('node_modules');
}

function howToBuild(root) {
  if (isInstalledCopy(root)) {
    return 'Run `npm rebuild woff2-sfnt` (or `pnpm rebuild woff2-sfnt`) to build it';
  }
  return `Run \`npm install\` in ${root} to build it`;
}

function notFound(root, tried) {
  const where = `${process.platform}-${process.arch}` +
    (process.platform === 'linux' ? ` (${libc()})` : '');
  const lines = [`woff2-sfnt: no compiled module loads on ${where} with Node.js ${process.version} ` +
    `(Node-API ${process.versions.napi}).`];
  if (tried.length === 0) lines.push('There is no prebuilt one for this platform, and it has not been built from source.');
  for (const { file, error } of tried) lines.push(`Could not load ${file}: ${error.message.split('\n')[0]}`);
  lines.push(`${howToBuild(root)}; that needs CMake 3.20 or later, a C++20 compiler and the Brotli ` +
    'development files (see "Building from source" in the README).');
  const error = new Error(lines.join('\n'));
  error.code = 'ERR_WOFF2_NO_NATIVE_MODULE';
  return error;
}

// Loads the first module that loads; with none, throws an Error that says
// what to run. WOFF2_SFNT_MODULE, the path of a compiled module, loads that
// one and no other (the tests run a prebuilt module that way).
function load(root) {
  const forced = process.env.WOFF2_SFNT_MODULE;
  if (forced) {
    const file = path.resolve(forced);
    try {
      return require(file);
    } catch (error) {
      throw notFound(root, [{ file, error }]);
    }
  }
  const tried = [];
  const built = path.join(root, BUILT);
  const attempt = (file) => {
    try {
      return require(file);
    } catch (error) {
      tried.push({ file, error });
      return null;
    }
  };
  // The prebuilt folder is read only when there is no module built here.
  const module = (fs.existsSync(built) && attempt(built)) || prebuiltPaths(root).reduce(
    (found, file) => found || attempt(file), null);
  if (module) return module;
  throw notFound(root, tried);
}

module.exports = { load, prebuiltPaths, isInstalledCopy, libc, BUILT };
