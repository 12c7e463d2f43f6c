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

/** What `decode` throws and `decodeAsync` rejects with. */
export interface Woff2Error extends Error {
  code: Woff2ErrorCode | HostErrorCode;
}

/**
 * What both functions read: a view (`Buffer`, `Uint8Array`, any other typed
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
