'use strict';
// The module carries its own Brotli decoder: it must neither load a Brotli
// shared library nor export or import a Brotli symbol, or its calls could
// bind to the copy that the node executable exports.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { nativeOnly } = require('./helpers/backend.js');

const modulePath = path.join(__dirname, '..', '..', 'build', 'Release', 'woff2_sfnt.node');

function run(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8' });
  return result.error ? null : result;
}

const skip = process.platform !== 'linux' || nativeOnly('its shared libraries and symbol table');

test('no Brotli library is loaded', { skip }, () => {
  const ldd = run('ldd', [modulePath]);
  assert.ok(ldd && ldd.status === 0, 'ldd runs');
  assert.doesNotMatch(ldd.stdout, /brotli/i);
});

test('no Brotli symbol in the dynamic symbol table', { skip }, () => {
  const nm = run('nm', ['-D', modulePath]);
  assert.ok(nm && nm.status === 0, 'nm runs');
  assert.doesNotMatch(nm.stdout, /brotli/i);
  // The module's only export of its own is the Node-API entry point.
  const defined = run('nm', ['-D', '--defined-only', modulePath]).stdout;
  assert.match(defined, /\bnapi_register_module_v1\b/);
});
