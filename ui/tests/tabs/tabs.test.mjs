// The tabs against the real native side in Chromium: a first tab with a
// session, a split into two sessions, a second tab, save on quit, and the
// same tabs and folders after a restart of the host on the same data folder.
// Usage: node tabs.test.mjs HOST_PATH OUTPUT_DIR
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, makeDataDir, openHostPage, serveInterface } from '../host-relay/relay.mjs';

const [hostPath, outDir] = process.argv.slice(2);
if (!hostPath || !outDir) {
  console.error('usage: node tabs.test.mjs HOST_PATH OUTPUT_DIR');
  process.exit(2);
}
const dist = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'test-dist', 'tabs');
const workspaceId = 'ws-tabs';
mkdirSync(outDir, { recursive: true });

async function until(what, check, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function sessions(host) {
  const answer = await host.call('list_sessions', { workspaceId });
  assert.ok('ok' in answer, JSON.stringify(answer));
  return answer.ok.filter((s) => s.is_alive);
}

const tabsOf = (page) =>
  page.evaluate(() => {
    const s = window.__tabs.getState();
    return {
      tabs: s.tabs.map(({ id, name, order, layout, workspaceId }) => ({
        id,
        name,
        order,
        layout,
        workspaceId,
      })),
      cwds: Object.fromEntries(Object.values(s.panes).map((p) => [p.id, p.initialCwd ?? null])),
      active: s.activeTabId,
    };
  });

const data = makeDataDir();
const project = join(data.home, 'project');
mkdirSync(project);
const browser = await launchChromium();
let failed = false;
try {
  await serveInterface(browser.context, dist);
  const path = '/tabs.html?folder=' + encodeURIComponent(project);

  // First start: a first tab appears by itself and starts its shell in the project folder.
  let run = await openHostPage({ context: browser.context, hostPath, ...data, path });
  const { page, host } = run;
  await page.locator('[data-pane-tile]').first().waitFor();
  const first = await until('the first session', async () => {
    const live = await sessions(host);
    return live.length === 1 && live;
  });
  assert.equal(first[0].cwd, project);

  // Split: two panes, two sessions.
  await page.getByRole('button', { name: 'Split pane right' }).click();
  await until('two tiles', async () => (await page.locator('[data-pane-tile]').count()) === 2);
  await until('two sessions', async () => (await sessions(host)).length === 2);

  // A second tab, then back to the first.
  await page.getByRole('button', { name: 'New terminal tab' }).click();
  await until('three sessions', async () => (await sessions(host)).length === 3);
  await page.getByRole('tab', { name: /Terminal 1/ }).click();
  // Dragged past the second tab, the first goes last.
  await page
    .getByRole('tab', { name: /Terminal 1/ })
    .dragTo(page.getByRole('tablist'), { targetPosition: { x: 2 * 160 - 5, y: 10 } });
  const before = await until('the tabs reordered', async () => {
    const state = await tabsOf(page);
    return state.tabs[0]?.name === 'Terminal 2' && state;
  });
  assert.deepEqual(
    before.tabs.map((t) => [t.name, t.order]),
    [
      ['Terminal 2', 0],
      ['Terminal 1', 1],
    ],
  );
  assert.equal(before.active, before.tabs[1].id);
  assert.deepEqual(Object.values(before.cwds), [project, project, project]);
  await page.screenshot({ path: join(outDir, 'tabs-before-quit.png') });

  // Quit from the tray: the page saves and calls exit_app, which ends the host.
  await page.evaluate(() => window.__quorvaneRelayDeliver([{ event: 'app-quit-requested', payload: null }]));
  const exit = await Promise.race([
    host.exited,
    new Promise((_, reject) => setTimeout(() => reject(new Error('the host did not exit')), 10000)),
  ]);
  assert.equal(exit.code, 0, 'exit_app ends the host with 0');
  await run.close();

  // Second start on the same data folder: the same tabs, layouts and folders.
  run = await openHostPage({ context: browser.context, hostPath, ...data, path });
  const again = run.page;
  await again.getByText('Restored 3 terminal sessions').waitFor();
  const after = await tabsOf(again);
  assert.deepEqual(after, before);
  // Only the shown tab starts its shells, in the saved folders.
  let live = [];
  const restarted = await until('the restored sessions', async () => {
    live = await sessions(run.host);
    return live.length === 2 && live;
  }).catch((e) => {
    throw new Error(e.message + ': ' + JSON.stringify(live));
  });
  assert.deepEqual(
    restarted.map((s) => s.cwd),
    [project, project],
  );
  await again.screenshot({ path: join(outDir, 'tabs-restored.png') });
  await run.close();
  console.log('ui_tabs: passed');
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await browser.close();
  data.remove();
}
process.exit(failed ? 1 : 0);
