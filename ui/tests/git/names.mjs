// Names that are not UTF-8, in Chromium against a real quorvane-host on a
// repository made with git. A Latin-1 name was shown as its U+FFFD lookalike
// and acted on through that text: opening it opened the real lookalike beside
// it, Save overwrote that one, a folder of such a name replaced the whole file
// tree with "Failed to read directory", and Discard on its git row discarded
// a file really named "<non-utf8>". Now the tree lists everything, such an
// entry says why it cannot be used, the lookalike opens and saves as itself,
// and the placeholder rows leave git alone; the files on disk and git itself
// are the judges.
// node names.mjs HOST_PATH OUT_DIR
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHostRun } from '../host-relay/relay.mjs';
import { check, exitWithResult, expectEqual, poll } from '../checks.mjs';

const { out, open, seedHost, close } = await startHostRun();

const repo = mkdtempSync(join(tmpdir(), 'quorvane-git-names-'));
const git = (...args) => execFileSync('git', args, { cwd: repo, encoding: 'utf8' });
/** A path below the repository from pieces of text and bytes. */
const at = (...pieces) => Buffer.concat([Buffer.from(repo + '/'), ...pieces.map((p) => Buffer.from(p))]);
const latin1 = at('lookalike-', [0xe9], '.txt');
const lookalike = join(repo, 'lookalike-\uFFFD.txt');
const folder = at('caf', [0xe9], '-dir');
const gone = at('gone-', [0xe9], '.txt');
git('init', '-q', '-b', 'main');
git('config', 'user.email', 'e2e@example.com');
git('config', 'user.name', 'E2E');
writeFileSync(latin1, 'latin1\n');
writeFileSync(lookalike, 'real\n');
mkdirSync(folder);
writeFileSync(Buffer.concat([folder, Buffer.from('/inner.txt')]), 'inner\n');
mkdirSync(join(repo, 'zeta'));
writeFileSync(join(repo, 'zeta', 'after.txt'), 'after\n');
writeFileSync(join(repo, 'x;touch P'), 'shell\n');
writeFileSync(join(repo, '<non-utf8>'), 'committed\n');
writeFileSync(gone, 'gone\n');
git('add', '-A');
git('commit', '-q', '-m', 'names');
writeFileSync(latin1, 'latin1 changed\n');
unlinkSync(gone);
writeFileSync(join(repo, '<non-utf8>'), 'changed\n');

const utf8 = new TextDecoder('utf-8', { fatal: true });
/** git's own view: the "XY path" entries, read as UTF-8 where they are, else as Latin-1. */
const porcelain = () =>
  execFileSync('git', ['status', '--porcelain=v1', '-z'], { cwd: repo })
    .toString('latin1')
    .split('\0')
    .filter(Boolean)
    .map((entry) => {
      try {
        return utf8.decode(Buffer.from(entry, 'latin1'));
      } catch {
        return entry;
      }
    })
    .sort();
const latin1Entries = [' M lookalike-\u00e9.txt', ' D gone-\u00e9.txt'];

async function seed() {
  const host = seedHost();
  const added = await host.call('add_project', { name: 'names', path: repo });
  expectEqual(added.err, undefined, 'add project');
  await host.call('set_telemetry_enabled', { enabled: false });
  expectEqual((await host.stop()).code, 0, 'exit code of the seeding host');
}

try {
  await seed();
  const session = await open({});
  const { page } = session;
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  const tree = page.getByRole('tree', { name: 'Project files' });
  const item = (name) => tree.getByRole('treeitem', { name, exact: true });
  const panel = page.getByTestId('git-changes-panel');
  const editorText = () => page.locator('[data-testid=editor] .cm-content').innerText();
  /** Runs `attempt`, then waits for a refusal toast that was not there before. */
  const refused = async (what, attempt) => {
    await page.evaluate(() =>
      document.querySelectorAll('[data-sonner-toast]').forEach((t) => t.setAttribute('data-seen', '')),
    );
    await attempt();
    await page
      .locator('[data-sonner-toast]:not([data-seen])')
      .filter({ hasText: 'This file cannot be used from here' })
      .filter({ hasText: 'not valid UTF-8' })
      .first()
      .waitFor({ timeout: 5000 })
      .catch(() => {
        throw new Error(`no refusal of ${what}`);
      });
  };
  try {
    await page.locator('[data-screen="main"]').waitFor({ timeout: 15000 });

    await check('the tree lists the folder that is no text, what is in it and the rest', async () => {
      await item('zeta/').waitFor({ timeout: 15000 });
      for (const name of ['caf\uFFFD-dir/', 'lookalike-\uFFFD.txt', 'x;touch P', '<non-utf8>'])
        await item(name).waitFor();
      expectEqual(await page.getByText(/Failed to read directory/).count(), 0, 'a failed tree');
      await item('caf\uFFFD-dir/').click();
      await item('caf\uFFFD-dir/inner.txt').waitFor();
      await item('zeta/').click();
      await item('zeta/after.txt').waitFor();
    });

    await check('a file below that folder is refused with the reason, and nothing opens', async () => {
      const inner = item('caf\uFFFD-dir/inner.txt');
      expectEqual((await inner.getAttribute('title'))?.includes('not valid UTF-8'), true, 'the row says why');
      await refused('opening it', () => inner.click());
      // A double click says it once, as its first click did: not a toast per click.
      await refused('a double click', () => inner.dblclick());
      await page.waitForTimeout(500);
      expectEqual(
        await page.locator('[data-sonner-toast]:not([data-seen])').count(),
        1,
        'refusals shown for one double click',
      );
      await refused('its menu', async () => {
        await inner.click({ button: 'right' });
        await page.getByRole('menuitem', { name: 'Open in Editor' }).click();
      });
      expectEqual(await page.locator('[data-testid=editor]').count(), 0, 'an editor opened');
      await page.screenshot({ path: join(out, 'names-refused.png') });
    });

    await check('the lookalike opens and saves as itself; the Latin-1 file keeps its bytes', async () => {
      await item('lookalike-\uFFFD.txt').click();
      await poll('the lookalike in the editor', async () => (await editorText()).includes('real'), 15000);
      await page.locator('.cm-content').click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type('saved');
      await page.locator('[data-testid=dirty-dot]').first().waitFor();
      await page.keyboard.press('Control+s');
      await poll('the save on disk', () => readFileSync(lookalike, 'utf8') === 'real\nsaved');
      expectEqual(readFileSync(latin1, 'latin1'), 'latin1 changed\n', 'the Latin-1 file');
    });

    await check('a search hit in the Latin-1 file is refused; the lookalike’s opens', async () => {
      await page.getByRole('textbox', { name: 'Search files in project' }).fill('latin1');
      const hit = page.locator('[data-testid=search-result][data-kind=content]').first();
      await hit.waitFor({ timeout: 15000 });
      await refused('the hit', () => hit.click());
      await page.getByRole('textbox', { name: 'Search files in project' }).fill('saved');
      const own = page.locator('[data-testid=search-result][data-kind=content]').filter({ hasText: 'saved' });
      await own.waitFor({ timeout: 15000 });
      expectEqual(await own.getAttribute('title'), null, 'the reason on the lookalike’s hit');
      await own.click();
      await poll('the lookalike in the editor', async () => (await editorText()).includes('saved'));
      await page.getByRole('textbox', { name: 'Search files in project' }).fill('');
    });

    await check(
      'the placeholder rows refuse stage, discard and the diff; git is left as it was',
      async () => {
        const placeholders = panel.locator('[data-testid=unstaged-row][title]');
        await poll('two placeholder rows', async () => (await placeholders.count()) === 2, 15000);
        const start = porcelain();
        for (const entry of latin1Entries) expectEqual(start.includes(entry), true, entry);
        for (let i = 0; i < 2; i++) {
          const row = placeholders.nth(i);
          await row.hover();
          await refused('Discard', () => row.getByRole('button', { name: 'Discard changes' }).click());
          expectEqual(await page.getByRole('dialog').count(), 0, 'a discard question');
          await refused('Stage', () => row.getByRole('button', { name: 'Stage file' }).click());
          await refused('the diff', () => row.click());
        }
        await page.waitForTimeout(500);
        expectEqual(JSON.stringify(porcelain()), JSON.stringify(start), 'git status');
        expectEqual(readFileSync(join(repo, '<non-utf8>'), 'utf8'), 'changed\n', 'the file named <non-utf8>');
        expectEqual(existsSync(gone), false, 'the deleted Latin-1 file');
      },
    );

    await check('Discard on the file really named "<non-utf8>" discards that file alone', async () => {
      const real = panel.locator('[data-testid=unstaged-row]:not([title])').filter({ hasText: '<non-utf8>' });
      await real.hover();
      await real.getByRole('button', { name: 'Discard changes' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Discard', exact: true }).click();
      await poll(
        'the discard',
        () => readFileSync(join(repo, '<non-utf8>'), 'utf8') === 'committed\n',
        15000,
      );
      const now = porcelain().filter((e) => !e.endsWith('lookalike-\uFFFD.txt'));
      expectEqual(JSON.stringify(now), JSON.stringify([...latin1Entries].sort()), 'git status');
      expectEqual(readFileSync(latin1, 'latin1'), 'latin1 changed\n', 'the Latin-1 file');
    });

    await check('no name ran as a command', async () => {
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
