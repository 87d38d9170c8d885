// The built interface (ui/dist) in Chromium with a scripted bridge: layout,
// focus and keys that need a real browser. node run.mjs OUT_DIR
import { mkdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, origin, serveInterface } from '../host-relay/relay.mjs';
import { check, exitWithResult, expectEqual } from '../checks.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2] ?? join(tmpdir(), 'quorvane-ui-browser');
mkdirSync(out, { recursive: true });
const fakeBridge = readFileSync(join(here, 'fake-bridge.js'), 'utf8');

const settingsRow = { id: 1, theme: 'dark', sidebar_side: 'left', telemetry_enabled: 0 };
const answers = {
  get_all_settings: settingsRow,
  get_terminal_presets: [],
  get_provider_key_status: false,
  get_keybindings: [],
  get_auth_state: { user_id: null, email: null, is_authenticated: false, provider: null, token_expiry: null },
  updater_ready: null,
  get_pending_update: null,
  load_editor_state: { open_files: [], active_file: null, cursor_positions: {}, pinned_files: [] },
  save_editor_state: null,
  update_setting: null,
};

const browser = await launchChromium();
await serveInterface(browser.context);

/** A page of the interface whose bridge answers `script` (merged over the defaults). */
async function openPage(script = {}) {
  const page = await browser.context.newPage();
  if (script.clock) await page.clock.install();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  const setup = {
    answers: { ...answers, ...script.answers },
    failures: script.failures ?? {},
    held: script.held ?? [],
  };
  await page.addInitScript({
    content: `(${fakeBridge.trim().replace(/;$/, '')})(${JSON.stringify(setup)});`,
  });
  await page.goto(origin + '/');
  return page;
}
const box = (page, selector) => page.locator(selector).boundingBox();
const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c), cmd);

try {
  await check('only the spinner shows until the account state is known', async () => {
    const page = await openPage({ held: ['get_auth_state'] });
    await page.getByRole('status', { name: 'Loading' }).waitFor();
    expectEqual(await page.locator('[data-screen="main"]').count(), 0, 'main screen while loading');
    expectEqual((await calls(page, 'list_projects')).length, 0, 'projects loaded while loading');
    await page.screenshot({ path: join(out, 'loading.png') });
    await page.evaluate(() => window.__fake.release('get_auth_state'));
    await page.locator('[data-screen="main"]').waitFor({ timeout: 5000 });
    expectEqual(await page.getByRole('status', { name: 'Loading' }).count(), 0, 'spinner after loading');
    await page.close();
  });

  await check('the main screen: sidebar on its side, the workspace above the status bar', async () => {
    const page = await openPage();
    await page.locator('[data-region="sidebar"]').waitFor();
    const sidebar = await box(page, '[data-region="sidebar"]');
    const area = await box(page, '[data-region="workspace-area"]');
    const status = await box(page, '[data-region="status-bar"]');
    if (!(sidebar.x + sidebar.width <= area.x))
      throw new Error('the sidebar is not left of the workspace area');
    if (!(area.y + area.height <= status.y + 0.5))
      throw new Error('the status bar is not below the workspace area');
    expectEqual(Math.round(status.y + status.height), 800, 'status bar at the bottom of the window');
    await page.screenshot({ path: join(out, 'main-screen.png') });
    await page.close();

    const right = await openPage({
      answers: { get_all_settings: { ...settingsRow, sidebar_side: 'right' } },
    });
    await right.locator('[data-region="sidebar"]').waitFor();
    const s = await box(right, '[data-region="sidebar"]');
    const a = await box(right, '[data-region="workspace-area"]');
    if (!(a.x + a.width <= s.x))
      throw new Error('with "right" the sidebar is not right of the workspace area');
    await right.close();
  });

  await check('Ctrl+B toggles the sidebar, but not while typing in a field', async () => {
    const page = await openPage();
    await page.locator('[data-region="sidebar"]').waitFor();
    await page.keyboard.press('Control+b');
    await page.getByRole('button', { name: 'Show sidebar' }).waitFor();
    expectEqual(await page.locator('[data-region="sidebar"]').count(), 0, 'sidebar after Ctrl+B');
    await page.getByRole('button', { name: 'Show sidebar' }).click();
    await page.locator('[data-region="sidebar"]').waitFor();

    await page.keyboard.press('Control+k');
    const field = page.getByRole('textbox', { name: 'Type a command' });
    await field.waitFor();
    expectEqual(
      await field.evaluate((el) => el === document.activeElement),
      true,
      'palette input has the focus',
    );
    await page.keyboard.press('Control+b');
    expectEqual(await page.locator('[data-region="sidebar"]').count(), 1, 'sidebar after Ctrl+B in a field');
    await page.keyboard.press('Escape');
    expectEqual(
      await page.getByRole('dialog', { name: 'Command palette' }).count(),
      0,
      'palette after Escape',
    );
    await page.close();
  });

  await check('F5 and F12 neither reload nor reach the page; Ctrl+F5 is not swallowed', async () => {
    const page = await openPage();
    await page.locator('[data-screen="main"]').waitFor();
    await page.evaluate(() => {
      window.__stillHere = true;
      window.__seen = [];
      window.addEventListener('keydown', (e) => window.__seen.push(e.key + (e.ctrlKey ? '+ctrl' : '')));
    });
    await page.keyboard.press('F5');
    await page.keyboard.press('F12');
    const ctrlF5Prevented = await page.evaluate(() => {
      const e = new KeyboardEvent('keydown', { key: 'F5', ctrlKey: true, bubbles: true, cancelable: true });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    });
    expectEqual(ctrlF5Prevented, false, 'Ctrl+F5 swallowed');
    const state = await page
      .evaluate(() => ({ here: window.__stillHere === true, seen: window.__seen }))
      .catch(() => ({ here: false, seen: [] }));
    expectEqual(state.here, true, 'the page survived F5');
    expectEqual(state.seen.includes('F5') || state.seen.includes('F12'), false, 'F5/F12 reached the page');
    await page.close();
  });

  await check('a failed start-up command shows its notification and leaves the frame usable', async () => {
    const page = await openPage({ answers: { get_auth_state: undefined } });
    await page.locator('[data-screen="main"]').waitFor();
    await page.getByText('Failed to load auth state').first().waitFor();
    await page.getByText('command get_auth_state is not available yet').first().waitFor();
    const bell = page.getByRole('button', { name: 'Notifications, 1 unread' });
    await bell.click();
    await page
      .getByRole('dialog', { name: 'Notifications' })
      .getByText('Failed to load auth state')
      .waitFor();
    await page.screenshot({ path: join(out, 'start-up-failure.png') });
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+Comma');
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    await page.close();
  });

  await check('an error toast stays until dismissed', async () => {
    const clocked = await openPage({ answers: { get_auth_state: undefined }, clock: true });
    const toast = clocked.locator('[data-sonner-toast]').filter({ hasText: 'Failed to load auth state' });
    await toast.waitFor();
    await clocked.clock.fastForward(30000);
    await clocked.waitForTimeout(300);
    expectEqual(await toast.count(), 1, 'error toasts after 30 s');
    await clocked.close();
  });

  await check('the theme "system" follows the operating system without a write', async () => {
    const page = await openPage({ answers: { get_all_settings: { ...settingsRow, theme: 'system' } } });
    await page.emulateMedia({ colorScheme: 'light' });
    await page.locator('[data-screen="main"]').waitFor();
    const theme = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => !document.documentElement.hasAttribute('data-theme'));
    expectEqual(await theme(), null, 'dark scheme');
    expectEqual((await calls(page, 'update_setting')).length, 0, 'writes');
    await page.close();
  });

  await check('"menu:toggle-sidebar" toggles the sidebar', async () => {
    const page = await openPage();
    await page.locator('[data-region="sidebar"]').waitFor();
    await page.evaluate(() => window.__fake.emit('menu:toggle-sidebar'));
    await page.getByRole('button', { name: 'Show sidebar' }).waitFor();
    await page.close();
  });
} finally {
  await browser.close();
}
exitWithResult();
