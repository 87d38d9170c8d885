// The built interface in Chromium, wired to a real quorvane-host: the page's
// bridge calls are relayed to the host over its standard streams, and the
// host's channel and event lines are handed back to the page in batches.
import { mkdtempSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { Host } from './host.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const uiDist = join(here, '..', '..', 'dist');
/** The origin the built interface is served from; requests never leave the browser. */
export const origin = 'http://quorvane.localhost';

const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.mp3': 'audio/mpeg',
};

export const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** Debian's Chromium with the flags this machine needs. */
export async function launchChromium() {
  const profile = mkdtempSync(join(tmpdir(), 'quorvane-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    args: chromiumArgs,
    headless: true,
    viewport: { width: 1280, height: 800 },
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Serves ui/dist (or `dist`) at `origin` inside `context`. */
export async function serveInterface(context, dist = uiDist) {
  await context.route(`${origin}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    const file = normalize(join(dist, path === '/' ? '/index.html' : path));
    if (!file.startsWith(dist)) return route.fulfill({ status: 404 });
    try {
      const body = readFileSync(file);
      return route.fulfill({
        status: 200,
        body,
        contentType: types[extname(file)] ?? 'application/octet-stream',
      });
    } catch {
      return route.fulfill({ status: 404 });
    }
  });
}

/** A fresh temporary data folder and home for one host. */
export function makeDataDir() {
  const root = mkdtempSync(join(tmpdir(), 'quorvane-relay-'));
  mkdirSync(join(root, 'home'));
  return {
    dataDir: join(root, 'data'),
    home: join(root, 'home'),
    remove: () => rmSync(root, { recursive: true, force: true }),
  };
}

/** One evaluate carries at most about this much text. */
const kMaxBatchChars = 4 * 1024 * 1024;

/**
 * Opens the built interface in a new page of `context` with its bridge relayed
 * to a new quorvane-host at `hostPath` using `dataDir` and `home`. Output
 * bytes reach the page as a Uint8Array, as in the program's window; lines are
 * handed over in batches, one batch at a time, so a large output cannot pile
 * up inside the page.
 * `plugins` maps plugin operation names to handlers standing in for the shell.
 * Returns { page, host, backlog, calls, close }; calls lists every bridge call
 * ({cmd, args, mainFrame}); backlog() is the text read from the
 * host but not yet in the page; close() closes the page and stops the host.
 */
export async function openHostPage({ context, hostPath, dataDir, home, path = '/', plugins = {} }) {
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
      // A list of numbers is several times the bytes' size as text.
      if (m && m.type === 'Output' && Array.isArray(m.data)) {
        m.data = { b64: Buffer.from(m.data).toString('base64') };
        chars += m.data.b64.length;
      }
      queue.push({ line, chars });
      queuedChars += chars;
      void pump();
    },
  });
  // `plugins` answers shell plugin operations ("plugin:opener|open_url") the host does not serve.
  // Every call, with whether it came from the interface's own frame. As the
  // real window does, the bridge answers that frame only. Answers cross as
  // JSON text, as in the program's window: the page parses a large answer far
  // faster than the driver copies it value by value.
  const calls = [];
  await page.exposeBinding('__quorvaneRelayInvoke', async (source, cmd, args) => {
    const mainFrame = source.frame === page.mainFrame();
    calls.push({ cmd, args, mainFrame });
    if (!mainFrame) return JSON.stringify({ err: 'not the interface' });
    return JSON.stringify(
      cmd in plugins ? { ok: (await plugins[cmd](args)) ?? null } : await host.call(cmd, args),
    );
  });
  await page.addInitScript({ content: readFileSync(join(here, 'page-bridge.js'), 'utf8') });
  await page.goto(origin + path);
  return {
    page,
    host,
    backlog: () => queuedChars,
    calls,
    async close() {
      await page.close().catch(() => {});
      return host.stop();
    },
  };
}

/**
 * The start of a test run against the host, `node run.mjs HOST_PATH [OUT_DIR]`:
 * reads the arguments (the usage and exit code 2 without a host), makes the
 * output folder, and starts Chromium serving the interface (`dist`) with a
 * fresh data folder. `open(options)` opens a page on a new host of that
 * folder (options as openHostPage's), `seedHost()` starts a host on it
 * without a page, and `close()` ends the browser and removes the folder.
 */
export async function startHostRun({ dist = uiDist } = {}) {
  const [hostPath, out = 'test-output'] = process.argv.slice(2);
  if (!hostPath) {
    console.log('usage: node run.mjs HOST_PATH [OUT_DIR]');
    process.exit(2);
  }
  mkdirSync(out, { recursive: true });
  const browser = await launchChromium();
  await serveInterface(browser.context, dist);
  const data = makeDataDir();
  return {
    hostPath,
    out,
    browser,
    data,
    open: (options = {}) =>
      openHostPage({
        context: browser.context,
        hostPath,
        dataDir: data.dataDir,
        home: data.home,
        ...options,
      }),
    seedHost: () => new Host({ hostPath, dataDir: data.dataDir, home: data.home }),
    async close() {
      await browser.close();
      data.remove();
    },
  };
}
