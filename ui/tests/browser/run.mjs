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

const projectRow = { id: 'p1', name: 'alpha', main_repo_path: '/src/alpha', color: '#3b82f6', tab_order: 0 };
const workspaceRow = {
  id: 'w1',
  project_id: 'p1',
  worktree_id: null,
  type: 'local',
  branch: 'main',
  name: 'main',
  tab_order: 0,
};

/**
 * Every visible text of the page whose colour against what is drawn behind it
 * stays below 4.5:1, with its text, colours and ratio. Colours go through a
 * canvas so every CSS colour form (mixes, alpha) compares alike.
 */
const lowContrastTexts = (page) =>
  page.evaluate(() => {
    const ctx = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
    const rgba = (css) => {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = '#000';
      ctx.fillStyle = css;
      ctx.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
      return [r, g, b, a / 255];
    };
    const over = (top, below) => top.slice(0, 3).map((c, i) => c * top[3] + below[i] * (1 - top[3]));
    const backdrop = (el) => {
      const layers = [];
      for (let e = el; e !== null; e = e.parentElement) {
        const c = rgba(getComputedStyle(e).backgroundColor);
        if (c[3] > 0) layers.push(c);
        if (c[3] === 1) break;
      }
      let colour = rgba(getComputedStyle(document.body).backgroundColor).slice(0, 3);
      for (const layer of layers.reverse()) colour = over(layer, colour);
      return colour;
    };
    const luminance = (c) =>
      c
        .map((v) => v / 255)
        .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
        .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
    const found = [];
    for (const el of document.querySelectorAll('body *')) {
      const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
      if (!own || el.closest('.xterm, [aria-hidden="true"], [disabled], [data-sonner-toaster]')) continue;
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || getComputedStyle(el).visibility === 'hidden') continue;
      const back = backdrop(el);
      const text = over(rgba(getComputedStyle(el).color), back);
      const [hi, lo] = [luminance(text), luminance(back)].sort((a, b) => b - a);
      const ratio = (hi + 0.05) / (lo + 0.05);
      if (ratio < 4.5)
        found.push(
          `"${el.textContent.trim().slice(0, 30)}" ${text.map(Math.round)} on ${back.map(Math.round)}: ${ratio.toFixed(2)}`,
        );
    }
    return found;
  });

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
    const field = page.getByRole('combobox', { name: 'Type a command' });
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
      await page.getByRole('dialog', { name: 'Command Palette' }).count(),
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

  await check('an error toast goes after its time, by its close button, and with "Clear"', async () => {
    const clocked = await openPage({ answers: { get_auth_state: undefined }, clock: true });
    const toast = clocked.locator('[data-sonner-toast]').filter({ hasText: 'Failed to load auth state' });
    await toast.waitFor();
    await clocked.clock.fastForward(30000);
    await toast.waitFor({ state: 'detached', timeout: 5000 });
    await clocked.close();

    const page = await openPage({ answers: { get_auth_state: undefined } });
    const shown = page.locator('[data-sonner-toast]').filter({ hasText: 'Failed to load auth state' });
    await shown.waitFor();
    await shown.getByRole('button', { name: 'Close toast' }).click();
    await shown.waitFor({ state: 'detached', timeout: 5000 });
    await page.reload();
    await shown.waitFor();
    await page.getByRole('button', { name: 'Notifications, 1 unread' }).click();
    await page.getByRole('button', { name: 'Clear' }).click();
    await shown.waitFor({ state: 'detached', timeout: 5000 });
    await page.close();
  });

  await check('two toasts at once both show whole; a list entry opens to its whole text', async () => {
    const kept = '/home/user/.local/share/quorvane/command-history.sqlite.damaged-2026-12-17T17-12-00Z';
    const page = await openPage({
      answers: {
        list_projects: [projectRow],
        list_workspaces: [workspaceRow],
        take_history_notice: kept,
        restore_session_state: {
          tabs: [
            {
              tab_id: 't1',
              workspace_id: 'w1',
              name: 'Terminal 1',
              tab_order: 0,
              layout_json: '"p1"',
              panes_json: '[]',
              is_active: true,
              panes: [{ pane_id: 'p1', cwd: null, cols: 80, rows: 24 }],
            },
          ],
        },
      },
    });
    await page.getByText('alpha', { exact: true }).first().click();
    const warning = page.locator('[data-sonner-toast]').filter({ hasText: 'Command history was damaged' });
    const restored = page.locator('[data-sonner-toast]').filter({ hasText: 'Restored 1 terminal session' });
    await warning.waitFor();
    await restored.waitFor();
    // Both laid out where they end up (the library slides them in).
    await page.waitForTimeout(600);
    const [a, b] = [await warning.boundingBox(), await restored.boundingBox()];
    const apart = a.y + a.height <= b.y + 1 || b.y + b.height <= a.y + 1;
    expectEqual(apart, true, `toasts overlap: ${JSON.stringify([a, b])}`);
    await page.screenshot({ path: join(out, 'two-toasts.png') });

    await page.getByRole('button', { name: /^Notifications/ }).click();
    const row = page.getByTestId('notification-row').filter({ hasText: 'Command history was damaged' });
    await row.click();
    await page.waitForFunction(() =>
      [...document.querySelectorAll('[data-testid="notification-row"][aria-expanded="true"] span')].some(
        (s) => s.textContent.includes('.damaged-') && s.scrollWidth <= s.clientWidth + 1,
      ),
    );
    const text = await row.innerText();
    expectEqual(text.replace(/\s+/g, '').includes(kept), true, `the kept file's name whole: ${text}`);
    await page.screenshot({ path: join(out, 'notification-opened.png') });
    await page.close();
  });

  await check('on a narrow tab bar the active tab stays in sight and arrows scroll the rest', async () => {
    const page = await openPage({
      answers: {
        list_projects: [projectRow],
        list_workspaces: [workspaceRow],
        restore_session_state: { tabs: [] },
      },
    });
    await page.setViewportSize({ width: 900, height: 600 });
    await page.getByText('alpha', { exact: true }).first().click();
    await page.getByRole('tab', { name: /Terminal 1/ }).waitFor();
    const left = page.getByRole('button', { name: 'Scroll tabs left' });
    const right = page.getByRole('button', { name: 'Scroll tabs right' });
    expectEqual(await left.count(), 0, 'arrows with room for every tab');
    for (let i = 0; i < 5; i++) await page.getByRole('button', { name: 'New terminal tab' }).click();
    const strip = page.getByRole('tablist');
    const activeInSight = () =>
      page
        .waitForFunction(
          () => {
            const s = document.querySelector('[role="tablist"]');
            const a = s?.querySelector('[aria-selected="true"]');
            if (!s || !a) return false;
            const [x, y] = [a.getBoundingClientRect(), s.getBoundingClientRect()];
            return x.left >= y.left - 1 && x.right <= y.right + 1;
          },
          null,
          { timeout: 5000 },
        )
        .catch(async (e) => {
          await page.screenshot({ path: join(out, 'narrow-tabs-failed.png') });
          throw e;
        });
    await activeInSight();
    await right.waitFor();
    expectEqual(await left.isEnabled(), true, 'left arrow with tabs out of sight');
    expectEqual(await right.isEnabled(), false, 'right arrow at the end');
    const before = await strip.evaluate((e) => e.scrollLeft);
    await left.click();
    await page.waitForFunction((b) => document.querySelector('[role="tablist"]').scrollLeft < b, before);
    await page.screenshot({ path: join(out, 'narrow-tabs.png') });
    // Ctrl+Tab from the last tab to the first brings that one into sight.
    await page.keyboard.press('Control+Tab');
    await page.getByRole('tab', { name: /Terminal 1/, selected: true }).waitFor();
    await activeInSight();
    // Widened to where the tabs fit once the arrows go, the arrows go: they
    // do not hold the room that keeps them up.
    for (let width = 908; width <= 1600; width += 8) {
      const fitsWithoutArrows = await strip.evaluate((e) => {
        let arrows = 0;
        e.parentElement.querySelectorAll('button[aria-label^="Scroll tabs"]').forEach((a) => {
          arrows += a.offsetWidth;
        });
        return e.scrollWidth <= e.clientWidth + arrows;
      });
      await page.setViewportSize({ width, height: 600 });
      if (!fitsWithoutArrows) continue;
      await page
        .waitForFunction(
          () => document.querySelector('button[aria-label="Scroll tabs left"]') === null,
          null,
          {
            timeout: 2000,
          },
        )
        .catch(async (e) => {
          await page.screenshot({ path: join(out, 'wide-tabs-failed.png') });
          throw new Error(`arrows kept at ${width} px, where every tab fits without them: ${e.message}`);
        });
      break;
    }
    expectEqual(await left.count(), 0, 'arrows once every tab fits');
    expectEqual(await strip.evaluate((e) => e.scrollLeft), 0, 'first tab cut at the left');
    await page.close();
  });

  for (const theme of ['dark', 'light']) {
    await check(`every text of the frame is readable in the ${theme} theme`, async () => {
      const themed = { ...settingsRow, theme };
      const welcome = await openPage({ answers: { get_all_settings: themed, list_projects: [] } });
      await welcome.getByRole('heading', { name: 'Welcome to Quorvane' }).waitFor();
      await welcome.waitForFunction((t) => (document.documentElement.dataset.theme ?? 'dark') === t, theme);
      await welcome.screenshot({ path: join(out, `welcome-${theme}.png`) });
      expectEqual(await lowContrastTexts(welcome), [], 'texts below 4.5:1 on the welcome screen');
      await welcome.getByRole('button', { name: 'Open Settings', exact: true }).click();
      const settings = welcome.getByRole('dialog', { name: 'Settings' });
      await settings.waitFor();
      for (const tab of await settings.getByRole('tab').all()) {
        const id = await tab.getAttribute('id');
        await tab.click();
        await settings.locator(`[aria-labelledby="${id}"]`).waitFor();
        expectEqual(await lowContrastTexts(welcome), [], `texts below 4.5:1 on the settings tab ${id}`);
      }
      await welcome.close();

      // A project with its first tab; the pane shows the error of a shell
      // that cannot start, in the same colours as everything else.
      const page = await openPage({
        answers: {
          get_all_settings: themed,
          list_projects: [projectRow],
          list_workspaces: [workspaceRow],
          restore_session_state: { tabs: [] },
        },
      });
      await page.getByText('alpha', { exact: true }).first().click();
      await page.getByRole('tab', { name: /Terminal 1/ }).waitFor();
      await page.getByText(/^Terminal error:/).waitFor();
      await page.screenshot({ path: join(out, `main-${theme}.png`) });
      expectEqual(await lowContrastTexts(page), [], 'texts below 4.5:1 on the main screen');
      await page.close();
    });
  }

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
