'use strict';
// The module this run loads (WOFF2_SFNT_MODULE, else build/Release) carries
// its own Brotli decoder: it must neither need a Brotli shared library nor
// export or import a Brotli symbol, or its calls could bind to the copy that
// the node executable exports; and its one export is the Node-API entry
// point. A prebuilt module also needs no library and no glibc symbol version
// that some supported system lacks. The prebuild checks every module it makes
// the same way (scripts/check-module.js).

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const { inspect, problems, NEWEST_GLIBC } = require('../../scripts/check-module.js');
const { nativeOnly } = require('./helpers/backend.js');

const ROOT = path.join(__dirname, '..', '..');
const modulePath = process.env.WOFF2_SFNT_MODULE
  ? path.resolve(process.env.WOFF2_SFNT_MODULE)
  : path.join(ROOT, 'build', 'Release', 'woff2_sfnt.node');
const prebuilt = !path.relative(path.join(ROOT, 'prebuilds'), modulePath).startsWith('..');
// binutils read the module; they run on Linux only.
const skip = (process.platform !== 'linux' && 'reads the module with readelf and objdump, which run on Linux') ||
  nativeOnly('its shared libraries and symbol table');

test('Brotli stays private and the entry point is the only export', { skip }, () => {
  const info = inspect(modulePath);
  assert.ok(info.exports.includes('napi_register_module_v1'), info.exports.join(', '));
  assert.deepEqual(problems(info), []);
});

test(`a prebuilt module needs glibc ${NEWEST_GLIBC} at most and carries its C++ runtime`,
  { skip: skip || (!prebuilt && 'the module in use is built from source, for this system') }, () => {
    const info = inspect(modulePath);
    assert.ok(!info.needed.some((lib) => /stdc\+\+|winpthread/.test(lib)), info.needed.join(', '));
    assert.deepEqual(problems(info, { prebuilt: true }), []);
  });
