'use strict';
// `woff2-sfnt/wasm` in a real browser: Debian's headless Chromium loads a
// page from a small server on 127.0.0.1 that imports the ES module,
// decodes real fonts and encodes one back (page.mjs); every result must be
// the native module's bytes. Run by scripts/test-wasm.sh, after the module is built.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const ROOT = path.join(__dirname, '../..');
const MODULE = path.join(ROOT, 'prebuilds/wasm/woff2_sfnt.mjs');
const modules = path.join(ROOT, 'node_modules');
const FONTS = [
  'katex/dist/fonts/KaTeX_Main-Regular.woff2',
  'source-code-pro/WOFF2/OTF/SourceCodePro-Regular.otf.woff2',
  '@tabler/icons-webfont/dist/fonts/tabler-icons-200.woff2',
  '@phosphor-icons/web/src/duotone/Phosphor-Duotone.woff2',
];
const CHROMIUM = ['chromium', 'chromium-browser'].find((c) => spawnSync(c, ['--version']).status === 0);
const native = require('../../native-module.js').load(ROOT);
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

const PAGE = `<!doctype html>
<meta charset="utf-8">
<title>woff2-sfnt/wasm</title>
<script type="importmap">{ "imports": { "woff2-sfnt/wasm": "/woff2_sfnt.mjs" } }</script>
<script type="module" src="/page.mjs"></script>
`;

// Serves the page, the module, the fonts, and takes the page's result.
function serve(onResult) {
  const files = {
    '/': ['text/html', () => PAGE],
    '/page.mjs': ['text/javascript', () => fs.readFileSync(path.join(__dirname, 'page.mjs'))],
    '/woff2_sfnt.mjs': ['text/javascript', () => fs.readFileSync(MODULE)],
    '/fonts': ['application/json', () => JSON.stringify(FONTS)],
  };
  const server = http.createServer((req, res) => {
    const url = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    if (req.method === 'POST' && url === '/result') {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        res.end();
        onResult(JSON.parse(Buffer.concat(chunks).toString('utf8')));
      });
      return;
    }
    const font = url.startsWith('/fonts/') && FONTS.includes(url.slice(7)) ? url.slice(7) : undefined;
    const [type, body] = font ? ['font/woff2', () => fs.readFileSync(path.join(modules, font))] : files[url] ?? [];
    if (!type) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' }).end(body());
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Ends every process of the group led by `pid`, since Chromium's helpers may
// still write the profile after the browser itself has exited: SIGTERM, then
// SIGKILL after 5 s; resolves once none is left.
async function endGroup(pid) {
  const signal = (s) => { try { process.kill(-pid, s); return true; } catch { return false; } };
  if (!signal('SIGTERM')) return;
  for (let waited = 0; signal(0); waited += 50) {
    if (waited === 5000) signal('SIGKILL');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

test('the ES module decodes real fonts in headless Chromium to the native bytes', {
  skip: !CHROMIUM && 'no chromium here (apt-get install chromium)',
  timeout: 90000,
}, async (t) => {
  assert.ok(fs.existsSync(MODULE), `${MODULE} is missing: run scripts/build-wasm.sh`);
  let received;
  const result = new Promise((resolve) => { received = resolve; });
  const server = await serve((r) => received(r));
  t.after(() => server.close());
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'woff2-sfnt-chromium-'));
  // The page's console goes to standard error, for the message of a failure.
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    '--enable-logging=stderr', '--v=0',
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
    `http://127.0.0.1:${server.address().port}/`];
  // A group of its own, so that its helper processes end with it.
  const browser = spawn(CHROMIUM, args, { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let stderr = '';
  browser.stderr.on('data', (c) => { stderr += c; });
  const exited = new Promise((resolve) => browser.on('exit', (code) => resolve(code)));
  t.after(async () => {
    await endGroup(browser.pid);
    await exited;
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  });
  const console = () => stderr.split('\n').filter((l) => l.includes(':CONSOLE')).join('\n');
  const outcome = await Promise.race([
    result,
    exited.then((code) => ({ crashed: `chromium exited with ${code}:\n${stderr}` })),
    new Promise((resolve) => setTimeout(() => resolve({ crashed: `no result in 60 s; the page's console:\n${console()}` }), 60000)),
  ]);
  assert.equal(outcome.crashed, undefined, outcome.crashed);

  assert.deepEqual({ backend: outcome.backend, kernel: outcome.kernel, offThread: outcome.decodeAsyncOffThread,
    hasBuffer: outcome.hasBuffer }, { backend: 'wasm', kernel: 'simd128', offThread: true, hasBuffer: 'undefined' });
  assert.deepEqual(outcome.fonts.map((f) => f.name), FONTS);
  for (const font of outcome.fonts) {
    const input = fs.readFileSync(path.join(modules, font.name));
    const want = sha256(native.decode(input));
    assert.deepEqual(font.sha256, [want, want, want], font.name);
    assert.equal(font.isUint8Array, true, font.name);
    assert.deepEqual(font.inspect, native.inspect(input), font.name);
  }
  const first = native.decode(fs.readFileSync(path.join(modules, FONTS[0])));
  assert.deepEqual(outcome.fonts[0].encoded,
    [sha256(native.encode(first, { quality: 5 })), sha256(native.encode(first))]);
  const nativeFailure = (input, options) => {
    try {
      if (options) native.encode(input, options);
      else native.decode(input);
    } catch (error) {
      return { name: 'Error', code: error.code, message: error.message };
    }
    return null;
  };
  const truncated = nativeFailure(new Uint8Array(10));
  assert.deepEqual(outcome.errors, {
    truncated, truncatedAsync: truncated, string: nativeFailure('font'), object: nativeFailure({}),
    option: nativeFailure(new Uint8Array(10), { quality: 12 }),
  });
});
