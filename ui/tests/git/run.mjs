// The git panel, the file tree and file search, and a diff tab, in Chromium
// against a real quorvane-host on a temporary repository: stage one hunk,
// commit it, stage the rest and commit until the panel is clean; a file made
// on disk shows in the tree, marked untracked, after the watcher's event; a
// search finds a word, and a name hit shows its path once; a diff of a
// hundred hunks draws the last one when scrolled there; an open diff tab
// follows a commit; the status bar and the palette's git operations
// follow the selected project with the git section collapsed and the
// sidebar hidden; a project whose folder is gone says so in the git panel,
// the file tree and its new terminal; a commit typed in a pane's shell
// shows in the panel; the file tree follows a switch to a workspace whose
// worktree lies outside the project's folder, and changes made there.
// The diff's text reads at 4.5:1 in both themes, measured on the drawn rows.
// Screenshots of the panel with changes, a search and a diff go to OUT_DIR in
// both themes.
// node run.mjs HOST_PATH OUT_DIR
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHostRun } from '../host-relay/relay.mjs';
import { check, exitWithResult, expectEqual } from '../checks.mjs';
import { shootThemes } from './shots.mjs';

// The pane's command-end cue comes from the shell integration bash gets.
process.env.SHELL = '/bin/bash';
const { out, open, seedHost, close } = await startHostRun();

const repo = mkdtempSync(join(tmpdir(), 'quorvane-git-ui-'));
const git = (...args) => execFileSync('git', args, { cwd: repo, encoding: 'utf8' });
const lines = Array.from({ length: 40 }, (_, i) => `line ${i + 1}`);
git('init', '-q', '-b', 'main');
git('config', 'user.email', 'e2e@example.com');
git('config', 'user.name', 'E2E');
writeFileSync(join(repo, 'story.txt'), lines.join('\n') + '\n');
mkdirSync(join(repo, 'src'));
writeFileSync(join(repo, 'src', 'notes.md'), '# Notes\n\nThe quick brown fox.\n');
git('add', '.');
git('commit', '-q', '-m', 'start');
// Two changes far apart: two hunks.
const changed = [...lines];
changed[1] = 'line 2, edited';
changed[37] = 'line 38, edited';
writeFileSync(join(repo, 'story.txt'), changed.join('\n') + '\n');

// A second repository on another branch with a change of its own.
const other = mkdtempSync(join(tmpdir(), 'quorvane-git-ui-other-'));
const otherGit = (...args) => execFileSync('git', args, { cwd: other, encoding: 'utf8' });
otherGit('init', '-q', '-b', 'trunk');
otherGit('config', 'user.email', 'e2e@example.com');
otherGit('config', 'user.name', 'E2E');
writeFileSync(join(other, 'other.txt'), 'first\n');
otherGit('add', '.');
otherGit('commit', '-q', '-m', 'start');
writeFileSync(join(other, 'other.txt'), 'second\n');
// Where a second workspace of the first project goes: outside its folder.
const worktree = join(mkdtempSync(join(tmpdir(), 'quorvane-git-ui-wt-')), 'feature');
// A project whose folder is deleted after it was added.
const gone = mkdtempSync(join(tmpdir(), 'quorvane-git-ui-gone-'));
const projectIds = {};

async function seed() {
  const host = seedHost();
  for (const [name, path] of [
    ['story', repo],
    ['other', other],
    ['gone', gone],
  ]) {
    const added = await host.call('add_project', { name, path });
    expectEqual(added.err, undefined, `add project ${name}`);
    projectIds[name] = added.ok.id;
  }
  rmSync(gone, { recursive: true, force: true });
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
  const unstagedRow = (path) => panel.locator(`[data-testid="unstaged-row"][data-path="${path}"]`);
  const stagedRow = (path) => panel.locator(`[data-testid="staged-row"][data-path="${path}"]`);
  try {
    await page.locator('[data-screen="main"]').waitFor({ timeout: 15000 });

    await check('the panel lists the change; one hunk is staged and committed alone', async () => {
      await unstagedRow('story.txt').waitFor({ timeout: 15000 });
      await expectText(page.getByRole('button', { name: 'Branch' }), 'main');
      await shoot(page, 'git-panel-changes');
      await unstagedRow('story.txt').hover();
      await unstagedRow('story.txt').getByRole('button', { name: 'Show hunks' }).click();
      await page.getByRole('button', { name: 'Stage hunk 1 of story.txt' }).click();
      await stagedRow('story.txt').waitFor({ timeout: 10000 });
      expectEqual(git('diff', '--cached', '--numstat').trim(), '1\t1\tstory.txt', 'staged lines');
      await panel.getByPlaceholder('Commit message...').fill('Edit line 2');
      await panel.getByRole('button', { name: 'Commit', exact: true }).click();
      await stagedRow('story.txt').waitFor({ state: 'detached', timeout: 10000 });
      expectEqual(git('log', '-1', '--format=%s').trim(), 'Edit line 2', 'commit subject');
      expectEqual(git('show', '--numstat', '--format=').trim(), '1\t1\tstory.txt', 'committed lines');
      await unstagedRow('story.txt').waitFor();
    });

    await check('a diff tab shows the remaining change', async () => {
      await unstagedRow('story.txt').click();
      const view = page.getByTestId('diff-view');
      await view.getByTestId('patch-view').waitFor({ timeout: 15000 });
      await view.getByText('line 38, edited').first().waitFor({ timeout: 15000 });
      await shoot(page, 'diff-view');
      for (const theme of ['dark', 'light']) {
        const weakest = await diffContrast(page, theme);
        console.log(`diff text contrast, ${theme}: ${JSON.stringify(weakest)}`);
        const poor = Object.entries(weakest).filter(([, m]) => m.ratio < 4.5);
        expectEqual(poor.length, 0, `${theme} diff text under 4.5:1: ${JSON.stringify(poor)}`);
        expectEqual('change-addition code' in weakest && 'context number' in weakest, true, 'rows measured');
      }
      await view.getByRole('button', { name: 'Switch to side-by-side view' }).click();
      await view.locator('[data-mode="side-by-side"]').waitFor();
    });

    await check('Stage All and a commit leave the panel clean', async () => {
      await panel
        .getByTestId('changes-section-unstaged')
        .getByRole('button', { name: /^› Unstaged/ })
        .hover();
      await panel.getByRole('button', { name: 'Stage All' }).click();
      await stagedRow('story.txt').waitFor({ timeout: 10000 });
      await panel.getByPlaceholder('Commit message...').fill('Edit line 38');
      await panel.getByPlaceholder('Commit message...').press('Control+Enter');
      await panel.getByText('No changes detected').waitFor({ timeout: 10000 });
      expectEqual(git('status', '--porcelain'), '', 'working tree');
    });

    await check('the open diff tab follows the commit', async () => {
      const view = page.getByTestId('diff-view').filter({ hasText: 'story.txt' });
      await view.getByText('This file is identical to the staged version.').waitFor({ timeout: 15000 });
      expectEqual(await view.getByText('line 38, edited').count(), 0, 'stale lines in the diff tab');
    });

    await check('a new file shows in the tree after the watcher reports it', async () => {
      const tree = page.getByRole('tree', { name: 'Project files' });
      await tree.getByRole('treeitem', { name: 'story.txt' }).waitFor({ timeout: 15000 });
      writeFileSync(join(repo, 'fresh.txt'), 'a new file\n');
      await tree.getByRole('treeitem', { name: 'fresh.txt' }).waitFor({ timeout: 15000 });
      // Nothing is staged: the file is marked untracked, not added.
      await tree
        .getByRole('treeitem', { name: 'fresh.txt' })
        .locator('[title="untracked"]')
        .waitFor({ timeout: 15000 });
      // The git panel follows the same event.
      await unstagedRow('fresh.txt').waitFor({ timeout: 15000 });
      await tree.getByRole('treeitem', { name: 'src/' }).click();
      await tree.getByRole('treeitem', { name: 'src/notes.md' }).waitFor();
    });

    await check('a search finds a word in a file', async () => {
      await page.getByRole('textbox', { name: 'Search files in project' }).fill('brown');
      const result = page.getByTestId('search-result').first();
      await result.waitFor({ timeout: 15000 });
      await expectText(result, 'src/notes.md:3');
      await expectText(result.locator('mark'), 'brown');
      // A name hit is its path, shown once.
      await page.getByRole('textbox', { name: 'Search files in project' }).fill('notes');
      const name = page.locator('[data-testid=search-result][data-kind=filename]').first();
      await name.waitFor({ timeout: 15000 });
      expectEqual((await name.innerText()).split('src/notes.md').length - 1, 1, 'times the path is shown');
      await page.getByRole('textbox', { name: 'Search files in project' }).fill('brown');
      await result.waitFor({ timeout: 15000 });
      await expectText(result, 'src/notes.md:3');
      await shoot(page, 'file-search');
      await page.getByRole('textbox', { name: 'Search files in project' }).press('Escape');
      await page.getByRole('tree', { name: 'Project files' }).waitFor();
    });

    await check('discarding a new file asks first and deletes it only when confirmed', async () => {
      await unstagedRow('fresh.txt').hover();
      await unstagedRow('fresh.txt').getByRole('button', { name: 'Discard changes' }).click();
      const dialog = page.getByRole('dialog', { name: 'Discard changes' });
      await expectText(dialog, 'The file is untracked and will be deleted.');
      await shoot(page, 'discard-question');
      await page.keyboard.press('Enter');
      await dialog.waitFor({ state: 'detached' });
      expectEqual(git('status', '--porcelain').trim(), '?? fresh.txt', 'kept after cancel');
      await unstagedRow('fresh.txt').hover();
      await unstagedRow('fresh.txt').getByRole('button', { name: 'Discard changes' }).click();
      await dialog.getByRole('button', { name: 'Discard', exact: true }).click();
      await panel.getByText('No changes detected').waitFor({ timeout: 10000 });
      expectEqual(git('status', '--porcelain'), '', 'deleted after confirm');
    });

    await check('a push without a remote reports git’s error', async () => {
      await page.getByRole('button', { name: 'Push' }).click();
      await page.getByText('Push failed').first().waitFor({ timeout: 15000 });
    });

    await check('Create PR without a remote says git’s error whole, on a line of its own', async () => {
      const branchButton = page.getByRole('button', { name: 'Branch' });
      await branchButton.click();
      await page.getByText('Create new branch').click();
      await page.getByPlaceholder('New branch name...').fill('topic');
      await page.keyboard.press('Enter');
      await branchButton.filter({ hasText: 'topic' }).waitFor();
      const create = page.getByRole('button', { name: 'Create PR' });
      await create.click();
      const error = page.getByTestId('pr-error');
      await error.waitFor({ timeout: 15000 });
      const [button, said] = [await create.boundingBox(), await error.boundingBox()];
      expectEqual(button.height < 24, true, `the button on one line: ${JSON.stringify(button)}`);
      expectEqual(said.y >= button.y + button.height, true, 'the error under the row');
      const whole = await error.evaluate(
        (e) => e.scrollWidth <= e.clientWidth + 1 && e.textContent.length > 20,
      );
      expectEqual(whole, true, `the error whole: ${await error.innerText()}`);
      await shoot(page, 'create-pr-failed');
      await branchButton.click();
      await page.getByLabel('Filter branches').fill('main');
      await page.keyboard.press('Enter');
      await branchButton.filter({ hasText: 'main' }).waitFor();
    });

    await check('a diff of many hunks draws the last one once scrolled to the end', async () => {
      const long = Array.from({ length: 3000 }, (_, i) => `row ${i + 1}`);
      writeFileSync(join(repo, 'long.txt'), long.join('\n') + '\n');
      git('add', 'long.txt');
      git('commit', '-q', '-m', 'long');
      writeFileSync(
        join(repo, 'long.txt'),
        long.map((l, i) => (i % 30 === 0 ? `${l}, changed` : l)).join('\n') + '\n',
      );
      await unstagedRow('long.txt').click({ timeout: 15000 });
      const view = page.getByTestId('diff-view').filter({ hasText: 'long.txt' });
      await view.getByText('row 1, changed').first().waitFor({ timeout: 15000 });
      // Only rows near the screen are drawn: scroll until the hundredth hunk comes in.
      const scroller = view.getByTestId('patch-view').locator('> div');
      const last = view.getByText('row 2971, changed');
      for (let i = 0; i < 200 && (await last.count()) === 0; i++) {
        await scroller.evaluate((el) => el.scrollBy(0, el.clientHeight));
        await page.waitForTimeout(20);
      }
      await last.first().waitFor({ timeout: 5000 });
    });

    const projectRow = (name) =>
      page.locator(`[data-project-id="${projectIds[name]}"] [role="button"]`).first();
    const statusBranch = page.getByTestId('statusbar-branch');
    const section = (name) => page.getByRole('button', { name: `${name} Git changes section` });

    await check('the status bar and the palette follow the project with the git panel hidden', async () => {
      await section('Collapse').click();
      await projectRow('other').click();
      await expectText(statusBranch, 'trunk');
      await page.getByRole('button', { name: 'Hide sidebar' }).click();
      await page.keyboard.press('Control+k');
      await page.getByPlaceholder('Type a command...').fill('Git: Stage All');
      await page.keyboard.press('Enter');
      await until(
        'the other repository staged',
        () => otherGit('diff', '--cached', '--name-only').trim() === 'other.txt',
      );
      expectEqual(git('diff', '--cached', '--name-only').trim(), '', 'staged in the first repository');
      await page.getByRole('button', { name: 'Show sidebar' }).click();
      await section('Expand').click();
      await stagedRow('other.txt').waitFor({ timeout: 15000 });
    });

    await check('a project whose folder is gone says so and shows nothing of the one before', async () => {
      expectEqual(existsSync(gone), false, 'the folder is gone');
      await projectRow('gone').click();
      await panel.getByText(`Path does not exist: ${gone}`).waitFor({ timeout: 15000 });
      expectEqual(await panel.getByTestId('staged-row').count(), 0, 'rows of the project before');
      expectEqual(await statusBranch.count(), 0, 'a branch in the status bar');
      const files = page.getByTestId('file-tree-panel');
      await files.getByRole('alert').waitFor({ timeout: 15000 });
      expectEqual(
        await page.getByRole('treeitem', { name: 'other.txt' }).count(),
        0,
        'files of the project before',
      );
      const notice = page.getByTestId('terminal-folder-notice').filter({ visible: true }).first();
      await expectText(notice, `The folder ${gone} does not exist; this terminal started in `);
      await shoot(page, 'folder-gone');
    });

    await check('a commit typed in a pane shows in the panel', async () => {
      await projectRow('story').click();
      await unstagedRow('long.txt').waitFor({ timeout: 15000 });
      await page.getByText('Terminal 1', { exact: true }).filter({ visible: true }).first().click();
      const terminal = page.locator('[data-testid=terminal-container]').filter({ visible: true }).first();
      await terminal.click();
      await page.keyboard.type('git commit -qam typed-in-pane');
      await page.keyboard.press('Enter');
      await until('the commit made', () => git('log', '-1', '--format=%s').trim() === 'typed-in-pane');
      await panel.getByText('No changes detected').waitFor({ timeout: 15000 });
    });

    await check(
      'the file tree follows a workspace switch and changes in a worktree outside the project',
      async () => {
        const tree = page.getByRole('tree', { name: 'Project files' });
        const item = (name) => tree.getByRole('treeitem', { name, exact: true });
        await item('story.txt').waitFor({ timeout: 15000 });
        expectEqual(await item('only-in-feature.txt').count(), 0, 'a file of the worktree in the main tree');
        const workspaces = page.getByRole('group', { name: 'story workspaces' });
        const mainId = await workspaces
          .locator('[data-workspace-id]')
          .first()
          .getAttribute('data-workspace-id');
        const mainRow = workspaces.locator(`[data-workspace-id="${mainId}"]`);
        await workspaces.getByRole('button', { name: '+ New workspace' }).click();
        const dialog = page.getByRole('dialog', { name: 'New workspace' });
        await dialog.getByLabel('Branch name').fill('feature');
        await dialog.getByLabel('Worktree path').fill(worktree);
        await dialog.getByRole('button', { name: 'Create Workspace' }).click();
        await dialog.waitFor({ state: 'detached', timeout: 15000 });
        writeFileSync(join(worktree, 'only-in-feature.txt'), 'feature work\n');
        const featureRow = workspaces.locator(`[data-workspace-id]:not([data-workspace-id="${mainId}"])`);
        await featureRow.click();
        await item('only-in-feature.txt').waitFor({ timeout: 15000 });
        await mainRow.click();
        await tree.waitFor();
        await expectGone(item('only-in-feature.txt'));
        // Made while the other workspace is shown.
        writeFileSync(join(worktree, 'made-while-away.txt'), 'x\n');
        await page.waitForTimeout(500);
        await featureRow.click();
        await item('made-while-away.txt').waitFor({ timeout: 15000 });
        await item('only-in-feature.txt').waitFor({ timeout: 15000 });
        // Made while its workspace is shown: only the worktree changes.
        // The watch of the worktree starts with the switch.
        await page.waitForTimeout(500);
        writeFileSync(join(worktree, 'made-while-shown.txt'), 'x\n');
        await item('made-while-shown.txt').waitFor({ timeout: 15000 });
        rmSync(join(worktree, 'only-in-feature.txt'));
        await expectGone(item('only-in-feature.txt'));
      },
    );
  } finally {
    const ended = await session.close();
    expectEqual(ended.code, 0, 'exit code of the host');
  }
} finally {
  await close();
  rmSync(repo, { recursive: true, force: true });
  rmSync(other, { recursive: true, force: true });
  rmSync(join(worktree, '..'), { recursive: true, force: true });
}

/**
 * The weakest contrast of the diff's text in `theme`, by kind of row and cell:
 * each element with text of its own, its colour on the backgrounds beneath it
 * laid over one another, as the page draws them.
 */
async function diffContrast(page, theme) {
  return page.evaluate(async (light) => {
    if (light) document.documentElement.setAttribute('data-theme', 'light');
    else document.documentElement.removeAttribute('data-theme');
    await new Promise((r) => setTimeout(r, 300));
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    const rgba = (css) => {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = '#0000';
      ctx.fillStyle = css;
      ctx.fillRect(0, 0, 1, 1);
      const d = ctx.getImageData(0, 0, 1, 1).data;
      return [d[0], d[1], d[2], d[3] / 255];
    };
    const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1);
    const parent = (el) => el.parentElement ?? el.getRootNode().host ?? null;
    const backdrop = (el) => {
      const layers = [];
      for (let at = el; at !== null; at = parent(at)) {
        const c = rgba(getComputedStyle(at).backgroundColor);
        if (c[3] > 0) layers.push(c);
        if (c[3] === 1) break;
      }
      return layers.reverse().reduce((under, top) => over(top, under), [255, 255, 255, 1]);
    };
    const lum = ([r, g, b]) => {
      const lin = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    const ratio = (a, b) => {
      const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    const hex = (c) =>
      '#' +
      c
        .slice(0, 3)
        .map((v) => Math.round(v).toString(16).padStart(2, '0'))
        .join('');
    const all = [];
    const walk = (root) => {
      for (const el of root.querySelectorAll('*')) {
        all.push(el);
        if (el.shadowRoot) walk(el.shadowRoot);
      }
    };
    walk(document.querySelector('[data-testid="diff-view"] [data-testid="patch-view"]'));
    const weakest = {};
    for (const el of all) {
      const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
      if (!own || el.getClientRects().length === 0) continue;
      const line = el.closest('[data-line-type]');
      const kind = el.closest('[data-column-number]')
        ? 'number'
        : el.closest('[data-diff-span]')
          ? 'word'
          : el.closest('[data-separator]')
            ? 'separator'
            : 'code';
      const key = (line ? line.getAttribute('data-line-type') + ' ' : '') + kind;
      const bg = backdrop(el);
      const fg = over(rgba(getComputedStyle(el).color), bg);
      const r = ratio(fg, bg);
      if (!(key in weakest) || r < weakest[key].ratio)
        weakest[key] = {
          ratio: Math.round(r * 100) / 100,
          fg: hex(fg),
          bg: hex(bg),
          text: el.textContent.slice(0, 20),
        };
    }
    document.documentElement.removeAttribute('data-theme');
    return weakest;
  }, theme === 'light');
}

async function expectGone(locator, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while ((await locator.count()) > 0) {
    if (Date.now() > deadline) throw new Error('still shown');
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function until(what, test, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (!test()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function expectText(locator, text) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const got = (await locator.textContent()) ?? '';
    if (got.includes(text)) return;
    if (Date.now() > deadline) throw new Error(`expected "${text}" in "${got}"`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

exitWithResult();
