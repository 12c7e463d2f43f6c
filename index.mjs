// ES module entry: the same functions as the CommonJS entry, from one loaded
// copy of the module.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const binding = require('./index.js');

export const { decode, decodeAsync, inspect, encode, encodeAsync, backend, kernel, decodeAsyncOffThread } = binding;
// As importing the CommonJS entry would give.
export default binding;
