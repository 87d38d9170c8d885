// The completion popup on one terminal pane in Chromium against a real
// quorvane-host and a real bash: typing `git ch` offers `checkout`, Tab
// accepts it, and the shell's own line is then `git checkout `; quitting
// less with q opens no popup for "q" at the next prompt; a word accepted
// after the shell's own Tab completion leaves that completion on the line.
// node completion.test.mjs QUORVANE_HOST OUTPUT_DIR
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium, makeDataDir, openHostPage, serveInterface } from '../host-relay/relay.mjs';
import { buildPanePage, poll } from './pane-page.mjs';

const [hostPath, outputDir] = process.argv.slice(2);
if (!hostPath || !outputDir) throw new Error('usage: completion.test.mjs QUORVANE_HOST OUTPUT_DIR');
mkdirSync(outputDir, { recursive: true });

const dist = await buildPanePage(join(outputDir, 'completion-dist'));
const browser = await launchChromium();
const data = makeDataDir();
let opened;
let failed = false;
try {
  await serveInterface(browser.context, dist);
  opened = await openHostPage({
    context: browser.context,
    hostPath,
    dataDir: data.dataDir,
    home: data.home,
    path: `/pane.html?workspace=w1&completion=1&cwd=${encodeURIComponent(data.home)}`,
  });
  const { page } = opened;
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  const text = () => page.evaluate(() => window.__pane.text());
  writeFileSync(join(data.home, 'notes.txt'), 'PAGER-LINE-1\nPAGER-LINE-2\n');
  writeFileSync(join(data.home, 'quorvane-tab-source.txt'), '');
  writeFileSync(join(data.home, 'checkout-target.txt'), '');

  await poll('a session id', () => page.evaluate(() => window.__pane.sessionId()));
  await poll('a prompt on screen', async () => (await text()).trim() !== '');

  // Until the suggestion engine is served, the host answers that it is not there.
  const probe = await page.evaluate(() =>
    window.__QUORVANE__
      .invoke('terminal_suggest', { line: 'git ch', cursor: 6, cwd: '.', shell: 'bash', paneId: null })
      .then(
        () => 'served',
        (e) => String(e),
      ),
  );
  if (/not available yet/.test(probe)) {
    console.log(`SKIP terminal_suggest is not served by this host yet (${probe})`);
  } else {
    await page.click('[data-testid=terminal-container]');
    await page.keyboard.type('git ch');
    const popup = page.locator('[data-testid=completion-popup]');
    await popup.waitFor({ timeout: 10000 });
    await page
      .locator('[role=option]', { hasText: /^.?\s*checkout/ })
      .first()
      .waitFor();
    // Put checkout on the selection, then accept it with Tab.
    for (let i = 0; i < 20; i++) {
      const selected = await popup.locator('[role=option][aria-selected=true]').textContent();
      if (/checkout/.test(selected ?? '') && !/checkout\S/.test(selected ?? '')) break;
      await page.keyboard.press('ArrowDown');
    }
    await page.screenshot({ path: join(outputDir, 'completion-popup.png') });
    await page.keyboard.press('Tab');
    await popup.waitFor({ state: 'detached', timeout: 5000 });
    // The shell's line, made visible: wrap it into an echo and run it.
    const echoLine = async () => {
      await page.keyboard.press('Control+a');
      await page.keyboard.type('echo "<');
      await page.keyboard.press('Control+e');
      await page.keyboard.type('>"');
      await page.keyboard.press('Enter');
    };
    await echoLine();
    // Whether the value brings its own trailing blank is the engine's choice.
    await poll('the shell line echoed', async () => /^<git checkout ?>$/m.test(await text()));
    console.log('ok   git ch offers checkout; Tab makes the line "git checkout"');

    // The pager's own keys are no part of the next command line.
    await page.keyboard.type('clear; less notes.txt');
    await page.keyboard.press('Enter');
    await poll('the pager showing the file', async () => /^PAGER-LINE-2$/m.test(await text()));
    await page.keyboard.press('q');
    await poll('the prompt back', async () => !/PAGER-LINE-2/.test(await text()));
    // Longer than the popup's quiet time, and its answer.
    await page.waitForTimeout(1500);
    assert.equal(await popup.count(), 0, 'a popup opened after quitting the pager');
    console.log('ok   q quitting less opens no popup at the next prompt');

    // The shell completes the first argument itself; the page never sees it.
    // A value accepted for the next word then replaces that word alone.
    await page.keyboard.type('clear; cp quorvane-t');
    await page.keyboard.press('Tab');
    await poll('the shell completing the file name', async () =>
      /cp quorvane-tab-source\.txt/.test(await text()),
    );
    await page.keyboard.type(' ./CHECKOUT-T');
    await popup.waitFor({ timeout: 10000 });
    for (let i = 0; i < 20; i++) {
      const selected = await popup.locator('[role=option][aria-selected=true]').textContent();
      if (/checkout-target\.txt/.test(selected ?? '')) break;
      await page.keyboard.press('ArrowDown');
    }
    await page.keyboard.press('Tab');
    await popup.waitFor({ state: 'detached', timeout: 5000 });
    await echoLine();
    await poll('the shell line echoed', async () =>
      /^<clear; cp quorvane-tab-source\.txt +\.\/checkout-target\.txt ?>$/m.test(await text()),
    );
    console.log("ok   a word accepted after the shell's Tab completion keeps that completion");

    // The shell's own Tab completes `ec` to `echo `: the page's copy of the
    // line ("ec") is stale, and nothing may be offered or typed for it.
    const calls = () =>
      page.evaluate(() => window.__pane.calls.filter((c) => c.command === 'terminal_suggest'));
    const offered = async () => ({
      // The display texts: history rows that continue `echo ` may well come.
      rows: await popup.locator('[role=option] > span:not([aria-hidden])').allTextContents(),
      ghost: await page.locator('[data-testid=completion-ghost]').allTextContents(),
    });
    await page.keyboard.type('clear');
    await page.keyboard.press('Enter');
    await poll('the prompt alone', async () => (await text()).trim().split('\n').length === 1);
    const before = (await calls()).length;
    await page.keyboard.type('ec');
    await page.keyboard.press('Tab');
    await poll('the shell completing echo', async () => /echo $/m.test(await text()));
    await page.waitForTimeout(1500);
    const afterTab = await offered();
    assert.ok(!afterTab.rows.includes('echo'), `echo offered: ${afterTab.rows}`);
    assert.ok(!afterTab.ghost.includes('ho'), 'ghost text "ho" after the shell completed echo');
    const asked = (await calls()).slice(before).map((c) => c.args.line);
    assert.ok(!asked.includes('ec'), `asked for the stale line: ${JSON.stringify(asked)}`);
    await echoLine();
    await poll('the shell line echoed', async () => /^<echo >$/m.test(await text()));
    console.log("ok   after the shell's own Tab completion nothing is offered for the stale line");

    // vi mode: Esc k recalls the last command with the cursor at its start;
    // the page's copy is "k", and "kill" must not be offered.
    await page.keyboard.type('set -o vi; clear; echo kilo-one');
    await page.keyboard.press('Enter');
    await poll('the command run', async () => /^kilo-one$/m.test(await text()));
    await page.waitForTimeout(500);
    await page.keyboard.press('Escape');
    await page.keyboard.press('k');
    await poll('the command recalled', async () =>
      /[#$] set -o vi; clear; echo kilo-one$/m.test(await text()),
    );
    await page.waitForTimeout(1500);
    const afterRecall = await offered();
    assert.deepEqual(afterRecall.rows, [], 'a popup opened on the recalled line');
    assert.deepEqual(afterRecall.ghost, []);
    // Back to insert mode at the line end, and run what the shell holds.
    await page.keyboard.press('A');
    await page.keyboard.type('-two');
    await page.keyboard.press('Enter');
    await poll('the recalled line run', async () => /^kilo-one-two$/m.test(await text()));
    await page.keyboard.type('set -o emacs');
    await page.keyboard.press('Enter');
    assert.deepEqual(pageErrors, []);
    console.log('ok   after vi mode recalls a line nothing is offered for the stale one');
  }
} catch (error) {
  failed = true;
  console.log(`FAIL ${error && error.stack ? error.stack : error}`);
  if (opened)
    await opened.page.screenshot({ path: join(outputDir, 'completion-failed.png') }).catch(() => {});
} finally {
  if (opened) await opened.close().catch(() => {});
  await browser.close();
  data.remove();
}
process.exit(failed ? 1 : 0);
