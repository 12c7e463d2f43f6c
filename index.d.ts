/// <reference types="node" />

/**
 * `code` of an error from the decoder, by kind of failure. (Loading the
 * package throws an Error with code `ERR_WOFF2_NO_NATIVE_MODULE` when there is
 * no compiled module for the platform.)
 */
export type Woff2ErrorCode =
  | 'ERR_WOFF2_INVALID'
  | 'ERR_WOFF2_UNSUPPORTED'
  | 'ERR_WOFF2_OUT_OF_MEMORY';

/**
 * `code` of an error from Node-API itself, such as a bad argument: the name
 * of the failed call's status.
 */
export type HostErrorCode =
  | 'InvalidArg' | 'ObjectExpected' | 'StringExpected' | 'NameExpected'
  | 'FunctionExpected' | 'NumberExpected' | 'BooleanExpected' | 'ArrayExpected'
  | 'GenericFailure' | 'PendingException' | 'Cancelled' | 'EscapeCalledTwice'
  | 'HandleScopeMismatch' | 'CallbackScopeMismatch' | 'QueueFull' | 'Closing'
  | 'BigintExpected' | 'DateExpected' | 'ArrayBufferExpected'
  | 'DetachableArraybufferExpected' | 'WouldDeadlock' | 'NoExternalBuffersAllowed'
  | 'Unknown';

/** What `decode` and `encode` throw and their async forms reject with. */
export interface Woff2Error extends Error {
  code: Woff2ErrorCode | HostErrorCode;
}

/**
 * What every function reads: a view (`Buffer`, `Uint8Array`, any other typed
 * array, `DataView`) by exactly its bytes, an `ArrayBuffer` or
 * `SharedArrayBuffer` by all of its bytes.
 */
export type Woff2Input = Buffer | ArrayBufferView | ArrayBuffer | SharedArrayBuffer;

/**
 * Decodes one WOFF2 file into an sfnt font (starting with `00 01 00 00` or
 * `OTTO`) or, for a WOFF2 collection, a TTC file (starting with `ttcf`).
 * The input is read in place, not copied, and not changed. Throws a
 * {@link Woff2Error}.
 */
export function decode(input: Woff2Input): Buffer;

/**
 * Like {@link decode}, but decodes a copy of the input on the libuv thread
 * pool. Resolves to the same bytes; rejects with the error `decode` would
 * throw, also for a bad argument.
 */
export function decodeAsync(input: Woff2Input): Promise<Buffer>;

/** What `encode` and `encodeAsync` take besides the font. */
export interface EncodeOptions {
  /** Brotli quality, an integer from 0 to 11; default 11. */
  quality?: number;
  /**
   * `'default'`: one Brotli pass in font mode. `'max'`: fourteen passes over
   * Brotli's settings, the order of the tables in the stream and where its
   * meta-blocks end, keeping the smallest file; slower by about the number
   * of passes.
   */
  effort?: 'default' | 'max';
}

/**
 * Encodes a TrueType (`00 01 00 00`) or CFF (`OTTO`) font, or a TTC
 * collection (`ttcf`), into WOFF2 of the same flavor: DSIG dropped, bit 11 of
 * `head.flags` set, every `glyf`/`loca` pair transformed, all table data in
 * one Brotli stream. `decode` of the result gives back every table, `glyf`
 * and `loca` glyph for glyph. A wrong option throws an `InvalidArg` error
 * naming it; a font it cannot encode throws a {@link Woff2Error}.
 */
export function encode(input: Woff2Input, options?: EncodeOptions): Buffer;

/**
 * Like {@link encode}, but encodes a copy of the input on the libuv thread
 * pool; rejects with the error `encode` would throw.
 */
export function encodeAsync(input: Woff2Input, options?: EncodeOptions): Promise<Buffer>;

/** How `inspect` names an sfnt version: its three WOFF2 values by name. */
export type Woff2Flavor = 'truetype' | 'cff' | 'collection';

/** One entry of the table directory, as stored. */
export interface Woff2TableInfo {
  /** The four tag bytes, one character each (latin1). */
  tag: string;
  origLength: number;
  /** Present exactly when the table is stored transformed. */
  transformLength?: number;
  /** Bits 6 and 7 of the entry's flags, 0 to 3. */
  transformVersion: number;
  transformed: boolean;
}

/** One font of a WOFF2 collection. */
export interface Woff2FontInfo {
  /** A font entry's flavor is not checked: any other value is given as 8 hex digits. */
  flavor: Woff2Flavor | string;
  /** Indices into `tables`, in the order stored (2 bytes each, however many a file declares). */
  tableIndices: Uint16Array;
}

/** What a WOFF2 file declares about itself; numbers are as the file stores them. */
export interface Woff2Info {
  flavor: Woff2Flavor;
  length: number;
  numTables: number;
  totalSfntSize: number;
  totalCompressedSize: number;
  majorVersion: number;
  minorVersion: number;
  tables: Woff2TableInfo[];
  /** Present for a collection only. */
  fonts?: Woff2FontInfo[];
  /** Present when the header names an extended metadata block. */
  metadata?: { offset: number; length: number; origLength: number };
  /** Present when the header names a private data block. */
  privateData?: { offset: number; length: number };
}

/**
 * Reads the header, the table directory and a collection's font list,
 * without decompressing anything: its cost is the directory's size, and a
 * corrupt Brotli stream does not fail it. Throws a {@link Woff2Error}, the
 * one `decode` throws for a fault in those structures.
 */
export function inspect(input: Woff2Input): Woff2Info;

/**
 * Which module runs: `'native'`, the compiled module for this platform, or
 * `'wasm'`, the WebAssembly module, taken where no compiled one loads or
 * when `WOFF2_SFNT_BACKEND=wasm` is set.
 */
export const backend: 'native' | 'wasm';

/** The point kernel the glyf rebuild uses: `'avx512'`, `'avx2'` or `'generic'`. */
export const kernel: string;

/** Whether `decodeAsync` decodes off the calling thread (always, under Node). */
export const decodeAsyncOffThread: boolean;
