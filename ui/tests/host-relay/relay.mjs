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

/**
 * Opens the built interface in a new page of `context` with its bridge relayed
 * to a new quorvane-host at `hostPath` using `dataDir` and `home`.
 * Returns { page, host, close }; close() closes the page and stops the host.
 */
export async function openHostPage({ context, hostPath, dataDir, home, path = '/' }) {
  const page = await context.newPage();
  let queue = [];
  let scheduled = false;
  const flush = async () => {
    scheduled = false;
    const lines = queue;
    queue = [];
    if (lines.length === 0 || page.isClosed()) return;
    await page.evaluate((batch) => window.__quorvaneRelayDeliver(batch), lines).catch(() => {});
  };
  const host = new Host({
    hostPath,
    dataDir,
    home,
    onLine: (line) => {
      queue.push(line);
      if (!scheduled) {
        scheduled = true;
        setImmediate(flush);
      }
    },
  });
  await page.exposeBinding('__quorvaneRelayInvoke', (_source, cmd, args) => host.call(cmd, args));
  await page.addInitScript({ content: readFileSync(join(here, 'page-bridge.js'), 'utf8') });
  await page.goto(origin + path);
  return {
    page,
    host,
    async close() {
      await page.close().catch(() => {});
      return host.stop();
    },
  };
}
