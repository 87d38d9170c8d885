// A damaged command-history file in the real program: start-up keeps it
// beside a fresh one and the window says so once, naming the kept file; a
// reload, as a restart of the page, says nothing more.
// node history-notice.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  makeProfile,
  nextFrames,
  runWindowSteps,
  until,
  waitForMainScreen,
  windowTestArgs,
} from './window-driver.mjs';

const { program, out } = windowTestArgs('history-notice.test.mjs');
const profile = makeProfile('quorvane-history-notice-');
const data = join(profile.home, 'data', 'com.quorvane');
mkdirSync(data, { recursive: true });
const damaged = 'not a database '.repeat(700);
writeFileSync(join(data, 'command-history.sqlite'), damaged);

const kTitle = 'Command history was damaged';
const toastsTitled = (browser, title) =>
  browser.execute(
    (title) => [...document.querySelectorAll('[data-sonner-toast]')].filter((t) => t.textContent.includes(title)).length,
    title,
  );

await runWindowSteps({ program, out, profile, name: 'history-notice' }, async ({ browser, call, step }) => {
  await step('the window tells once where the damaged file went', async () => {
    await waitForMainScreen(browser);
    await until('the notice', async () => (await toastsTitled(browser, kTitle)) === 1, { timeoutMs: 30000 });
    const kept = readdirSync(data).filter((f) => /^command-history\.sqlite\.damaged-\d{8}T\d{6}Z$/.test(f));
    assert.equal(kept.length, 1, readdirSync(data).join(', '));
    assert.equal(readFileSync(join(data, kept[0]), 'utf8'), damaged);
    const text = await browser.execute(
      (title) =>
        [...document.querySelectorAll('[data-sonner-toast]')].find((t) => t.textContent.includes(title))?.textContent,
      kTitle,
    );
    assert.ok(text.includes(join(data, kept[0])), text);
    await nextFrames(browser);
    assert.equal(await toastsTitled(browser, kTitle), 1);
  });

  await step('the fresh store answers, and a reload says nothing more', async () => {
    const found = await call('search_history', { query: '', scope: { kind: 'global' }, limit: 10 });
    assert.deepEqual(found, { value: [] }, JSON.stringify(found));
    await browser.execute(() => location.reload());
    await waitForMainScreen(browser);
    const asked = await call('take_history_notice');
    assert.deepEqual(asked, { value: null }, JSON.stringify(asked));
    await nextFrames(browser);
    assert.equal(await toastsTitled(browser, kTitle), 0);
  });
});
