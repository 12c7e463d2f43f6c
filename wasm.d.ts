/**
 * `woff2-sfnt/wasm`: the WebAssembly module alone, for any JavaScript host
 * (Node, browsers, edge runtimes); it imports no Node built-in. The same
 * functions, results and errors as the package's main entry; results are
 * `Uint8Array`s, `Buffer`s where the host has a global `Buffer`.
 */
import type { Woff2Error, Woff2Info } from './index.js';

export type { Woff2Error, Woff2ErrorCode, HostErrorCode, Woff2Info, Woff2Flavor, Woff2TableInfo, Woff2FontInfo } from './index.js';

export type Woff2Input = ArrayBufferView | ArrayBuffer | SharedArrayBuffer;

export function decode(input: Woff2Input): Uint8Array;
/**
 * Decodes a copy of the input on a worker where the host offers them
 * (`decodeAsyncOffThread`), else on the calling thread after returning.
 */
export function decodeAsync(input: Woff2Input): Promise<Uint8Array>;
export function inspect(input: Woff2Input): Woff2Info;
export const backend: 'wasm';
export const kernel: string;
export const decodeAsyncOffThread: boolean;

declare const api: {
  decode: typeof decode;
  decodeAsync: typeof decodeAsync;
  inspect: typeof inspect;
  backend: 'wasm';
  kernel: string;
  decodeAsyncOffThread: boolean;
};
export default api;
