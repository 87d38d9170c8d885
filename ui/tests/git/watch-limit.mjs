// A project deeper than the system's inotify watch limit, in Chromium
// against a real quorvane-host run in a user namespace that allows two
// watches: the user is told once which project is not wholly watched, and
// a file a command in a pane makes in an unwatched folder shows in the file
// tree once the command ends. Skipped where user namespaces are not
// available.
// node watch-limit.mjs HOST_PATH OUT_DIR
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHostRun } from '../host-relay/relay.mjs';
import { check, exitWithResult, expectEqual } from '../checks.mjs';

// The pane's command-end cue comes from the shell integration bash gets.
process.env.SHELL = '/bin/bash';
const kLimit = 2;

try {
  execFileSync('unshare', ['-Ur', 'sh', '-c', `echo ${kLimit} > /proc/sys/user/max_inotify_watches`]);
} catch {
  console.log('skip: user namespaces are not available');
  process.exit(0);
}

const { hostPath, out, open, seedHost, close } = await startHostRun();
const scratch = mkdtempSync(join(tmpdir(), 'quorvane-watch-limit-'));
// The project's folder and "a" take the two watches; "a/b" and "a/b/c" get none.
const project = join(scratch, 'deep');
mkdirSync(join(project, 'a', 'b', 'c'), { recursive: true });
writeFileSync(join(project, 'a', 'b', 'c', 'old.txt'), 'x\n');
const limited = join(scratch, 'limited-host');
writeFileSync(
  limited,
  `#!/bin/sh\nexec unshare -Ur sh -c 'echo ${kLimit} > /proc/sys/user/max_inotify_watches && exec "$0"' '${hostPath}'\n`,
);
chmodSync(limited, 0o755);

try {
  const seed = seedHost();
  expectEqual(
    (await seed.call('add_project', { name: 'deep', path: project })).err,
    undefined,
    'add project',
  );
  await seed.call('set_telemetry_enabled', { enabled: false });
  expectEqual((await seed.stop()).code, 0, 'exit code of the seeding host');

  const session = await open({ hostPath: limited });
  const { page } = session;
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  const tree = page.getByRole('tree', { name: 'Project files' });
  const item = (name) => tree.getByRole('treeitem', { name, exact: true });
  const notice = `Some folders of deep are not watched: the system allows ${kLimit} watches (fs.inotify.max_user_watches)`;
  try {
    await page.locator('[data-screen="main"]').waitFor({ timeout: 15000 });

    await check('the user is told once which project is not wholly watched', async () => {
      await page.getByText(notice).first().waitFor({ timeout: 15000 });
      await page.screenshot({ path: join(out, 'watch-limit-notice.png') });
      await page.getByRole('button', { name: /notifications/i }).click();
      const entry = page.locator(`[title="${notice}"]`);
      await entry.first().waitFor({ timeout: 5000 });
      // Folders made later past the limit are told as one with the first.
      for (let i = 0; i < 5; i++) mkdirSync(join(project, `later${i}`));
      await page.waitForTimeout(1500);
      expectEqual(await entry.count(), 1, 'entries in the list');
      await page.keyboard.press('Escape');
    });

    await check('a file made in an unwatched folder by a command shows once the command ends', async () => {
      for (const folder of ['a/', 'a/b/', 'a/b/c/']) await item(folder).click();
      await item('a/b/c/old.txt').waitFor({ timeout: 15000 });
      await page.getByText('Terminal 1', { exact: true }).filter({ visible: true }).first().click();
      const terminal = page.locator('[data-testid=terminal-container]').filter({ visible: true }).first();
      await terminal.click();
      await page.keyboard.type('touch a/b/c/new.txt');
      await page.keyboard.press('Enter');
      await item('a/b/c/new.txt').waitFor({ timeout: 15000 });
    });
  } finally {
    const ended = await session.close();
    expectEqual(ended.code, 0, 'exit code of the host');
  }
} finally {
  await close();
  rmSync(scratch, { recursive: true, force: true });
}

exitWithResult();
