// A merge stopped on conflicts, in Chromium against a real quorvane-host on
// a repository made with git: the panel says the repository is merging and
// how many files are unresolved, marks each conflicted row and tree entry
// with its kind, and keeps Commit off with the reason beside it; once the
// files are resolved and staged, Commit makes a merge commit with both
// parents. Conflicted files are named "-f", "x;touch P", with a line break
// and with bytes that are no UTF-8; nothing they say runs.
// node conflicts.mjs HOST_PATH OUT_DIR
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHostRun } from '../host-relay/relay.mjs';
import { check, exitWithResult, expectEqual, poll } from '../checks.mjs';
import { shootThemes } from './shots.mjs';

const { out, open, seedHost, close } = await startHostRun();

const repo = mkdtempSync(join(tmpdir(), 'quorvane-git-conflicts-'));
const git = (...args) => execFileSync('git', args, { cwd: repo, encoding: 'utf8' });
const names = ['story.txt', '-f', 'x;touch P', 'two\nlines'];
const notText = Buffer.concat([Buffer.from('bad'), Buffer.from([0xff, 0xfe]), Buffer.from('.txt')]);
const writeAll = (text) => {
  for (const name of names) writeFileSync(join(repo, name), text);
  writeFileSync(Buffer.concat([Buffer.from(repo + '/'), notText]), text);
};
git('init', '-q', '-b', 'main');
git('config', 'user.email', 'e2e@example.com');
git('config', 'user.name', 'E2E');
writeAll('base\n');
writeFileSync(join(repo, 'calm.txt'), 'untouched\n');
git('add', '-A');
git('commit', '-q', '-m', 'base');
git('switch', '-q', '-c', 'other');
writeAll('theirs\n');
git('commit', '-qam', 'theirs');
const theirs = git('rev-parse', 'HEAD').trim();
git('switch', '-q', 'main');
writeAll('ours\n');
git('commit', '-qam', 'ours');
const ours = git('rev-parse', 'HEAD').trim();
try {
  git('merge', '-q', 'other');
} catch {
  // stopped on the conflicts, as meant
}
expectEqual(existsSync(join(repo, '.git', 'MERGE_HEAD')), true, 'the merge stopped');

async function seed() {
  const host = seedHost();
  const added = await host.call('add_project', { name: 'merging', path: repo });
  expectEqual(added.err, undefined, 'add project');
  await host.call('set_telemetry_enabled', { enabled: false });
  expectEqual((await host.stop()).code, 0, 'exit code of the seeding host');
}

const shoot = (page, name) => shootThemes(page, out, name);

try {
  await seed();
  const session = await open({});
  const { page } = session;
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  const panel = page.getByTestId('git-changes-panel');
  const operation = panel.getByTestId('git-operation');
  const commit = panel.getByRole('button', { name: 'Commit', exact: true });
  try {
    await page.locator('[data-screen="main"]').waitFor({ timeout: 15000 });

    await check('the panel says the merge and marks every conflicted file', async () => {
      await operation.filter({ hasText: 'Merging: 5 unresolved files' }).waitFor({ timeout: 15000 });
      const rows = await panel
        .locator('[data-testid="unstaged-row"]')
        .evaluateAll((els) =>
          els.map((el) => [
            el.getAttribute('data-path'),
            el.getAttribute('data-conflict'),
            el.querySelector('[title^="Conflict"]')?.getAttribute('title') ?? null,
          ]),
        );
      const both = (path) => [path, 'both-modified', 'Conflict: both modified'];
      expectEqual(
        JSON.stringify(rows),
        JSON.stringify([
          both('-f'),
          both('<non-utf8>'),
          both('story.txt'),
          both('two\nlines'),
          both('x;touch P'),
        ]),
        'conflicted rows',
      );
      await shoot(page, 'git-merge-conflicts');
    });

    await check('Commit stays off with the reason beside it', async () => {
      await panel.getByPlaceholder('Commit message...').fill('Merge other');
      const reason = 'Resolve 5 conflicted files before committing';
      await panel.getByText(reason).waitFor();
      expectEqual(await commit.isDisabled(), true, 'Commit disabled');
      expectEqual(await commit.getAttribute('title'), reason, 'the button says why');
      await panel.getByPlaceholder('Commit message...').press('Control+Enter');
      await page.waitForTimeout(300);
      expectEqual(existsSync(join(repo, '.git', 'MERGE_HEAD')), true, 'still merging');
      expectEqual(git('rev-parse', 'HEAD').trim(), ours, 'HEAD');
    });

    await check('the file tree marks the conflicted files', async () => {
      const tree = page.getByRole('tree', { name: 'Project files' });
      const mark = (name) =>
        tree.getByRole('treeitem', { name, exact: true }).locator('[title="Conflict: both modified"]');
      for (const name of ['story.txt', '-f', 'x;touch P']) {
        await mark(name).waitFor({ timeout: 15000 });
        expectEqual(await mark(name).textContent(), '!', `the mark of ${name}`);
      }
      expectEqual(
        await tree.getByRole('treeitem', { name: 'calm.txt', exact: true }).locator('[title]').count(),
        0,
        'a mark on the unchanged file',
      );
    });

    await check('resolved and staged, Commit makes the merge commit with both parents', async () => {
      writeAll('resolved\n');
      await panel
        .getByTestId('changes-section-unstaged')
        .getByRole('button', { name: /^› Unstaged/ })
        .hover();
      await panel.getByRole('button', { name: 'Stage All' }).click();
      await poll(
        'the line without unresolved files',
        async () => (await operation.textContent()) === 'Merging',
        15000,
      );
      expectEqual(await panel.locator('[data-conflict]').count(), 0, 'conflict marks left');
      await commit.click();
      await panel.getByText('No changes detected').waitFor({ timeout: 15000 });
      expectEqual(git('log', '-1', '--format=%P').trim(), `${ours} ${theirs}`, 'parents of the commit');
      expectEqual(git('log', '-1', '--format=%s').trim(), 'Merge other', 'subject');
      expectEqual(existsSync(join(repo, '.git', 'MERGE_HEAD')), false, 'MERGE_HEAD left behind');
      expectEqual(await operation.count(), 0, 'the merging line after the commit');
    });

    await check('no conflicted name ran as a command', async () => {
      expectEqual(existsSync(join(repo, 'P')), false, 'P made');
    });
  } finally {
    const ended = await session.close();
    expectEqual(ended.code, 0, 'exit code of the host');
  }
} finally {
  await close();
  rmSync(repo, { recursive: true, force: true });
}

exitWithResult();
