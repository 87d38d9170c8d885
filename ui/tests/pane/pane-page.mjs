// Helpers shared by the pane test and the terminal benchmark.
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const config = fileURLToPath(new URL('vite.config.mjs', import.meta.url));

/** Builds the one-pane page into `outDir`; resolves to that folder. */
export async function buildPanePage(outDir) {
  process.env.QUORVANE_PANE_DIST = outDir;
  await build({ configFile: config, logLevel: 'warn' });
  return outDir;
}

/** Calls `check` every 20 ms until it gives a truthy value (returned), or fails after `timeoutMs`. */
export async function poll(what, check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}
