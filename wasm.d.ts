/**
 * `woff2-sfnt/wasm`: the WebAssembly module alone, for any JavaScript host
 * (Node, browsers, edge runtimes); it imports no Node built-in. The same
 * functions, results and errors as the package's main entry; results are
 * `Uint8Array`s, `Buffer`s where the host has a global `Buffer`.
 */
import type { EncodeOptions, Woff2Error, Woff2Info } from './index.js';

export type { EncodeOptions, Woff2Error, Woff2ErrorCode, HostErrorCode, Woff2Info, Woff2Flavor, Woff2TableInfo, Woff2FontInfo } from './index.js';

export type Woff2Input = ArrayBufferView | ArrayBuffer | SharedArrayBuffer;

export function decode(input: Woff2Input): Uint8Array;
/**
 * Decodes a copy of the input on a worker where the host offers them
 * (`decodeAsyncOffThread`), else on the calling thread after returning.
 */
export function decodeAsync(input: Woff2Input): Promise<Uint8Array>;
export function inspect(input: Woff2Input): Woff2Info;
/** Encodes an sfnt font or a TTC collection into WOFF2, as the main entry's `encode`. */
export function encode(input: Woff2Input, options?: EncodeOptions): Uint8Array;
/** Encodes a copy of the input where `decodeAsync` decodes. */
export function encodeAsync(input: Woff2Input, options?: EncodeOptions): Promise<Uint8Array>;
export const backend: 'wasm';
export const kernel: string;
export const decodeAsyncOffThread: boolean;

declare const api: {
  decode: typeof decode;
  decodeAsync: typeof decodeAsync;
  inspect: typeof inspect;
  encode: typeof encode;
  encodeAsync: typeof encodeAsync;
  backend: 'wasm';
  kernel: string;
  decodeAsyncOffThread: boolean;
};
export default api;
