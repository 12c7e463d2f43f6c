// The WebAssembly module's JavaScript side, for any host with WebAssembly:
// no Node built-in is imported. scripts/bundle-wasm.js wraps this body into
// an ES module and a CommonJS module (prebuilds/wasm/woff2_sfnt.mjs, .cjs)
// and defines, before it:
//   WASM_BYTES()  the module's bytes (embedded as base64)
//   COMPILED      the compiled WebAssembly.Module
//   SELF_URL      what a worker loads to run this same file, or undefined
//   HOST_TEXTS    the binding's host error texts by name (src/lib/host_errors.h)
// and after it exports `api`'s fields. The results, errors, texts and codes
// are those of the native module.

// After a call, an instance whose memory grew past this is dropped: a wasm
// memory never shrinks, and the next call starts a fresh one.
const KEPT_MEMORY = 16 << 20;

const KINDS = ['ERR_WOFF2_INVALID', 'ERR_WOFF2_UNSUPPORTED', 'ERR_WOFF2_OUT_OF_MEMORY'];
const OUT_OF_MEMORY_TEXT = 'Out of memory';

function codedError(code, message) {
  const error = new Error(message);
  error.code = code;
  return error;
}

const outOfMemory = () => codedError(KINDS[2], OUT_OF_MEMORY_TEXT);

// Brand checks that neither a subclass nor Symbol.toStringTag can fake.
const arrayBufferLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
const sharedLength = typeof SharedArrayBuffer === 'function'
  ? Object.getOwnPropertyDescriptor(SharedArrayBuffer.prototype, 'byteLength').get
  : undefined;
function brandLength(getter, value) {
  if (getter === undefined) return undefined;
  try {
    return getter.call(value);
  } catch {
    return undefined;
  }
}

// The bytes of an argument as the native module reads them: a view exactly
// its bytes, an ArrayBuffer or SharedArrayBuffer all of them. Anything else
// fails as there: a value Node-API cannot reference (a primitive) with one
// text, an object that is no buffer with another.
// A detached buffer, or a view of one, has no bytes.
function bytesOf(input) {
  if (ArrayBuffer.isView(input)) {
    return input.byteLength > 0 ? new Uint8Array(input.buffer, input.byteOffset, input.byteLength)
      : new Uint8Array(0);
  }
  const length = brandLength(arrayBufferLength, input) ?? brandLength(sharedLength, input);
  if (length !== undefined) return length > 0 ? new Uint8Array(input) : new Uint8Array(0);
  const referable = (typeof input === 'object' && input !== null) || typeof input === 'function' ||
    typeof input === 'symbol';
  throw codedError('InvalidArg', HOST_TEXTS[referable ? 'ReadInput' : 'ReferenceInput']);
}

// A Buffer where the host has one (Node, Bun, Deno's Node mode), else a
// Uint8Array; either way the whole of an ArrayBuffer of its own.
const NodeBuffer = typeof globalThis.Buffer === 'function' &&
  typeof globalThis.Buffer.allocUnsafeSlow === 'function' ? globalThis.Buffer : undefined;
const asResult = (arrayBuffer) => (NodeBuffer ? NodeBuffer.from(arrayBuffer) : new Uint8Array(arrayBuffer));
// Room for a result: left unfilled where the host allows it, which saves
// clearing pages that are written at once.
const resultRoom = (size) => (NodeBuffer ? NodeBuffer.allocUnsafeSlow(size) : new Uint8Array(size));

// The instance calls run on, with the stack pointer it starts with.
let instance;
function instantiate() {
  const { exports } = new WebAssembly.Instance(COMPILED, {});
  exports._initialize();
  return { exports, stack: exports.__stack_pointer.value };
}

function exportsOf() {
  if (instance === undefined) {
    try {
      instance = instantiate();
    } catch (error) {
      if (error instanceof RangeError) throw outOfMemory();
      throw error;
    }
  }
  return instance.exports;
}

// Puts a fresh instance in the place of `old`. Where none can be had, since
// the address space is exhausted until the collector frees dropped ones,
// `old` stays: it is sound, only larger.
function replace(old) {
  try {
    instance = instantiate();
  } catch (error) {
    if (!(error instanceof RangeError)) throw error;
    instance = old;
  }
}

// Runs `body(wasm, alloc)` on the instance, where `alloc(size)` gives room
// in its memory that is freed after the call; frees what the module's call
// left, and throws the error the native module throws for a failed one.
function withModule(body) {
  const wasm = exportsOf();
  const current = instance;
  const held = [];
  const alloc = (size) => {
    const at = wasm.alloc(size);
    if (at === 0) throw outOfMemory();
    held.push(at);
    return at;
  };
  try {
    return body(wasm, alloc);
  } catch (error) {
    if (error instanceof WebAssembly.RuntimeError) {
      instance = undefined;
      if (wasm.out_of_memory() !== 1) throw error;
      // A failed allocation trapped where the heap was whole; only the
      // stack pointer stays where the trap left it, and what the call had
      // allocated is lost.
      wasm.__stack_pointer.value = current.stack;
      replace(current);
      throw outOfMemory();
    }
    if (error instanceof RangeError) throw outOfMemory();
    throw error;
  } finally {
    if (instance === current) {
      for (const at of held) wasm.free(at);
      wasm.release();
      if (wasm.memory.buffer.byteLength > KEPT_MEMORY) replace(current);
    }
  }
}

// The UTF-8 text at `at`, as the native module reads its texts.
const utf8Decoder = new TextDecoder();
const textAt = (wasm, at, size) => utf8Decoder.decode(new Uint8Array(wasm.memory.buffer, at, size));

// The error of a failed call, `status` being 1 + its kind.
function callError(wasm, status) {
  return codedError(KINDS[status - 1] ?? KINDS[0], textAt(wasm, wasm.error_text(), wasm.error_size()));
}

// Runs `call` ('decode', 'inspect' or 'encode', with `args` after the
// input) on a copy of `bytes` in the module's memory; gives a copy of the
// result's bytes (see resultRoom).
function run(call, bytes, ...args) {
  return withModule((wasm, alloc) => {
    const input = alloc(bytes.length);
    new Uint8Array(wasm.memory.buffer, input, bytes.length).set(bytes);
    const status = wasm[call](input, bytes.length, ...args);
    if (status !== 0) throw callError(wasm, status);
    const result = resultRoom(wasm.result_size());
    result.set(new Uint8Array(wasm.memory.buffer, wasm.result_data(), result.length));
    return result;
  });
}

function decode(input) {
  return run('decode', bytesOf(input));
}

// encode's options as the module's encode takes them: quality 0 to 11 or -1
// for the default, effort 0 ('default') or 1 ('max'). Absent or undefined
// options are the defaults; else each enumerable string-keyed property, own
// or inherited, goes through the module's rules in turn (those of the Node
// binding, lib/encode_option.h), its value read as the binding reads it.
// Each property is a call of its own, so that a getter may make any call.
const DEFAULT_SETTINGS = Object.freeze({ quality: -1, effort: 0 });
const VALUE_TYPES = { undefined: 0, number: 1, string: 2 };
const utf8Encoder = new TextEncoder();
const NO_BYTES = new Uint8Array(0);
function encodeSettings(options) {
  if (options === undefined) return DEFAULT_SETTINGS;
  if (typeof options !== 'object' || options === null) {
    throw codedError('InvalidArg', HOST_TEXTS.OptionsNotObject);
  }
  const names = [];
  for (const name in options) names.push(name);
  let { quality, effort } = DEFAULT_SETTINGS;
  for (const name of names) {
    const value = options[name];
    const type = VALUE_TYPES[typeof value] ?? 3;
    const key = utf8Encoder.encode(name);
    // No valid value has 8 characters: a longer string is refused as its
    // first 8 are.
    const text = type === 2 ? utf8Encoder.encode(value.slice(0, 8)) : NO_BYTES;
    withModule((wasm, alloc) => {
      const at = alloc(key.length + text.length);
      const memory = new Uint8Array(wasm.memory.buffer);
      memory.set(key, at);
      memory.set(text, at + key.length);
      const status = wasm.encode_option(quality, effort, at, key.length, type, type === 1 ? value : 0,
        at + key.length, text.length);
      if (status !== 0) throw codedError('InvalidArg', textAt(wasm, wasm.error_text(), wasm.error_size()));
      quality = wasm.options_quality();
      effort = wasm.options_effort();
    });
  }
  return { quality, effort };
}

// The options are read before the input, as the native module reads them.
function encode(input, options) {
  const { quality, effort } = encodeSettings(options);
  return run('encode', bytesOf(input), quality, effort);
}

const LITTLE_ENDIAN = new Uint8Array(Uint16Array.of(1).buffer)[0] === 1;

function inspect(input) {
  // The JSON text's length, the text, then each collection font's indices.
  const result = run('inspect', bytesOf(input));
  const length = new DataView(result.buffer, result.byteOffset, 4).getUint32(0, true);
  let text = '';
  for (let i = 4; i < 4 + length; i += 8192) {
    text += String.fromCharCode.apply(null, result.subarray(i, Math.min(i + 8192, 4 + length)));
  }
  const info = JSON.parse(text);
  // As the native module gives them: two bytes an index.
  let at = 4 + length + (length % 2);
  for (const font of info.fonts ?? []) {
    const count = font.tableIndices;
    font.tableIndices = new Uint16Array(count);
    if (LITTLE_ENDIAN) {
      new Uint8Array(font.tableIndices.buffer).set(result.subarray(at, at + 2 * count));
    } else {
      const view = new DataView(result.buffer, result.byteOffset + at, 2 * count);
      for (let i = 0; i < count; i++) font.tableIndices[i] = view.getUint16(2 * i, true);
    }
    at += 2 * count;
  }
  return info;
}

// The point kernel the module was built with.
function kernelName() {
  const wasm = exportsOf();
  const at = wasm.kernel_name();
  const memory = new Uint8Array(wasm.memory.buffer);
  let end = at;
  while (memory[end] !== 0) end++;
  return textAt(wasm, at, end - at);
}

// decodeAsync and encodeAsync: on a pool of workers where the host has them
// (Node's worker_threads, Web Workers), each worker running this same file
// with its own instance; else on the calling thread, after the call has
// returned.
const POOL_SIZE = Math.max(1, Math.min(4, globalThis.navigator?.hardwareConcurrency ?? 4));
const nodeWorkers = globalThis.process?.getBuiltinModule?.('node:worker_threads');
const WORKER_NAME = 'woff2-sfnt';
const webWorkers = nodeWorkers === undefined && typeof globalThis.Worker === 'function';
const offThread = SELF_URL !== undefined && (nodeWorkers !== undefined || webWorkers);

// In a worker of the pool: answer each request with its result or error.
// The worker says when it listens: a module worker still compiling at its
// top level would miss what came before.
function serve(port, receive) {
  receive((message) => {
    const { id, input, settings } = message;
    try {
      const bytes = new Uint8Array(input);
      const { buffer: output } = settings === undefined ? run('decode', bytes)
        : run('encode', bytes, settings.quality, settings.effort);
      port.postMessage({ id, output }, [output]);
    } catch (error) {
      port.postMessage({ id, code: error.code ?? KINDS[0], message: error.message });
    }
  });
  port.postMessage({ ready: true });
}
if (nodeWorkers !== undefined && !nodeWorkers.isMainThread &&
    nodeWorkers.workerData?.[WORKER_NAME] === true) {
  serve(nodeWorkers.parentPort, (handle) => nodeWorkers.parentPort.on('message', handle));
} else if (nodeWorkers === undefined && typeof globalThis.WorkerGlobalScope === 'function' &&
    globalThis instanceof globalThis.WorkerGlobalScope && globalThis.name === WORKER_NAME) {
  serve(globalThis, (handle) => globalThis.addEventListener('message', (event) => handle(event.data)));
}

const pool = [];
const pending = new Map();
let nextId = 0;

function startWorker() {
  const entry = { busy: 0, waiting: [] };
  const settle = (message) => {
    if (message.ready === true) {
      for (const [request, transfer] of entry.waiting) entry.send(request, transfer);
      entry.waiting = undefined;
      return;
    }
    const task = pending.get(message.id);
    if (task === undefined) return;
    pending.delete(message.id);
    entry.busy--;
    if (entry.busy === 0) entry.idle();
    if (message.output !== undefined) task.resolve(asResult(message.output));
    else task.reject(codedError(message.code, message.message));
  };
  // A worker that dies fails what it was given; the next call starts another.
  const fail = () => {
    if (!pool.includes(entry)) return;
    pool.splice(pool.indexOf(entry), 1);
    for (const [id, task] of pending) {
      if (task.entry !== entry) continue;
      pending.delete(id);
      task.reject(codedError('GenericFailure', HOST_TEXTS.RunWork));
    }
  };
  if (nodeWorkers !== undefined) {
    // The worker takes the process's options but --input-type, which Node
    // refuses for a file.
    const execArgv = globalThis.process.execArgv.filter((arg) => !arg.startsWith('--input-type'));
    const worker = new nodeWorkers.Worker(SELF_URL, { workerData: { [WORKER_NAME]: true }, execArgv });
    worker.on('message', settle);
    worker.on('error', fail);
    worker.on('exit', fail);
    // An idle pool does not keep the process alive.
    worker.unref();
    entry.send = (message, transfer) => worker.postMessage(message, transfer);
    entry.busyAgain = () => worker.ref();
    entry.idle = () => worker.unref();
  } else {
    const worker = new globalThis.Worker(SELF_URL, { type: 'module', name: WORKER_NAME });
    worker.addEventListener('message', (event) => settle(event.data));
    worker.addEventListener('error', fail);
    entry.send = (message, transfer) => worker.postMessage(message, transfer);
    entry.busyAgain = () => {};
    entry.idle = () => {};
  }
  // Requests wait until the worker listens.
  entry.post = (message, transfer) => {
    if (entry.waiting) entry.waiting.push([message, transfer]);
    else entry.send(message, transfer);
  };
  pool.push(entry);
  return entry;
}

function leastBusyWorker() {
  let best = pool.find((entry) => entry.busy === 0);
  if (best === undefined && pool.length < POOL_SIZE) return startWorker();
  for (const entry of pool) if (best === undefined || entry.busy < best.busy) best = entry;
  return best;
}

// Runs decode (no `settings`) or encode (with them) on a worker of the pool,
// or on this thread where none can run. `copy` is the caller's copy of the
// input, which moves to the worker.
function callAsync(copy, settings) {
  const here = () => (settings === undefined ? decode(copy) : run('encode', copy, settings.quality, settings.effort));
  if (!offThread) {
    return new Promise((resolve) => setTimeout(resolve, 0)).then(here);
  }
  return new Promise((resolve, reject) => {
    let entry;
    try {
      entry = leastBusyWorker();
    } catch {
      // No worker can start here (a content policy, say): the calling thread runs it.
      setTimeout(() => {
        try {
          resolve(here());
        } catch (error) {
          reject(error);
        }
      }, 0);
      return;
    }
    const id = nextId++;
    pending.set(id, { resolve, reject, entry });
    if (entry.busy++ === 0) entry.busyAgain();
    entry.post({ id, input: copy.buffer, settings }, [copy.buffer]);
  });
}

// Never throws: a bad argument rejects. The input is copied at the call.
function decodeAsync(input) {
  let copy;
  try {
    copy = bytesOf(input).slice();
  } catch (error) {
    return Promise.reject(error);
  }
  return callAsync(copy, undefined);
}

// The same for encode; its options are read at the call, before the input.
function encodeAsync(input, options) {
  let copy;
  let settings;
  try {
    settings = encodeSettings(options);
    copy = bytesOf(input).slice();
  } catch (error) {
    return Promise.reject(error);
  }
  return callAsync(copy, settings);
}

const api = {
  decode,
  decodeAsync,
  inspect,
  encode,
  encodeAsync,
  backend: 'wasm',
  // The point kernel the module was built with ('simd128').
  kernel: kernelName(),
  // Whether decodeAsync and encodeAsync run on workers rather than on the
  // calling thread.
  decodeAsyncOffThread: offThread,
  // The bytes of WebAssembly memory this thread's instance holds between
  // calls: at most 16 MiB, since a larger one is replaced after the call.
  memoryHeld: () => (instance === undefined ? 0 : instance.exports.memory.buffer.byteLength),
};
