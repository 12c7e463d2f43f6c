// Runs in the browser: decodes each font the server lists through
// `woff2-sfnt/wasm` (mapped to the ES module by the page's import map), with
// decode and with decodeAsync, encodes the first one's font back with encode
// and encodeAsync, and posts the SHA-256 of every result, the errors of a few
// bad inputs, and the module's exports back to the server.
import * as woff2 from 'woff2-sfnt/wasm';

const hex = async (bytes) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
  .map((b) => b.toString(16).padStart(2, '0')).join('');
const failure = async (call) => {
  try {
    await call();
    return null;
  } catch (error) {
    return { name: error.constructor.name, code: error.code, message: error.message };
  }
};

async function run() {
  const names = await (await fetch('/fonts')).json();
  const fonts = [];
  for (const name of names) {
    const buffer = await (await fetch(`/fonts/${encodeURIComponent(name)}`)).arrayBuffer();
    const viaView = woff2.decode(new DataView(buffer));
    const viaBuffer = woff2.decode(buffer);
    const async = await woff2.decodeAsync(new Uint8Array(buffer));
    const encoded = fonts.length > 0 ? undefined
      : [await hex(woff2.encode(viaView, { quality: 5 })), await hex(await woff2.encodeAsync(viaView))];
    fonts.push({
      name,
      isUint8Array: viaView instanceof Uint8Array && async instanceof Uint8Array,
      sha256: [await hex(viaView), await hex(viaBuffer), await hex(async)],
      inspect: woff2.inspect(buffer),
      encoded,
    });
  }
  const errors = {
    truncated: await failure(() => woff2.decode(new Uint8Array(10))),
    truncatedAsync: await failure(() => woff2.decodeAsync(new Uint8Array(10))),
    string: await failure(() => woff2.decode('font')),
    object: await failure(() => woff2.decodeAsync({})),
    option: await failure(() => woff2.encodeAsync(new Uint8Array(10), { quality: 12 })),
  };
  const { backend, kernel, decodeAsyncOffThread } = woff2;
  return { fonts, errors, backend, kernel, decodeAsyncOffThread, hasBuffer: typeof globalThis.Buffer };
}

let result;
try {
  result = await run();
} catch (error) {
  result = { crashed: `${error.name}: ${error.message}\n${error.stack}` };
}
await fetch('/result', { method: 'POST', body: JSON.stringify(result) });
