'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { isSharedArrayBuffer } = require('node:util').types;
const nativeModule = require('./native-module.js');

// The WebAssembly module (scripts/build-wasm.sh), for where no compiled one
// loads, or when WOFF2_SFNT_BACKEND=wasm asks for it.
const WASM = path.join(__dirname, 'prebuilds', 'wasm', 'woff2_sfnt.cjs');

// Node-API 8 reads Buffers, other views and ArrayBuffers in place but has no
// call for a SharedArrayBuffer's bytes; a Uint8Array over all of them reads
// the same memory without a copy.
const bytesOf = (input) => (isSharedArrayBuffer(input) ? new Uint8Array(input) : input);

// Node frees a result held in memory of the module's own only once the
// event loop turns. The module is told of each turn that follows a
// synchronous call, so that a loop which never lets it turn gets results the
// garbage collector frees instead.
function turnWatch(binding) {
  if (typeof binding.turned !== 'function') return () => {};
  let pending = false;
  const turned = () => {
    pending = false;
    binding.turned();
  };
  return () => {
    if (!pending) {
      pending = true;
      setImmediate(turned);
    }
  };
}

function fromNative(binding) {
  const watchTurn = turnWatch(binding);
  return {
    decode: (input) => {
      watchTurn();
      return binding.decode(bytesOf(input));
    },
    decodeAsync: (input) => binding.decodeAsync(bytesOf(input)),
    inspect: (input) => binding.inspect(bytesOf(input)),
    encode: (input, options) => {
      watchTurn();
      return binding.encode(bytesOf(input), options);
    },
    encodeAsync: (input, options) => binding.encodeAsync(bytesOf(input), options),
    backend: 'native',
    kernel: binding.kernel,
    decodeAsyncOffThread: true,
  };
}

// WOFF2_SFNT_BACKEND=native or wasm forces one; unset, the compiled module
// where one loads, else the WebAssembly module.
function load() {
  const wanted = process.env.WOFF2_SFNT_BACKEND || undefined;
  if (wanted !== undefined && wanted !== 'native' && wanted !== 'wasm') {
    const error = new Error(`woff2-sfnt: WOFF2_SFNT_BACKEND must be native or wasm, not ${JSON.stringify(wanted)}`);
    error.code = 'ERR_WOFF2_BACKEND';
    throw error;
  }
  if (wanted === 'wasm') return require(WASM);
  try {
    return fromNative(nativeModule.load(__dirname));
  } catch (error) {
    if (wanted === 'native' || !fs.existsSync(WASM)) throw error;
    return require(WASM);
  }
}

const { decode, decodeAsync, inspect, encode, encodeAsync, backend, kernel, decodeAsyncOffThread } = load();

module.exports = { decode, decodeAsync, inspect, encode, encodeAsync, backend, kernel, decodeAsyncOffThread };
