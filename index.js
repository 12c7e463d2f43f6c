'use strict';

const { isSharedArrayBuffer } = require('node:util').types;
const binding = require('./native-module.js').load(__dirname);

// Node-API 8 reads Buffers, other views and ArrayBuffers in place but has no
// call for a SharedArrayBuffer's bytes; a Uint8Array over all of them reads
// the same memory without a copy.
const bytesOf = (input) => (isSharedArrayBuffer(input) ? new Uint8Array(input) : input);

function decode(input) {
  return binding.decode(bytesOf(input));
}

function decodeAsync(input) {
  return binding.decodeAsync(bytesOf(input));
}

function inspect(input) {
  return binding.inspect(bytesOf(input));
}

function encode(input, options) {
  return binding.encode(bytesOf(input), options);
}

function encodeAsync(input, options) {
  return binding.encodeAsync(bytesOf(input), options);
}

module.exports = { decode, decodeAsync, inspect, encode, encodeAsync };
