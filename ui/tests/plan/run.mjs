// The Plan mode in the built interface against a real quorvane-host: typing
// in a rich-text block and choosing a form value change only those blocks'
// bytes on disk; a review comment goes to the file beside the plan, and is
// back after the interface is started again.
// node run.mjs HOST_PATH OUT_DIR
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHostRun } from '../host-relay/relay.mjs';
import { check, exitWithResult, expectEqual, poll } from '../checks.mjs';

const { out, data, open, seedHost, close } = await startHostRun();

const project = join(data.home, 'proj');
mkdirSync(project, { recursive: true });
const plan = join(project, 'rollout.mdx');
const comments = join(project, 'rollout.quor-comments.json');
// Odd spacing and marks on purpose: none of it may change unless edited.
const original = [
  '---',
  'title: Rollout',
  '---',
  '',
  '# Rollout',
  '',
  'The sync service replaces',
  'the nightly export.',
  '',
  '* keep _every_ record',
  '* one-command rollback',
  '',
  '<Callout tone="warning" owner={team.lead}>',
  'Nothing else ships that week.',
  '</Callout>',
  '',
  '',
  'Questions stay in __review__.',
  '',
].join('\n');
writeFileSync(plan, original);

const openPlan = async (page) => {
  await page.keyboard.press('Control+k');
  await page.getByRole('combobox', { name: 'Type a command' }).fill('Editor: Open File');
  await page.keyboard.press('Enter');
  if ((await page.locator('[data-testid=editor-pane]').count()) === 0)
    await page.getByRole('button', { name: 'Split editor right' }).click();
  // Room for the plan beside its open rail.
  const hide = page.getByRole('button', { name: 'Hide sidebar' });
  if ((await hide.count()) > 0) await hide.click();
  await page.locator('[data-editor-tab="' + plan + '"]').click();
  await page.locator('[data-testid=mdx-plan-surface]').waitFor({ timeout: 15000 });
};

const startSession = async () => {
  const session = await open({
    plugins: { 'plugin:dialog|open': () => plan },
  });
  await session.page.locator('[data-screen="main"]').waitFor({ timeout: 15000 });
  return session;
};

try {
  const seed = seedHost();
  expectEqual(
    (await seed.call('add_project', { name: 'proj', path: project })).err,
    undefined,
    'add project',
  );
  await seed.stop();

  const errors = [];
  let session = await startSession();
  let page = session.page;
  page.on('pageerror', (e) => errors.push(e.message));
  try {
    await check('typing in one block and a form choice change only those bytes on disk', async () => {
      await page.getByRole('button', { name: 'No thanks' }).click();
      await page.getByText('proj', { exact: true }).first().click();
      await page.locator('[data-pane-tile]').first().waitFor({ timeout: 15000 });
      await openPlan(page);
      const surface = page.locator('[data-testid=mdx-plan-surface]');
      await surface.getByText('3 blocks').waitFor();
      // The first rich-text block: heading, paragraph, list.
      const paragraph = surface.locator('[data-testid=rich-text-editor] p').first();
      await paragraph.click();
      // The caret to the paragraph's end, however its lines wrap.
      await paragraph.evaluate((el) => {
        const range = document.createRange();
        range.selectNodeContents(el);
        range.collapse(false);
        window.getSelection().removeAllRanges();
        window.getSelection().addRange(range);
      });
      await page.keyboard.type(' Soon.');
      await page.locator('[data-testid=component-editor-tone]').selectOption('risk');
      await page.locator('[data-editor-tab] [data-testid=dirty-dot]').waitFor();
      await paragraph.click();
      await page.keyboard.press('Control+s');
      await poll('the saved plan', () => readFileSync(plan, 'utf8') !== original);
      expectEqual(
        readFileSync(plan, 'utf8'),
        original
          .replace(
            'The sync service replaces\nthe nightly export.',
            'The sync service replaces the nightly export. Soon.',
          )
          .replace('<Callout tone="warning" owner={team.lead}>', '<Callout tone="risk" owner={team.lead}>'),
        'plan on disk',
      );
      await page.locator('[data-testid=dirty-dot]').waitFor({ state: 'detached' });
      await page.screenshot({ path: join(out, 'plan-edit.png') });
    });

    await check('a question on a quote is written beside the plan at once', async () => {
      const surface = page.locator('[data-testid=mdx-plan-surface]');
      await surface.getByRole('button', { name: 'Review', exact: true }).click();
      const word = surface.locator('.plan-column strong', { hasText: 'review' });
      await word.waitFor();
      await word.evaluate((el) => {
        const range = document.createRange();
        range.selectNodeContents(el);
        window.getSelection().removeAllRanges();
        window.getSelection().addRange(range);
      });
      await word.click({ button: 'right' });
      await page.locator('[data-testid=review-menu]').getByRole('button', { name: 'Question' }).click();
      await page.locator('[data-testid=review-draft-text]').fill('Who reviews it?');
      await page.keyboard.press('Enter');
      await poll('the comments file', () => existsSync(comments));
      const stored = JSON.parse(readFileSync(comments, 'utf8'));
      expectEqual(stored.target, 'rollout.mdx', 'target');
      expectEqual(stored.threads.length, 1, 'threads');
      expectEqual(stored.threads[0].kind, 'question', 'kind');
      expectEqual(stored.threads[0].anchor.quote, 'review', 'quote');
      expectEqual(stored.threads[0].thread[0].text, 'Who reviews it?', 'text');
      expectEqual(stored.threads[0].anchorForAgent.startsWith('quote: "review"'), true, 'anchorForAgent');
      await page.locator('[data-testid=annotation-marker][data-kind=question]').waitFor();
      await page.locator('[data-testid=comment-rail] [data-kind=question]').waitFor();
      expectEqual(readFileSync(plan, 'utf8').includes('Who reviews'), false, 'comment kept out of the plan');
    });

    await check('after a restart the thread is back, takes a reply and is resolved', async () => {
      await session.close();
      session = await startSession();
      page = session.page;
      page.on('pageerror', (e) => errors.push(e.message));
      await page.getByText('proj', { exact: true }).first().click();
      await openPlan(page);
      const card = page.locator('[data-testid=comment-rail] [data-kind=question]');
      await card.waitFor();
      await card.click();
      const popover = page.locator('[data-testid=annotation-popover]');
      await popover.getByText('Who reviews it?').waitFor();
      await popover.locator('[data-testid=annotation-reply-input]').fill('The platform team.');
      await page.keyboard.press('Enter');
      await poll('the reply on disk', () => readFileSync(comments, 'utf8').includes('The platform team.'));
      await page.screenshot({ path: join(out, 'plan-review.png') });
      await popover.getByRole('button', { name: 'Resolve' }).click();
      await poll('the resolved thread', () =>
        readFileSync(comments, 'utf8').includes('"status": "resolved"'),
      );
      await page.locator('[data-testid=annotation-marker]').waitFor({ state: 'detached' });
      expectEqual(
        await page.locator('[data-testid=comment-rail] [data-comment-id]').count(),
        0,
        'rail cards',
      );
      expectEqual(JSON.parse(readFileSync(comments, 'utf8')).threads.length, 1, 'threads kept');
    });

    await check('an unreadable comments file is told and left as it is', async () => {
      writeFileSync(comments, '{"threads": [');
      // Any change of the plan's text reads the comments file again.
      await page.locator('.quor-mode-bar button[data-mode=raw]').click();
      await page.locator('.cm-content').click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type('x');
      await page.locator('.quor-mode-bar button[data-mode=plan]').click();
      await page.locator('[data-testid=plan-comments-corrupt]').waitFor();
      expectEqual(readFileSync(comments, 'utf8'), '{"threads": [', 'comments file');
    });
    expectEqual(errors, [], 'page errors');
  } finally {
    await session.close();
  }
} finally {
  await close();
}
exitWithResult();
