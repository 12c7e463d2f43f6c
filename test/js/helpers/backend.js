'use strict';
// Which module the tests run against (WOFF2_SFNT_BACKEND=wasm forces the
// WebAssembly one), and the skip reason of a test that measures only the
// compiled module.

const { backend } = require('../../../index.js');

const nativeOnly = (what) => (backend === 'wasm' ? `measures the native module only: ${what}` : false);

module.exports = { backend, nativeOnly };
