/// <reference types="node" />

/** `code` of an error from the decoder, by kind of failure. */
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
 * Decodes one WOFF2 file into an sfnt font (starting with `00 01 00 00` or
 * `OTTO`) or, for a WOFF2 collection, a TTC file (starting with `ttcf`).
 * The input is not changed. Throws a {@link Woff2Error}.
 */
export function decode(input: Buffer | ArrayBufferView): Buffer;

/**
 * Like {@link decode}, but decodes a copy of the input on the libuv thread
 * pool. Resolves to the same bytes; rejects with the error `decode` would
 * throw, also for a bad argument.
 */
export function decodeAsync(input: Buffer | ArrayBufferView): Promise<Buffer>;
