'use strict';

const binding = require('./build/Release/woff2_sfnt.node');

module.exports = { decode: binding.decode, decodeAsync: binding.decodeAsync, inspect: binding.inspect };
