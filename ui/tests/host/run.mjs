// The built interface in Chromium against a real quorvane-host in a fresh
// data folder: the start-up sequence runs on real settings, and a setting
// changed in the interface survives a restart of the host; the setup review
// after Add Project holds the keyboard, and after Escape the new project's
// shell has it.
// node run.mjs HOST_PATH OUT_DIR
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startHostRun } from '../host-relay/relay.mjs';
import { check, exitWithResult, expectEqual } from '../checks.mjs';

const { out, data, open, seedHost, close } = await startHostRun();

const mainScreen = (page) => page.locator('[data-screen="main"]').waitFor({ timeout: 15000 });
const direction = (page) =>
  page.locator('[data-screen="main"]').evaluate((el) => getComputedStyle(el).flexDirection);

try {
  await check(
    'the start-up sequence runs on real settings and survives the commands not built yet',
    async () => {
      // A row written before the interface starts: the start-up must read it.
      const seed = seedHost();
      expectEqual(
        (await seed.call('update_setting', { key: 'theme', value: 'light' })).err,
        undefined,
        'seed write',
      );
      expectEqual((await seed.stop()).code, 0, 'exit code of the seeding host');
      const session = await open();
      try {
        const { page, host } = session;
        page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
        await mainScreen(page);
        // The account check is served: nobody is signed in, and nothing fails.
        expectEqual((await host.call('get_auth_state')).ok?.is_authenticated, false, 'account state');
        await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
        expectEqual(await direction(page), 'row', 'sidebar side from the row');
        expectEqual((await host.call('get_all_settings')).ok.theme, 'light', 'stored theme');
        expectEqual(
          await page.getByText('Failed to load auth state').count(),
          0,
          'account check failure shown',
        );
        await page.screenshot({ path: join(out, 'host-start.png') });
      } finally {
        await session.close();
      }
    },
  );

  await check('a setter writes through and the value is back after a restart of the host', async () => {
    const first = await open();
    try {
      await mainScreen(first.page);
      await first.page.keyboard.press('Control+k');
      await first.page.getByRole('combobox', { name: 'Type a command' }).fill('Move sidebar to right');
      await first.page.keyboard.press('Enter');
      await first.page.waitForFunction(
        () =>
          getComputedStyle(document.querySelector('[data-screen="main"]')).flexDirection === 'row-reverse',
      );
      // The write has reached the row once the host answers with it.
      for (let i = 0; i < 50; i++) {
        if ((await first.host.call('get_all_settings')).ok.sidebar_side === 'right') break;
        await new Promise((r) => setTimeout(r, 20));
      }
    } finally {
      expectEqual((await first.close()).code, 0, 'exit code of the first host');
    }
    const second = await open();
    try {
      await mainScreen(second.page);
      await second.page.waitForFunction(
        () =>
          getComputedStyle(document.querySelector('[data-screen="main"]')).flexDirection === 'row-reverse',
        null,
        { timeout: 10000 },
      );
      await second.page.screenshot({ path: join(out, 'host-restart.png') });
    } finally {
      await second.close();
    }
  });

  await check(
    "the setup review after Add Project holds the keyboard; after Escape the new project's shell has it",
    async () => {
      const folder = join(data.home, 'reviewed');
      mkdirSync(folder, { recursive: true });
      const session = await open({ plugins: { 'plugin:dialog|open': () => folder } });
      try {
        const { page } = session;
        await mainScreen(page);
        await page.getByRole('button', { name: 'No thanks' }).click();
        await page.getByRole('button', { name: 'Add Project' }).click();
        await page.getByRole('button', { name: /Select a project from a folder/ }).click();
        await page.getByRole('button', { name: 'Browse for folder' }).click();
        await page.locator('button[type=submit]:not([disabled])').click();
        await page.getByRole('heading', { name: 'Review setup' }).waitFor({ timeout: 15000 });
        // The new project's terminal starts behind the dialog.
        await page
          .locator('[data-testid=terminal-container] .xterm')
          .filter({ visible: true })
          .first()
          .waitFor();
        await page.waitForTimeout(500);
        expectEqual(
          await page.evaluate(() => document.activeElement?.closest('[role="dialog"]') != null),
          true,
          'the keyboard in the dialog',
        );
        // Reaching the shell, these would run as part of the next line.
        await page.keyboard.type('touch leaked-');
        await page.keyboard.press('Escape');
        await page.getByRole('heading', { name: 'Review setup' }).waitFor({ state: 'detached' });
        await page.waitForFunction(() => document.activeElement?.closest('.xterm') != null);
        await page.keyboard.type('touch review-ok');
        await page.keyboard.press('Enter');
        for (let i = 0; i < 200 && !existsSync(join(folder, 'review-ok')); i++)
          await new Promise((r) => setTimeout(r, 25));
        expectEqual(existsSync(join(folder, 'review-ok')), true, 'the line typed after Escape ran');
        expectEqual(
          existsSync(join(folder, 'leaked-touch')),
          false,
          'keys typed at the review reached the shell',
        );
      } finally {
        await session.close();
      }
    },
  );
} finally {
  await close();
}
exitWithResult();
