// The WebAssembly decoder's JavaScript side, for any host with WebAssembly:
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

// Runs `call` ('decode' or 'inspect') on a copy of `bytes` in the module's
// memory; gives a copy of the result's bytes (see resultRoom), or throws the
// error the native module throws.
function run(call, bytes) {
  const wasm = exportsOf();
  const current = instance;
  let input = 0;
  try {
    input = wasm.alloc(bytes.length);
    if (input === 0) throw outOfMemory();
    new Uint8Array(wasm.memory.buffer, input, bytes.length).set(bytes);
    const status = wasm[call](input, bytes.length);
    wasm.free(input);
    input = 0;
    if (status !== 0) {
      const text = textAt(wasm, wasm.error_text(), wasm.error_size());
      throw codedError(KINDS[status - 1] ?? KINDS[0], text);
    }
    const result = resultRoom(wasm.result_size());
    result.set(new Uint8Array(wasm.memory.buffer, wasm.result_data(), result.length));
    return result;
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
      if (input !== 0) wasm.free(input);
      wasm.release();
      if (wasm.memory.buffer.byteLength > KEPT_MEMORY) replace(current);
    }
  }
}

function textAt(wasm, at, size) {
  let text = '';
  for (const byte of new Uint8Array(wasm.memory.buffer, at, size)) text += String.fromCharCode(byte);
  return text;
}

function decode(input) {
  return run('decode', bytesOf(input));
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

// decodeAsync: on a pool of workers where the host has them (Node's
// worker_threads, Web Workers), each worker running this same file with its
// own instance; else on the calling thread, after the call has returned.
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
    const { id, input } = message;
    try {
      const { buffer: output } = run('decode', new Uint8Array(input));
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

// Never throws: a bad argument rejects. The input is copied at the call.
function decodeAsync(input) {
  let copy;
  try {
    copy = bytesOf(input).slice();
  } catch (error) {
    return Promise.reject(error);
  }
  if (!offThread) {
    return new Promise((resolve) => setTimeout(resolve, 0)).then(() => decode(copy));
  }
  return new Promise((resolve, reject) => {
    let entry;
    try {
      entry = leastBusyWorker();
    } catch {
      // No worker can start here (a content policy, say): the calling thread decodes.
      setTimeout(() => {
        try {
          resolve(decode(copy));
        } catch (error) {
          reject(error);
        }
      }, 0);
      return;
    }
    const id = nextId++;
    pending.set(id, { resolve, reject, entry });
    if (entry.busy++ === 0) entry.busyAgain();
    entry.post({ id, input: copy.buffer }, [copy.buffer]);
  });
}

const api = {
  decode,
  decodeAsync,
  inspect,
  backend: 'wasm',
  // The point kernel the module was built with ('simd128').
  kernel: kernelName(),
  // Whether decodeAsync runs on workers rather than on the calling thread.
  decodeAsyncOffThread: offThread,
  // The bytes of WebAssembly memory this thread's instance holds between
  // calls: at most 16 MiB, since a larger one is replaced after the call.
  memoryHeld: () => (instance === undefined ? 0 : instance.exports.memory.buffer.byteLength),
};
