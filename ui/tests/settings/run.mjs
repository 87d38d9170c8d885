// The settings dialog in Chromium against a real quorvane-host: terminal
// settings typed into the dialog are in the settings row and back after a
// restart of the host; a shortcut recorded in the Keybindings tab is stored
// and runs its action.
// node run.mjs HOST_PATH OUT_DIR
import { join } from 'node:path';
import { startHostRun } from '../host-relay/relay.mjs';
import { check, exitWithResult, expectEqual } from '../checks.mjs';

const { out, open, close } = await startHostRun();

/** The main screen, with the first-run analytics question answered. */
async function mainScreen(page) {
  await page.locator('[data-screen="main"]').waitFor({ timeout: 15000 });
  const noThanks = page.getByRole('button', { name: 'No thanks' });
  if (await noThanks.isVisible().catch(() => false)) await noThanks.click();
}

async function openSettingsOn(page, tab) {
  await page.keyboard.press('Control+Comma');
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.waitFor();
  await dialog.getByRole('tab', { name: tab }).click();
  return dialog;
}

/** Waits until the host's settings row satisfies `ok`. */
async function rowWhere(host, ok) {
  let row;
  for (let i = 0; i < 100; i++) {
    row = (await host.call('get_all_settings')).ok;
    if (ok(row)) return row;
    await new Promise((r) => setTimeout(r, 20));
  }
  return row;
}

try {
  await check(
    'font size and scrollback typed in the dialog are stored and back after a restart',
    async () => {
      const first = await open();
      try {
        await mainScreen(first.page);
        const dialog = await openSettingsOn(first.page, 'Terminal');
        await dialog.getByLabel('Font size').fill('25');
        await dialog.getByLabel('Scrollback lines').click();
        await dialog.getByText('Font size must be between 10 and 24').waitFor();
        await dialog.getByLabel('Font size').fill('18');
        await dialog.getByLabel('Scrollback lines').fill('20000');
        await dialog.getByLabel('Font size').click();
        const row = await rowWhere(
          first.host,
          (r) => r.terminal_font_size === 18 && r.terminal_scrollback_lines === 20000,
        );
        expectEqual([row.terminal_font_size, row.terminal_scrollback_lines], [18, 20000], 'stored row');
      } finally {
        expectEqual((await first.close()).code, 0, 'exit code of the first host');
      }
      const second = await open();
      try {
        await mainScreen(second.page);
        const dialog = await openSettingsOn(second.page, 'Terminal');
        expectEqual(await dialog.getByLabel('Font size').inputValue(), '18', 'font size after restart');
        expectEqual(
          await dialog.getByLabel('Scrollback lines').inputValue(),
          '20000',
          'scrollback after restart',
        );
        await second.page.screenshot({ path: join(out, 'settings-terminal.png') });
      } finally {
        await second.close();
      }
    },
  );

  await check('a shortcut recorded in the Keybindings tab is stored and runs its action', async () => {
    const session = await open();
    try {
      const { page, host } = session;
      await mainScreen(page);
      const dialog = await openSettingsOn(page, 'Keybindings');
      await dialog.getByRole('button', { name: 'Edit shortcut for Move sidebar to right' }).click();
      await dialog.getByText('Press a key...').waitFor();
      // Ctrl+T is New Terminal Tab's: the clash shows before anything is stored.
      await page.keyboard.press('Control+t');
      await dialog.getByText('Already bound to New Terminal Tab').waitFor();
      await page.keyboard.press('Alt+Shift+R');
      await dialog.getByRole('button', { name: 'Edit shortcut for Move sidebar to right' }).waitFor();
      expectEqual(
        await dialog.getByRole('button', { name: 'Edit shortcut for Move sidebar to right' }).textContent(),
        'Shift+Alt+R',
        'recorded shortcut',
      );
      let rows = [];
      for (let i = 0; i < 100 && rows.length === 0; i++) {
        rows = (await host.call('get_keybindings')).ok;
        if (rows.length === 0) await new Promise((r) => setTimeout(r, 20));
      }
      expectEqual(rows, [{ action_id: 'sidebar.move-right', binding: 'Shift+Alt+R' }], 'stored overrides');
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      await page.keyboard.press('Alt+Shift+R');
      await page.waitForFunction(
        () =>
          getComputedStyle(document.querySelector('[data-screen="main"]')).flexDirection === 'row-reverse',
      );
      const row = await rowWhere(host, (r) => r.sidebar_side === 'right');
      expectEqual(row.sidebar_side, 'right', 'sidebar side written by the recorded shortcut');
    } finally {
      await session.close();
    }
  });
} finally {
  await close();
}
exitWithResult();
