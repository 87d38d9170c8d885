// Like openHostPage of ../host-relay, but Output records reach the page as
// Uint8Array, as in the program's window, and the page takes one batch at a
// time. The plain relay hands each batch over as a JSON list of numbers,
// several batches in flight, which a 20 MB `cat` turns into hundreds of MB
// inside the page.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { Host } from '../host-relay/host.mjs';
import { origin } from '../host-relay/relay.mjs';

const pageBridge = readFileSync(
  fileURLToPath(new URL('../host-relay/page-bridge.js', import.meta.url)),
  'utf8',
);

/** One evaluate carries at most about this much base64 text. */
const kMaxBatchChars = 4 * 1024 * 1024;

// Put in after page-bridge.js: turns {b64} back into bytes before delivery.
const decodeOutput = `(() => {
  const deliver = window.__quorvaneRelayDeliver;
  const decode = (s) =>
    typeof Uint8Array.fromBase64 === 'function' ? Uint8Array.fromBase64(s) : Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
  window.__quorvaneRelayDeliver = (lines) => {
    for (const line of lines) {
      const m = line.message;
      if (m && m.type === 'Output' && m.data && typeof m.data.b64 === 'string') m.data = decode(m.data.b64);
    }
    deliver(lines);
  };
})();`;

/** As openHostPage: resolves to { page, host, close }. */
export async function openBytePage({ context, hostPath, dataDir, home, path = '/' }) {
  const page = await context.newPage();
  const queue = [];
  let queuedChars = 0;
  let running = false;
  const pump = async () => {
    if (running) return;
    running = true;
    while (queue.length > 0 && !page.isClosed()) {
      let chars = 0;
      let n = 0;
      while (n < queue.length && (n === 0 || chars < kMaxBatchChars)) chars += queue[n++].chars;
      const batch = queue.splice(0, n);
      queuedChars -= chars;
      await page
        .evaluate(
          (lines) => window.__quorvaneRelayDeliver(lines),
          batch.map((b) => b.line),
        )
        .catch(() => {});
    }
    running = false;
  };
  const host = new Host({
    hostPath,
    dataDir,
    home,
    onLine: (line) => {
      let chars = 64;
      const m = line.message;
      if (m && m.type === 'Output' && Array.isArray(m.data)) {
        m.data = { b64: Buffer.from(m.data).toString('base64') };
        chars += m.data.b64.length;
      }
      queue.push({ line, chars });
      queuedChars += chars;
      void pump();
    },
  });
  await page.exposeBinding('__quorvaneRelayInvoke', (_source, cmd, args) => host.call(cmd, args));
  await page.addInitScript({ content: pageBridge });
  await page.addInitScript({ content: decodeOutput });
  await page.goto(origin + path);
  return {
    page,
    host,
    /** Output read from the host but not yet in the page, in base64 characters. */
    backlog: () => queuedChars,
    async close() {
      await page.close().catch(() => {});
      return host.stop();
    },
  };
}
